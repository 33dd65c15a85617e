/*
 * Fills a question or notice form from the constructor's arguments and reports the choice through
 * the dialog's result. Texts, icon and buttons are settled before the window shows; showEvent()
 * then places it. Cancel and close both go through close().
 */
#include "modaltipwnd.h"

#include "popupicon.h"
#include "popupshadow.h"
#include "shellres.h"
#include "ui_modaltipwnd.h"

CModalTipWnd::CModalTipWnd(QString text, int iconType, int hideCancel, QString objName, QWidget *parent,
                           QString okText, QString cancelText)
    : QDialog(parent)
    , m_pUi(new Ui::ModalTipWnd)
{
    ShellPopups_InitResources();
    m_pUi->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    SetPopupFrame(this, m_pUi->widget);

    if (hideCancel == 1) {
        // Hiding a button does not move the other, so this shifts it by 80 pixels: x 60 becomes
        // 140.
        m_pUi->okbtn->move(m_pUi->okbtn->x() + 80, m_pUi->okbtn->y());
        m_pUi->cancelbtn->hide();
    }
    const QString icon = PopupIconStyle(iconType);
    if (!icon.isEmpty())
        m_pUi->piclabel->setStyleSheet(icon);
    if (!okText.isEmpty())
        m_pUi->okbtn->setText(okText);
    if (!cancelText.isEmpty())
        m_pUi->cancelbtn->setText(cancelText);
    m_pUi->msgtext->setText(text);

    connect(m_pUi->closebtn, &QPushButton::clicked, this, &CModalTipWnd::OnCloseBtnClicked);
    connect(m_pUi->okbtn, &QPushButton::clicked, this, &CModalTipWnd::OnOkBtnClicked);
    connect(m_pUi->cancelbtn, &QPushButton::clicked, this, &CModalTipWnd::OnCancelBtnClicked);

    NamePopup(this, m_pUi->widget, objName);
}

CModalTipWnd::~CModalTipWnd()
{
    delete m_pUi;
}

void CModalTipWnd::showEvent(QShowEvent *event)
{
    // Must come before the base handler, which places the dialog itself unless a move has set
    // WA_Moved.
    CentreOverOwner(this);
    QDialog::showEvent(event);
}

void CModalTipWnd::OnOkBtnClicked()
{
    accept();
}

void CModalTipWnd::OnCancelBtnClicked()
{
    close();
}

void CModalTipWnd::OnCloseBtnClicked()
{
    close();
}
