/*
 * Keeps a row of buttons in step with the stored screens and tracks which is current, which was
 * current before and which is the default. Clicks reach OnSelBtnClicked through the exclusive
 * group; it moves the current button to previous and then signals, so a receiver can still save
 * windows into the screen just left. The quick-preview button sits in the same row and group but
 * has no stored screen, so it is left out of m_nCount and refused when windows are saved.
 */
#include "screenselwgt.h"

#include "screenselbtn.h"

#include <QButtonGroup>
#include <QHBoxLayout>

ScreenSelWgt::ScreenSelWgt(QWidget *parent)
    : QWidget(parent)
    , m_pLayout(new QHBoxLayout(this))
    , m_pGroup(new QButtonGroup(this))
{
    setFixedHeight(37);
    m_pLayout->setSpacing(5);
    m_pLayout->setContentsMargins(0, 0, 0, 0);
    m_pGroup->setExclusive(true);
    connect(m_pGroup, QOverload<QAbstractButton *>::of(&QButtonGroup::buttonClicked), this,
            &ScreenSelWgt::OnSelBtnClicked);
}

QList<ScreenSelBtn *> ScreenSelWgt::buttons() const
{
    return m_buttons;
}

// Adds to layout, group and m_buttons together; DelScreenBtn has to undo all three. It doesn't
// touch m_nCount, which the callers raise for stored screens only.
ScreenSelBtn *ScreenSelWgt::AppendButton(const QString &name, int uniqueId, bool editable)
{
    auto *button = new ScreenSelBtn(this, name, uniqueId, editable);
    connect(button, &ScreenSelBtn::SigModifyScreenName, this, &ScreenSelWgt::SigModifyScreenName);
    connect(button, &ScreenSelBtn::signalDelScreenSelBtn, this, &ScreenSelWgt::signalDelScreenSelBtn);
    m_pLayout->addWidget(button);
    m_pGroup->addButton(button);
    m_buttons.append(button);
    return button;
}

// Finds the button by pointer comparison, so a button that isn't in this bar gives null instead of
// a wrong cast.
ScreenSelBtn *ScreenSelWgt::InRow(QPushButton *button) const
{
    for (ScreenSelBtn *candidate : m_buttons) {
        if (candidate == button)
            return candidate;
    }
    return nullptr;
}

// Expects an empty bar, as it only appends. The key should also be the store's current one: the
// list is read by key, but AddScreen and the later single-screen calls act on the current key.
void ScreenSelWgt::InitScreenBtns(const SCREEN_USER_KEY &key)
{
    QVector<SCREEN_INFO> screens;
    if (ScreenCfgMgr::Instance()->GetUserScreenList(key, screens) != 0)
        screens.clear();
    if (screens.isEmpty()) {
        // With no screens a default 2x2 one is created in the store as well; AddScreenBtn counts
        // it and reports the limit, so this branch can return early.
        AddScreenBtn(QStringLiteral("默认布局"), QStringLiteral("2x2"), true);
        AddMsgQuickPlayBtn(QStringLiteral("消息快速预览"), QStringLiteral("1x1"));
        return;
    }
    for (int i = 0; i < screens.size(); ++i) {
        // The first screen is the default and can't be edited, so it offers no delete entry and
        // remains as the fallback for DelScreenBtn.
        ScreenSelBtn *button = AppendButton(screens.at(i).name, screens.at(i).uniqueId, i != 0);
        ++m_nCount;
        if (i == 0) {
            button->setChecked(true);
            m_pDefaultBtn = button;
            m_pCurBtn = button;
            // Appended inside the loop because row order is append order: three screens give
            // first, quick preview, second, third.
            AddMsgQuickPlayBtn(QStringLiteral("消息快速预览"), QStringLiteral("1x1"));
        }
    }
    emit sigOverLimited(m_nCount >= kLimit);
}

void ScreenSelWgt::AddScreenBtn(const QString &name, const QString &layout, bool select)
{
    if (name.isEmpty() || layout.isEmpty())
        return;
    int uniqueId = 0;
    if (ScreenCfgMgr::Instance()->AddScreen(name, layout, uniqueId) != 0)
        return;
    // A button added as selected becomes the default and is therefore not editable. The store is
    // written first, so a refused screen leaves no button behind.
    ScreenSelBtn *button = AppendButton(name, uniqueId, !select);
    if (select) {
        button->setChecked(true);
        m_pDefaultBtn = button;
        m_pCurBtn = button;
    }
    ++m_nCount;
    emit sigOverLimited(m_nCount >= kLimit);
}

void ScreenSelWgt::AddMsgQuickPlayBtn(const QString &name, const QString &layout)
{
    if (name.isEmpty() || layout.isEmpty())
        return;
    // Takes a fresh id without storing a screen, so store lookups for this button find nothing.
    m_pQuickBtn = AppendButton(name, ScreenCfgMgr::GetUniqueId(), false);
}

int ScreenSelWgt::GetCurScreenCfg(SCREEN_INFO &screen) const
{
    if (!m_pCurBtn)
        return -1;
    return ScreenCfgMgr::Instance()->GetCustomScreenCfg(m_pCurBtn->GetUniqueId(), screen);
}

void ScreenSelWgt::SetCurScreenLayout(const QString &layout)
{
    if (layout.isEmpty() || !m_pCurBtn)
        return;
    ScreenCfgMgr::Instance()->SetScreenLayout(m_pCurBtn->GetUniqueId(), layout);
}

int ScreenSelWgt::SaveScreenPlayInfo(const QVector<WND_PLAY_INFO> &windows, bool bPrevious)
{
    ScreenSelBtn *target = bPrevious ? m_pPrevBtn.data() : m_pCurBtn.data();
    if (!target || target == m_pQuickBtn)
        return -1;
    ScreenCfgMgr *store = ScreenCfgMgr::Instance();
    SCREEN_INFO screen;
    // Reads the whole record first, so that writing it back replaces the windows but keeps name
    // and layout.
    if (store->GetCustomScreenCfg(target->GetUniqueId(), screen) != 0)
        return -1;
    screen.m_vecWndPlayInfo = windows;
    return store->SetCustomScreenCfg(target->GetUniqueId(), screen);
}

void ScreenSelWgt::ModifyScreenName(QPushButton *button, const QString &name)
{
    if (ScreenSelBtn *inRow = button ? InRow(button) : nullptr)
        inRow->ModifyScreenName(name);
}

void ScreenSelWgt::DelScreenBtn(QPushButton *button)
{
    ScreenSelBtn *inRow = button ? InRow(button) : nullptr;
    if (!inRow)
        return;
    inRow->DelScreen();
    // Read before the default button is checked, since the exclusive group unchecks this one at
    // that moment.
    const bool wasCurrent = inRow->isChecked();
    if (wasCurrent) {
        if (m_pDefaultBtn)
            m_pDefaultBtn->setChecked(true);
        // setChecked doesn't emit the group's buttonClicked, so OnSelBtnClicked doesn't run and
        // the pointers are set by hand. Clearing the previous button keeps a later save with
        // bPrevious from writing into a screen that wasn't the last one shown.
        m_pCurBtn = m_pDefaultBtn;
        m_pPrevBtn = nullptr;
    }
    m_pGroup->removeButton(inRow);
    m_pLayout->removeWidget(inRow);
    m_buttons.removeOne(inRow);
    inRow->hide();
    // Deferred because the call may come from a signal of this very button, which must outlive its
    // own emission.
    inRow->deleteLater();
    --m_nCount;
    emit signalDelScreen(wasCurrent);
    // Same test as m_nCount >= kLimit: going from 9 to 8 reports false.
    emit sigOverLimited(m_nCount > kLimit - 1);
}

bool ScreenSelWgt::IsMsgQuickPlayScreen() const
{
    return m_pCurBtn && m_pCurBtn == m_pQuickBtn;
}

void ScreenSelWgt::SelMsgQuickPlayScreen()
{
    if (!m_pQuickBtn)
        return;
    m_pQuickBtn->setChecked(true);
    // setChecked alone stays silent, so the group's signal is emitted to take the same path as a
    // mouse click. If the button is already current, OnSelBtnClicked ignores it.
    emit m_pGroup->buttonClicked(m_pQuickBtn);
}

void ScreenSelWgt::OnSelBtnClicked(QAbstractButton *button)
{
    auto *clicked = qobject_cast<ScreenSelBtn *>(button);
    // Clicking the current button again must not make it its own previous screen.
    if (!clicked || clicked == m_pCurBtn)
        return;
    m_pPrevBtn = m_pCurBtn;
    m_pCurBtn = clicked;
    emit SignalScreenChanged();
}
