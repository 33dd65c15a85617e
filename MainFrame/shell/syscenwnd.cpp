#include "syscenwnd.h"

#include "popupshadow.h"
#include "shellres.h"
#include "ui_syscenwnd.h"

#include <QEvent>

CSysCenWnd::CSysCenWnd(QWidget *parent)
    : QWidget(parent)
    , m_pUi(new Ui::SysCenWnd)
{
    ShellPopups_InitResources();
    m_pUi->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
    setAttribute(Qt::WA_TranslucentBackground);
    SetPopupShadow(m_pUi->frame);
    InitCtrl();
}

CSysCenWnd::~CSysCenWnd()
{
    delete m_pUi;
}

void CSysCenWnd::InitCtrl()
{
    installEventFilter(this);
    // The menu closes before its item's window opens: a window manager that
    // sees the active menu go hands the keyboard back to the main window,
    // and would take it from the new window if the menu closed after it.
    connect(m_pUi->tipBtn, &QPushButton::clicked, this, [this] {
        close();
        emit ShowVerWndSig();
    });
    connect(m_pUi->logoutBtn, &QPushButton::clicked, this, [this] {
        close();
        emit LogoutSig();
    });
}

bool CSysCenWnd::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == this && event->type() == QEvent::WindowDeactivate)
        close();
    return QWidget::eventFilter(watched, event);
}
