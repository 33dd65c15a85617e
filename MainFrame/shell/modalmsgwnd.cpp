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
    setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_TranslucentBackground);

    if (!okText.isEmpty())
        m_pUi->okbtn->setText(okText);
    m_pUi->msgtext->setText(text);
    connect(m_pUi->closebtn, &QPushButton::clicked, this, &CModalMsgWnd::OnCloseBtnClicked);
    connect(m_pUi->okbtn, &QPushButton::clicked, this, &CModalMsgWnd::OnOkBtnClicked);

    SetPopupShadow(m_pUi->widget);
    if (!objName.isEmpty()) {
        m_pUi->widget->setObjectName(objName);
        setObjectName(objName + QStringLiteral("Frm"));
    }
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
    close();
}
