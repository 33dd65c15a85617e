/*
 * Switches a translucent frameless dialog between a loading page and a failure page. The owner
 * picks the page through setPageType, and a click on retry returns to the loading page and tells
 * the owner through sigClkRePshBut.
 */
#include "getplancammidwnd.h"
#include "ui_getplancammidwnd.h"

#include "camselectres.h"

#include <QGraphicsDropShadowEffect>

GetPlanCamMidWnd::GetPlanCamMidWnd(QWidget* parent)
    : QDialog(parent)
    , m_pUi(new Ui::GetPlanCamMidWnd)
{
    CamSelect_InitResources();
    m_pUi->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* shadow = new QGraphicsDropShadowEffect(m_pUi->frame);
    shadow->setBlurRadius(10);
    shadow->setColor(QColor(0, 0, 0, 51));
    shadow->setOffset(0, 0);
    m_pUi->frame->setGraphicsEffect(shadow);
    m_pUi->stackedWidget->setCurrentWidget(m_pUi->loadPage);
    connect(m_pUi->loadFailRetryPshBut, &QPushButton::clicked, this, &GetPlanCamMidWnd::slot_clkRetry);
}

GetPlanCamMidWnd::~GetPlanCamMidWnd()
{
    delete m_pUi;
}

void GetPlanCamMidWnd::setPageType(int nType)
{
    if (nType == 1)
        m_pUi->stackedWidget->setCurrentWidget(m_pUi->loadPage);
    else if (nType == 2)
        m_pUi->stackedWidget->setCurrentWidget(m_pUi->failPage);
}

void GetPlanCamMidWnd::slot_clkRetry()
{
    // The page changes before the signal: a directly connected slot that reports a new failure at
    // once would otherwise have its page overwritten.
    m_pUi->stackedWidget->setCurrentWidget(m_pUi->loadPage);
    emit sigClkRePshBut();
}
