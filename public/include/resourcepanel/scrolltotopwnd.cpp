#include "scrolltotopwnd.h"
#include "ui_scrolltotopwnd.h"

#include "respanelres.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// The badge's glow: the frame's shape, blurred into the badge's 6-pixel
// margin and tinted in this colour (at rest the frame is white at 100 of
// 255, under the mouse opaque white). Each smoothing pass lets a pixel keep
// exp(-kShadowFalloff) of the one before it: the glow is about a third as
// strong two pixels out as beside the frame, and gone by the margin's end.
const double kShadowFalloff = 1.15;
const QColor kShadowColor(97, 136, 255, 90);
const int kFrameRadius = 15;
const int kRestAlpha = 100;

// One line of alpha values smoothed forwards and backwards with the same
// first-order filter (weight in 256ths, the running value with 8 bits of
// fraction).
void smoothLine(uchar *p, int count, int step, int weight)
{
    int z = 0;
    for (int i = 0; i < count; ++i) {
        z += (weight * ((int(p[i * step]) << 8) - z)) >> 8;
        p[i * step] = uchar(z >> 8);
    }
    z = 0;
    for (int i = count - 1; i >= 0; --i) {
        z += (weight * ((int(p[i * step]) << 8) - z)) >> 8;
        p[i * step] = uchar(z >> 8);
    }
}

// An alpha mask blurred in both directions, twice; `falloff` per pixel.
void blurAlpha(QImage *mask, double falloff)
{
    const int weight = std::max(1, int(256 * (1.0 - std::exp(-falloff))));
    for (int pass = 0; pass < 2; ++pass) {
        for (int y = 0; y < mask->height(); ++y)
            smoothLine(mask->scanLine(y), mask->width(), 1, weight);
        for (int x = 0; x < mask->width(); ++x)
            smoothLine(mask->bits() + x, mask->height(), int(mask->bytesPerLine()), weight);
    }
}

} // namespace

CScrollToTopWnd::CScrollToTopWnd(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::ScrollToTopWnd)
{
    ResPanel_InitResources();
    ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    ui->pageLbel->show();
    ui->topBtn->hide();
    setFixedSize(72, 42);
    connect(ui->topBtn, &QPushButton::clicked, this, &CScrollToTopWnd::OnToTopBtnClicked);
    m_frameAlpha = kRestAlpha;
}

CScrollToTopWnd::~CScrollToTopWnd()
{
    delete ui;
}

void CScrollToTopWnd::setPageText(const QString &text)
{
    ui->pageLbel->setText(text);
}

QString CScrollToTopWnd::pageText() const
{
    return ui->pageLbel->text();
}

void CScrollToTopWnd::OnToTopBtnClicked()
{
    emit ScrollToTopSignal();
    hide();
}

void CScrollToTopWnd::setFrameBackground(const char *color, int alpha)
{
    m_frameAlpha = alpha;
    update();
    ui->frame->setStyleSheet(QStringLiteral("QFrame#frame{border-radius:15px;background-color:%1;}")
                                 .arg(QLatin1String(color)));
}

void CScrollToTopWnd::enterEvent(QEvent *event)
{
    ui->pageLbel->hide();
    ui->topBtn->show();
    setFrameBackground("#ffffff", 255);
    QWidget::enterEvent(event);
}

void CScrollToTopWnd::leaveEvent(QEvent *event)
{
    ui->pageLbel->show();
    ui->topBtn->hide();
    setFrameBackground("rgba(255, 255, 255, 100)", kRestAlpha);
    QWidget::leaveEvent(event);
}

// The glow is painted here, under the frame, from an image made once per size
// and state. A graphics effect on the frame would make it again on every
// paint, and Qt readies the whole window (every widget's pending move and
// resize) before each such paint: the badge floats over a list that repaints
// as it scrolls, in a window of thousands of widgets.
void CScrollToTopWnd::paintEvent(QPaintEvent *)
{
    const QRect frame = ui->frame->geometry();
    const qreal ratio = devicePixelRatioF();
    if (m_shadow.isNull() || m_shadowFrame != frame || m_shadowAlpha != m_frameAlpha
        || m_shadow.devicePixelRatio() != ratio) {
        QImage mask(size() * ratio, QImage::Format_Alpha8);
        mask.fill(0);
        {
            QPainter painter(&mask);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.scale(ratio, ratio);
            QPainterPath shape;
            shape.addRoundedRect(QRectF(frame), kFrameRadius, kFrameRadius);
            painter.fillPath(shape, QColor(0, 0, 0, m_frameAlpha));
        }
        blurAlpha(&mask, kShadowFalloff / ratio);
        QImage shadow(mask.size(), QImage::Format_ARGB32_Premultiplied);
        shadow.fill(Qt::transparent);
        QPainter painter(&shadow);
        painter.drawImage(0, 0, mask);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(shadow.rect(), kShadowColor);
        painter.end();
        shadow.setDevicePixelRatio(ratio);
        m_shadow = shadow;
        m_shadowFrame = frame;
        m_shadowAlpha = m_frameAlpha;
    }
    QPainter painter(this);
    painter.drawImage(0, 0, m_shadow);
}
