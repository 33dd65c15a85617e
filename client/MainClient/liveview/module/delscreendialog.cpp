/*
 * Asks the user before a custom screen is deleted: OK emits NotifyDeleteScreen() for the owner to
 * act on and hides, Cancel just hides, so one dialog can be shown again and again.
 */
#include "delscreendialog.h"

#include "ui_delscreendialog.h"

DelScreenDialog::DelScreenDialog(QWidget *parent)
    : QDialog(parent)
    , m_pUi(new Ui::DelScreenDialog)
{
    m_pUi->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
    setWindowModality(Qt::ApplicationModal);
    connect(m_pUi->OkBtn, &QPushButton::clicked, this, &DelScreenDialog::OnOkBtnClicked);
    connect(m_pUi->CancelBtn, &QPushButton::clicked, this, &DelScreenDialog::OnCancelBtnClicked);
}

DelScreenDialog::~DelScreenDialog()
{
    delete m_pUi;
}

void DelScreenDialog::OnOkBtnClicked()
{
    emit NotifyDeleteScreen();
    hide();
}

void DelScreenDialog::OnCancelBtnClicked()
{
    hide();
}
