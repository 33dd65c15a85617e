/*
 * Shows a fixed limit message ending in the service phone number, put together once in the
 * constructor. Both buttons merely hide the dialog, so one instance can be shown again without
 * rebuilding; the destructor frees the form object.
 */
#include "screentips.h"

#include "livewallconstants.h"
#include "ui_screentips.h"

ScreenTips::ScreenTips(QWidget *parent)
    : QDialog(parent)
    , m_pUi(new Ui::ScreenTips)
{
    m_pUi->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
    setWindowModality(Qt::ApplicationModal);
    m_pUi->msgLab->setText(QStringLiteral("自定义布局已达上限，如需拓展更多，请联系区域销售人员，或相关服务商，您也可联系")
                           + QString::fromLatin1(LiveWallConstants::kServicePhone));
    connect(m_pUi->knownBtn, &QPushButton::clicked, this, &ScreenTips::OnKnownBtnClicked);
    connect(m_pUi->closeBtn, &QPushButton::clicked, this, &ScreenTips::OnCloseBtnClicked);
}

ScreenTips::~ScreenTips()
{
    delete m_pUi;
}

void ScreenTips::OnKnownBtnClicked()
{
    hide();
}

void ScreenTips::OnCloseBtnClicked()
{
    hide();
}
