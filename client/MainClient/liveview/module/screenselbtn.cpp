/*
 * Draws one screen's button and turns user actions into signals or store calls. The menu entries
 * only emit a signal carrying this button; the change itself comes back through ModifyScreenName
 * or DelScreen, which pass the button's fixed id to the store. The full name is kept beside the
 * elided text, because the shown text can't give it back.
 */
#include "screenselbtn.h"

#include "screencfgmgr.h"

#include <QFontMetrics>
#include <QMenu>
#include <QMouseEvent>

namespace {

const char kButtonStyle[] =
    "QPushButton{background-color:#ECECEC;border:1px solid black;border-radius:6px;color:#262626;"
    "font:12px \"Microsoft YaHei\";}" // the size its name is elided in
    "QPushButton:hover{color:#3F7DFA;}"
    "QPushButton:checked{background-color:#ffffff;color:#3F7DFA;}";
const char kMenuStyle[] =
    "QMenu{background-color:#ffffff;border:1px solid #e0e0e0;}"
    "QMenu::item{font:12px \"Microsoft Yahei\";color:#262626;padding:8px 16px;}"
    "QMenu::item:selected{background-color:#e5ebff;}"
    "QMenu::separator{height:1px;background:#e0e0e0;}";

} // namespace

ScreenSelBtn::ScreenSelBtn(QWidget *parent, const QString &name, int uniqueId, bool editable)
    : QPushButton(parent)
    , m_nUniqueId(uniqueId)
    , m_bEditable(editable)
{
    // An exclusive button group can mark the selected button only if the button is checkable.
    setCheckable(true);
    setFixedSize(100, 32);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFont(NameFont());
    setStyleSheet(QString::fromLatin1(kButtonStyle));
    if (m_bEditable) {
        m_pMenu = new QMenu(this);
        m_pMenu->setStyleSheet(QString::fromUtf8(kMenuStyle));
        connect(m_pMenu->addAction(QStringLiteral("修改名称")), &QAction::triggered, this,
                &ScreenSelBtn::OnModifyScreenName);
        m_pMenu->addSeparator();
        connect(m_pMenu->addAction(QStringLiteral("删除布局")), &QAction::triggered, this,
                &ScreenSelBtn::OnDeleteScreen);
    }
    SetScreenName(name);
}

// Must agree with the family and 12px of kButtonStyle: the style sheet draws the text, while this
// font measures it.
QFont ScreenSelBtn::NameFont()
{
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(12);
    return font;
}

void ScreenSelBtn::SetScreenName(const QString &name)
{
    m_strFullName = name;
    // The 72 pixels leave 28 of the fixed width of 100 for border and margins. A name that fits
    // comes back unchanged, which the next lines use to decide on the tool tip.
    const QString shown = QFontMetrics(NameFont()).elidedText(name, Qt::ElideRight, kNameWidth);
    setText(shown);
    setToolTip(shown != name ? name : QString());
}

void ScreenSelBtn::ModifyScreenName(const QString &name)
{
    if (name.isEmpty())
        return;
    SetScreenName(name);
    ScreenCfgMgr::Instance()->RenameScreen(m_nUniqueId, name);
}

int ScreenSelBtn::DelScreen()
{
    return ScreenCfgMgr::Instance()->DelScreen(m_nUniqueId);
}

void ScreenSelBtn::OnModifyScreenName()
{
    // Sends the full name, not the elided text, so an editor can start from the real one.
    emit SigModifyScreenName(m_strFullName, this);
}

void ScreenSelBtn::OnDeleteScreen()
{
    emit signalDelScreenSelBtn(this);
}

void ScreenSelBtn::mousePressEvent(QMouseEvent *event)
{
    // The editable test also guards m_pMenu, which stays null on other buttons. Returning here
    // keeps the base class from seeing the press, so opening the menu doesn't select the screen.
    if (event->button() == Qt::RightButton && m_bEditable) {
        m_pMenu->popup(event->globalPos());
        return;
    }
    QPushButton::mousePressEvent(event);
}
