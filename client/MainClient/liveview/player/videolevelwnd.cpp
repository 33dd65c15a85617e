/*
 * Builds one radio button per stream quality and turns a click into VideoLevelChanged followed by
 * close(). The level travels in the button's object name: addLevelBtn writes it as decimal text
 * and OnRadioBtnClicked parses it back from the sending button.
 */
#include "videolevelwnd.h"

#include "playerpopupres.h"
#include "ui_videolevelwnd.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QStyleOption>

namespace {

const char kLevelButtonStyle[] =
    "QRadioButton{font:14px \"微软雅黑\";color:#626980;background:transparent;border:none;}"
    "QRadioButton::indicator{width:0px;height:0px;}"
    "QRadioButton:checked{color:#6186ff;}"
    "QRadioButton:hover{color:#6186ff;}";

} // namespace

CVideoLevelWnd::CVideoLevelWnd(QWidget* parent)
    : QWidget(parent)
    , m_pUi(new Ui::VideoLevelWidget)
{
    initPlayerPopupResources();
    m_pUi->setupUi(this);
    setWindowFlags(Qt::CustomizeWindowHint | Qt::FramelessWindowHint);
    connect(m_pUi->closebtn, &QPushButton::clicked, this, &QWidget::close);
}

CVideoLevelWnd::~CVideoLevelWnd()
{
    delete m_pUi;
}

void CVideoLevelWnd::setDevDetailInfo(DEVICE_DETAIL_INFO detail)
{
    // Stored before the loop, because addLevelBtn compares each quality with
    // m_devDetail.videoLevel to find the current one.
    m_devDetail = std::move(detail);
    for (const VIDEO_QUALITY_INFO& quality : m_devDetail.videoQualityInfos)
        addLevelBtn(quality);
}

void CVideoLevelWnd::addLevelBtn(const VIDEO_QUALITY_INFO& quality)
{
    auto* button = new QRadioButton(this);
    button->setFixedSize(80, 30);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QString::fromUtf8(kLevelButtonStyle));
    button->setText(QString::fromLocal8Bit(quality.videoQualityName.c_str()));
    button->setObjectName(QString::number(quality.videoLevel));
    m_pUi->verticalLayout->addWidget(button, 0, Qt::AlignHCenter | Qt::AlignVCenter);
    // setChecked does not emit clicked, so marking the current level reports no change.
    if (quality.videoLevel == m_devDetail.videoLevel)
        button->setChecked(true);
    connect(button, &QRadioButton::clicked, this, &CVideoLevelWnd::OnRadioBtnClicked);
}

void CVideoLevelWnd::OnRadioBtnClicked()
{
    QObject* button = sender();
    // sender() is null when this public slot is called directly instead of through a button's
    // signal.
    if (!button)
        return;
    bool ok = false;
    const uint level = button->objectName().toUInt(&ok, 10);
    emit VideoLevelChanged(int(level));
    close();
}

void CVideoLevelWnd::paintEvent(QPaintEvent* event)
{
    // A QWidget subclass with its own meta-object does not draw a style sheet background by
    // itself; drawing PE_Widget makes the sheet take effect.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    QWidget::paintEvent(event);
}

void CVideoLevelWnd::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Kept from the play window, where a double click toggles the grid.
    event->accept();
}
