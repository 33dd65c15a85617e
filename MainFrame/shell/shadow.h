#pragma once

// CShadow: a drop-shadow effect: the source drawn over its blurred,
// tinted alpha, shifted by the distance. GUI thread only.

#include <QColor>
#include <QGraphicsEffect>

class CShadow : public QGraphicsEffect
{
public:
    explicit CShadow(QObject *parent = nullptr);

    void setDistance(double distance);
    void setBlurRadius(double radius);
    void setColor(const QColor &color);
    double distance() const { return m_dDistance; }
    double blurRadius() const { return m_dBlurRadius; }
    QColor color() const { return m_color; }

    QRectF boundingRectFor(const QRectF &rect) const override;

protected:
    void draw(QPainter *painter) override;

private:
    double m_dDistance = 4.0;
    double m_dBlurRadius = 10.0;
    QColor m_color = QColor(0, 0, 0, 80);
};
