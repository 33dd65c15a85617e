/*
 * Paints a soft coloured silhouette behind the source, spread by a distance on all sides instead
 * of shifted. The setters feed boundingRectFor(), which makes room for the shadow. draw() then
 * enlarges the source pixmap, blurs its alpha, tints the result and paints the source over it.
 */
#include "shadow.h"

#include <QImage>
#include <QPainter>

QT_BEGIN_NAMESPACE
// Qt's own image blur, exported by QtWidgets.
extern Q_WIDGETS_EXPORT void qt_blurImage(QPainter *p, QImage &blurImage, qreal radius, bool quality,
                                          bool alphaOnly, int transposed = 0);
QT_END_NAMESPACE

CShadow::CShadow(QObject *parent)
    : QGraphicsEffect(parent)
{
}

void CShadow::setDistance(double distance)
{
    m_dDistance = distance;
    updateBoundingRect();
}

void CShadow::setBlurRadius(double radius)
{
    m_dBlurRadius = radius;
    updateBoundingRect();
}

void CShadow::setColor(const QColor &color)
{
    m_color = color;
}

QRectF CShadow::boundingRectFor(const QRectF &rect) const
{
    // Radius 10 and distance 4 add 14 on each side.
    const qreal delta = m_dBlurRadius + m_dDistance;
    return rect.united(rect.adjusted(-delta, -delta, delta, delta));
}

void CShadow::draw(QPainter *painter)
{
    if (m_dBlurRadius + m_dDistance <= 0) {
        drawSource(painter);
        return;
    }
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::PadToEffectiveBoundingRect);
    if (pixmap.isNull())
        return;
    const QTransform saved = painter->worldTransform();
    // The pixmap and its offset are in device coordinates, so a remaining transform would apply
    // twice.
    painter->setWorldTransform(QTransform());

    const int grow = int(2 * m_dDistance);
    QImage tmp(pixmap.size() + QSize(grow, grow), QImage::Format_ARGB32_Premultiplied);
    tmp.fill(0);
    QPainter tmpPainter(&tmp);
    tmpPainter.setCompositionMode(QPainter::CompositionMode_Source);
    // With distance 4, a pixmap 100 wide is stretched to 108 and starts at -4, so it overhangs by
    // 4 on both sides.
    tmpPainter.drawPixmap(QRectF(-m_dDistance, -m_dDistance, tmp.width(), tmp.height()), pixmap,
                          QRectF(pixmap.rect()));
    tmpPainter.end();

    QImage blurred(tmp.size(), QImage::Format_ARGB32_Premultiplied);
    blurred.fill(0);
    QPainter blurPainter(&blurred);
    qt_blurImage(&blurPainter, tmp, m_dBlurRadius, false, true);
    blurPainter.end();
    tmp = blurred;

    tmpPainter.begin(&tmp);
    // Keeps the blurred alpha as a mask for the colour, whose own alpha scales it further.
    tmpPainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tmpPainter.fillRect(tmp.rect(), m_color);
    tmpPainter.end();

    painter->drawImage(offset, tmp);
    painter->drawPixmap(offset, pixmap);
    painter->setWorldTransform(saved);
}
