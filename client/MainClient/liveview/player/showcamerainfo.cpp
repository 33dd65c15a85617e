/*
 * Keeps a copy of one camera's record and writes it into two labels, shortened to a fixed width.
 * Setting and updating both store the record and then go through Fill, so the labels follow the
 * stored copy; neither shows the window.
 */
#include "showcamerainfo.h"

#include "playerpopupres.h"
#include "popuptext.h"
#include "ui_showcamerainfo.h"

#include <QFont>
#include <QFontMetrics>
#include <QLabel>

namespace {

const int kTextWidth = 220;

void showElided(QLabel* label, const QString& text)
{
    // The text is measured in this font, but the label is not given it here; the cut fits only
    // while the form's labels use the same font and size.
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(14);
    const QString elided = QFontMetrics(font).elidedText(text, Qt::ElideRight, kTextWidth);
    label->setText(elided);
    label->setAlignment(Qt::AlignCenter);
    label->setToolTip(PlainToolTip(text));
}

} // namespace

ShowCameraInfo::ShowCameraInfo(QWidget* parent)
    : QWidget(parent)
    , m_pUi(new Ui::ShowCameraInfo)
{
    initPlayerPopupResources();
    m_pUi->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowModality(Qt::ApplicationModal);
    m_nWndIndex = -1;
    // Closing only hides the box, as no delete-on-close attribute is set, so it can be filled and
    // shown again.
    connect(m_pUi->closeBtn, &QPushButton::clicked, this, [this] { close(); });
}

ShowCameraInfo::~ShowCameraInfo()
{
    delete m_pUi;
}

void ShowCameraInfo::setCameraInfo(int wndIndex, const CAMERA_INFORMATION& camInfo)
{
    m_nWndIndex = wndIndex;
    m_camInfo = camInfo;
    Fill();
}

void ShowCameraInfo::updateCameraInfo(int wndIndex, const CAMERA_INFORMATION& camInfo)
{
    if (wndIndex != m_nWndIndex || camInfo.dvcDeviceId != m_camInfo.dvcDeviceId)
        return;
    m_camInfo = camInfo;
    Fill();
}

void ShowCameraInfo::Fill()
{
    const QString channelName = QString::fromLocal8Bit(m_camInfo.channelName.c_str());
    const QString remarks = QString::fromLocal8Bit(m_camInfo.remarks.c_str());
    // Remarks "Gate" and channel "Cam 1" give "Gate(Cam 1)"; without remarks the channel name
    // stands alone.
    SetNameText(remarks.isEmpty() ? channelName : remarks + QLatin1Char('(') + channelName + QLatin1Char(')'));
    // srcType is the position kind: 1 the organisation path came, 2 the groups.
    SetOrgGrpText(m_camInfo.srcType == 1 ? m_camInfo.strFullOrgPath : m_camInfo.strGrpNames);
}

void ShowCameraInfo::SetNameText(QString text)
{
    showElided(m_pUi->CameraNameLab, text);
}

void ShowCameraInfo::SetOrgGrpText(QString text)
{
    showElided(m_pUi->OrgGrpInfoLab, text);
}
