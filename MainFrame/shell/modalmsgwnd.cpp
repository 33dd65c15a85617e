/*
 * Builds a one-button notice from its form and turns the two buttons into the dialog's result.
 */
#include "modalmsgwnd.h"

#include "popupshadow.h"
#include "shellres.h"
#include "ui_modalmsgwnd.h"

CModalMsgWnd::CModalMsgWnd(QString text, QString objName, QWidget *parent, QString okText)
    : QDialog(parent)
    , m_pUi(new Ui::ModalMsgWnd)
{
    ShellPopups_InitResources();
    m_pUi->setupUi(this);
    // Needs an object made with new; exec() deletes it before returning, so the caller must not
    // use the pointer afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    SetPopupFrame(this, m_pUi->widget);

    if (!okText.isEmpty())
        m_pUi->okbtn->setText(okText);
    m_pUi->msgtext->setText(text);
    connect(m_pUi->closebtn, &QPushButton::clicked, this, &CModalMsgWnd::OnCloseBtnClicked);
    connect(m_pUi->okbtn, &QPushButton::clicked, this, &CModalMsgWnd::OnOkBtnClicked);

    NamePopup(this, m_pUi->widget, objName);
}

CModalMsgWnd::~CModalMsgWnd()
{
    delete m_pUi;
}

void CModalMsgWnd::OnOkBtnClicked()
{
    accept();
}

void CModalMsgWnd::OnCloseBtnClicked()
{
    // QDialog turns a close into reject(), hence the result 0.
    close();
}
