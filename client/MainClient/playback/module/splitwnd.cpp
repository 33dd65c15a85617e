/*
 * Keeps two exclusive button groups in step and turns a click in either into a layout text for the
 * owner. The button ids tie the groups together: in both, id 0 stands for 1x1 and id 1 for 2x2.
 */
#include "splitwnd.h"
#include "ui_splitwnd.h"

#include "recallview.h"

#include <QButtonGroup>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QRadioButton>

CSplitWnd::CSplitWnd(QWidget* parent, CRecallView* owner)
    : QWidget(parent)
    , m_pUi(new Ui::SplitWnd)
    , m_pIconGroup(new QButtonGroup(this))
    , m_pTextGroup(new QButtonGroup(this))
    , m_pOwner(owner)
{
    m_pUi->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(16);
    shadow->setColor(QColor(39, 42, 51, 77));
    shadow->setOffset(0, 4);
    m_pUi->splitwnd->setGraphicsEffect(shadow);

    m_pIconGroup->setExclusive(true);
    m_pTextGroup->setExclusive(true);
    m_pIconGroup->addButton(m_pUi->radioBtn1_1, 0);
    m_pIconGroup->addButton(m_pUi->radioBtn2_2, 1);
    m_pTextGroup->addButton(m_pUi->radioLabel1_1, 0);
    m_pTextGroup->addButton(m_pUi->radioLabel2_2, 1);
    m_pIconGroup->button(0)->setChecked(true);
    m_pTextGroup->button(0)->setChecked(true);
    // clicked is emitted for a user's click but not by setChecked(), so checking the partner
    // button in Pick() does not call Pick() again.
    for (QAbstractButton* button : m_pIconGroup->buttons())
        connect(button, &QAbstractButton::clicked, this, [this] { Pick(m_pIconGroup); });
    for (QAbstractButton* button : m_pTextGroup->buttons())
        connect(button, &QAbstractButton::clicked, this, [this] { Pick(m_pTextGroup); });
    // The window filters its own events, which is how eventFilter() sees its WindowDeactivate.
    installEventFilter(this);
}

CSplitWnd::~CSplitWnd()
{
    delete m_pUi;
}

void CSplitWnd::Pick(QButtonGroup* clicked)
{
    const int id = clicked->checkedId();
    QButtonGroup* other = clicked == m_pIconGroup ? m_pTextGroup : m_pIconGroup;
    if (id == 0) {
        m_strSplit = QStringLiteral("1x1");
        other->button(0)->setChecked(true);
    } else if (id == 1) {
        m_strSplit = QStringLiteral("2x2");
        other->button(1)->setChecked(true);
    }
    // The text is stored and the pop-up hidden before the signal goes out, so a slot that runs at
    // once already finds the new CurrentSplit(). Picking the current layout again emits as well.
    hide();
    if (m_pOwner)
        emit m_pOwner->SpltWndSig(m_strSplit);
}

bool CSplitWnd::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == this && event->type() == QEvent::WindowDeactivate)
        hide();
    return QWidget::eventFilter(watched, event);
}
