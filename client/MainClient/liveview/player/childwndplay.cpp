#include "childwndplay.h"

#include <QVBoxLayout>

CChildWndPlay::CChildWndPlay(CLiveWall* mainWnd, QWidget* parent)
    : QWidget(parent)
    , m_pMainWnd(mainWnd)
    , m_pVideoArea(new QWidget(this))
{
    setObjectName("Wnd");
    m_pVideoArea->setObjectName("widget");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pVideoArea);
}

void CChildWndPlay::SetVideoUpdatesEnabled(bool bEnabled)
{
    m_pVideoArea->setUpdatesEnabled(bEnabled);
    m_pVideoArea->repaint();
}
