#pragma once

// CElecZoom: the arithmetic of a pane's electronic zoom. The pane shows a
// part of the picture (W x H picture pixels) given by a zoom factor F (1 to
// 8, in steps of 0.1) and an origin; the wheel zooms at the cursor so that
// the point under it stays in place, and dragging moves the part against the
// mouse. Each operation returns the rectangle, in picture pixels, that the
// decoder is to show. A value type; no threads.

#include <QRect>

class CElecZoom
{
public:
    struct Region
    {
        int left = 0;
        int top = 0;
        int right = 0;
        int bottom = 0;
        bool operator==(const Region& o) const
        {
            return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
        }
    };

    // The picture size; 200 x 100 until the decoder tells the real one.
    void setPicture(int width, int height);
    int pictureWidth() const { return m_nPicWidth; }
    int pictureHeight() const { return m_nPicHeight; }
    float factor() const { return m_fFactor; }

    // One wheel step (delta > 0 in, < 0 out, 0 none) at (x, y) of a view of
    // viewWidth x viewHeight. False when the factor reached 8 (no rectangle);
    // the rectangle becomes the committed origin.
    bool wheel(int delta, int x, int y, int viewWidth, int viewHeight, Region* out);
    // The rectangle while the mouse moved from (pressX, pressY) to (x, y);
    // release commits it with commitDrag.
    Region drag(int pressX, int pressY, int x, int y, int viewWidth, int viewHeight);
    void commitDrag();
    // Back to the whole picture; true (with the rectangle) when the factor was above 1.
    bool reset(Region* out);

private:
    Region clampAxes(double x, double y) const;

    int m_nPicWidth = 200;
    int m_nPicHeight = 100;
    float m_fFactor = 1.0f;
    int m_nOriginX = 0; // committed
    int m_nOriginY = 0;
    int m_nDragX = 0;   // while dragging
    int m_nDragY = 0;
};
