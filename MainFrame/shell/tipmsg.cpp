/*
 * Shows a short message in a popup that closes itself through one QObject timer. The constructor
 * already starts the interval, ShowTip starts it afresh, and timerEvent closes the widget when it
 * runs out. The timer id is -1 while none is running.
 */
#include "tipmsg.h"

#include "popupicon.h"
#include "popupshadow.h"
#include "shellres.h"
#include "ui_tipmsg.h"

#include <QPainter>
#include <QStyleOption>
#include <QTimerEvent>

CTipMsg::CTipMsg(QString text, int iconType, QWidget *parent, int msecs, bool deleteOnClose)
    : QWidget(parent)
    , m_pUi(new Ui::TipWnd)
    , m_nMsecs(msecs)
{
    ShellPopups_InitResources();
    m_pUi->setupUi(this);
    if (deleteOnClose)
        setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_TranslucentBackground);
    // An empty style leaves the icon label as the form defines it.
    const QString icon = PopupIconStyle(iconType);
    if (!icon.isEmpty())
        m_pUi->piclabel->setStyleSheet(icon);
    m_pUi->msgtext->setText(text);
    SetPopupShadow(m_pUi->widget);
    m_nTimerId = startTimer(m_nMsecs, Qt::CoarseTimer);
}

CTipMsg::~CTipMsg()
{
    delete m_pUi;
}

void CTipMsg::ShowTip()
{
    // Without this the earlier timer would keep running and its id would be lost.
    if (m_nTimerId != -1)
        killTimer(m_nTimerId);
    m_nTimerId = startTimer(m_nMsecs, Qt::CoarseTimer);
    show();
}

void CTipMsg::SetTipText(QString text)
{
    m_pUi->msgtext->setText(text);
}

void CTipMsg::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_nTimerId)
        return;
    killTimer(m_nTimerId);
    m_nTimerId = -1;
    close();
}

void CTipMsg::paintEvent(QPaintEvent *)
{
    // A QWidget subclass must draw PE_Widget itself for its style sheet background to appear.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
