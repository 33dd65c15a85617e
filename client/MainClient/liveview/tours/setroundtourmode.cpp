/*
 * Turns the choice in a small frameless dialog into a signal: OK sends the id last given to
 * setPlanId, or -1 if none was set, with mode 1 when customBtn is checked and 0 otherwise. Both
 * handlers emit before they close the dialog.
 */
#include "setroundtourmode.h"
#include "ui_setroundtourmode.h"

#include "toursres.h"

SetRoundTourMode::SetRoundTourMode(QWidget* parent)
    : QDialog(parent)
    , m_pUi(new Ui::SetRoundTourMode)
{
    Tours_InitResources();
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint | Qt::Dialog);
    m_pUi->setupUi(this);
    connect(m_pUi->closeBtn, &QPushButton::clicked, this, &SetRoundTourMode::OnCloseBtnClicked);
    connect(m_pUi->OkBtn, &QPushButton::clicked, this, &SetRoundTourMode::OnOkBtnClicked);
}

SetRoundTourMode::~SetRoundTourMode()
{
    delete m_pUi;
}

void SetRoundTourMode::OnCloseBtnClicked()
{
    emit sigCloseBtnClicked();
    close();
}

void SetRoundTourMode::OnOkBtnClicked()
{
    emit sigSelectedMode(m_nPlanId, m_pUi->customBtn->isChecked() ? 1 : 0);
    close();
}
