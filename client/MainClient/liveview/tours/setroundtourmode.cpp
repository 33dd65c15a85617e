#include "setroundtourmode.h"
#include "ui_setroundtourmode.h"

// Q_INIT_RESOURCE must not be used inside a namespace.
static void initToursResources()
{
    Q_INIT_RESOURCE(tours);
}

SetRoundTourMode::SetRoundTourMode(QWidget* parent)
    : QDialog(parent)
    , m_pUi(new Ui::SetRoundTourMode)
{
    static const bool resources = (initToursResources(), true);
    Q_UNUSED(resources);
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
