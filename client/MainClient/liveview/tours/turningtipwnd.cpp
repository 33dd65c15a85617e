#include "turningtipwnd.h"
#include "ui_turningtipwnd.h"

#include "livewall.h"
#include "toursres.h"

CTurningTipWnd::CTurningTipWnd(CLiveWall* parent)
    : QWidget(parent)
    , m_pUi(new Ui::TurningTipWnd)
    , m_pLiveWall(parent)
{
    Tours_InitResources();
    m_pUi->setupUi(this);
    // A tip: it shows over the live view and takes a click, never the
    // keyboard from the window the user types in.
    setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog | Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_TranslucentBackground);
    m_size = size();
    // A live view made while its window is not on screen (a host started
    // hidden) shows the bubble at its first placement once it is.
    if (parent && parent->window()->isVisible())
        ShowFirstTime();
    connect(m_pUi->okBtn, &QPushButton::clicked, this, &CTurningTipWnd::OnOkBtnClicked);
    if (m_pLiveWall) {
        connect(m_pLiveWall, &CLiveWall::HideWndSignal, this, &CTurningTipWnd::OnHideSlot);
        connect(m_pLiveWall, &CLiveWall::ShowWndSignal, this, &CTurningTipWnd::OnShowSlot);
        connect(m_pLiveWall, &CLiveWall::MainWndPosChanged, this, &CTurningTipWnd::OnPosChangedSlot);
        connect(m_pLiveWall, &CLiveWall::WndSizeChangedSignal, this, &CTurningTipWnd::OnPosChangedSlot);
    }
}

CTurningTipWnd::~CTurningTipWnd()
{
    delete m_pUi;
}

void CTurningTipWnd::OnPosChangedSlot()
{
    if (!m_pLiveWall)
        return;
    const QPoint button = m_pLiveWall->getTurnBtnGlobalPos();
    move(button.x() - 26, button.y() - height() + 13);
    if (!m_bShownOnce && m_pLiveWall->window()->isVisible())
        ShowFirstTime();
}

void CTurningTipWnd::ShowFirstTime()
{
    m_bShownOnce = true;
    show();
    // Brought to the front once, without staying on top.
    raise();
}

void CTurningTipWnd::OnShowSlot()
{
    if (m_pLiveWall && m_pLiveWall->IsTurningPlay())
        return;
    setFixedSize(m_size);
}

void CTurningTipWnd::OnHideSlot()
{
    setFixedSize(0, 0);
}

void CTurningTipWnd::OnOkBtnClicked()
{
    if (m_pLiveWall)
        m_pLiveWall->delTurningTipWnd();
    close();
}
