/*
 * Fills the form with text and an icon chosen by type, then starts a one-shot timer whose slot
 * closes the widget; WA_DeleteOnClose turns that close into deletion.
 */
#include "bigtipmsg.h"

#include "playerpopupres.h"
#include "ui_bigtipmsg.h"

#include <QTimer>

namespace {

const int kLifeMs = 2000;

} // namespace

BigTipMsg::BigTipMsg(QWidget* parent, int type, QString text)
    : QWidget(parent)
    , m_pUi(new Ui::BigTipMsg)
{
    initPlayerPopupResources();
    m_pUi->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_DeleteOnClose);

    const char* icon = nullptr;
    switch (type) {
    case 0: icon = ":/skin/msgbox/icon_correct.png"; break;
    case 1: icon = ":/playerpopups/skin/msgbox/icon_error.png"; break;
    case 2: icon = ":/playerpopups/skin/msgbox/icon_hint.png"; break;
    default: break;
    }
    if (icon)
        m_pUi->label->setStyleSheet(QStringLiteral("border-image: url(%1);").arg(QLatin1String(icon)));
    m_pUi->msg->setText(text);

    // With this as context object, the timer call is dropped if the parent destroys the tip first.
    QTimer::singleShot(kLifeMs, this, &BigTipMsg::OnTimeOutSlot);
}

BigTipMsg::~BigTipMsg()
{
    delete m_pUi;
}

void BigTipMsg::OnTimeOutSlot()
{
    close();
}
