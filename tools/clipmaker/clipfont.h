#pragma once

// Block letters for the pictures of test clips: a 5x7 dot font drawn with
// rectangles, so that clips look the same everywhere and can be made in
// processes without a GUI application (QPainter text needs one). Knows digits,
// Latin letters (lower case is drawn as upper case) and " :.-_/"; anything else
// is drawn as '?'.

#include <QColor>
#include <QString>

class QPainter;
class QPoint;

class ClipFont
{
public:
    static constexpr int kColumns = 6; // 5 dots and a gap
    static constexpr int kRows = 7;

    // Width of text in pixels at the given dot size.
    static int textWidth(const QString& text, int dot);
    // Draws text with its top-left corner at origin, each dot dot x dot pixels.
    static void draw(QPainter* painter, const QPoint& origin, const QString& text, int dot, const QColor& color);
};
