#include "bgshadowwnd.h"

#include <QPainter>

CBgShadowWnd::CBgShadowWnd(QWidget *parent)
    : QDialog(parent)
{
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowTransparentForInput | Qt::Dialog
                   | Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("border:none;background:transparent"));
    resize(1386, 788);
    setFocusPolicy(Qt::NoFocus);
}

void CBgShadowWnd::paintEvent(QPaintEvent *)
{
    static const struct
    {
        int inset;
        int alpha;
    } kRings[] = {{10, 31}, {8, 14}, {6, 8}, {4, 4}, {2, 1}};
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int w = width();
    const int h = height();
    for (const auto &ring : kRings) {
        painter.setPen(QPen(QColor(27, 27, 31, ring.alpha), 1));
        // Half a pixel in, so that the antialiased pen covers exactly one pixel row.
        painter.drawRect(QRectF(ring.inset + 0.5, ring.inset + 0.5, w - 2 * ring.inset - 1, h - 2 * ring.inset - 1));
    }
}
