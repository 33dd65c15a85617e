/*
 * Computes which part of a picture a zoomed pane shows. wheel changes the factor and commits a new
 * origin at once, while drag works from the committed origin and stores its result apart until
 * commitDrag. Both pass their origin through clampAxes, so the rectangle stays inside the picture.
 * reset returns to factor 1 and origin 0.
 */
#include "eleczoom.h"

#include <cmath>

namespace {
const float kStep = 0.1f;
const float kMax = 8.0f;
} // namespace

void CElecZoom::setPicture(int width, int height)
{
    m_nPicWidth = width;
    m_nPicHeight = height;
}

// Moves a part that sticks out back inside without changing its size. With a 200 wide picture at
// factor 2 the part is 100 wide: x = 150 gives right = 250, so right becomes 200 and x becomes
// 100.
CElecZoom::Region CElecZoom::clampAxes(double x, double y) const
{
    const double w = m_nPicWidth / double(m_fFactor);
    const double h = m_nPicHeight / double(m_fFactor);
    double right = x + w;
    double bottom = y + h;
    if (right > m_nPicWidth) {
        right = m_nPicWidth;
        x = m_nPicWidth - w;
    }
    if (x < 0) {
        x = 0;
        right = w;
    }
    if (bottom > m_nPicHeight) {
        bottom = m_nPicHeight;
        y = m_nPicHeight - h;
    }
    if (y < 0) {
        y = 0;
        bottom = h;
    }
    return Region{int(x), int(y), int(right), int(bottom)};
}

bool CElecZoom::wheel(int delta, int x, int y, int viewWidth, int viewHeight, Region* out)
{
    const float old = m_fFactor;
    float next = old + (delta > 0 ? kStep : (delta < 0 ? -kStep : 0.0f));
    if (next < 1.0f)
        next = 1.0f;
    // At the limit the factor is stored, but the origin and *out stay as they were.
    if (next >= kMax) {
        m_fFactor = kMax;
        return false;
    }
    m_fFactor = next;
    if (viewWidth <= 0 || viewHeight <= 0)
        return false;
    const double W = m_nPicWidth;
    const double H = m_nPicHeight;
    // The point under the cursor stays where it is.
    const double shift = 1.0 / double(old) - 1.0 / double(next);
    // From 1.0 to 1.1 on a 200 wide picture, with the cursor in the middle, shift is about 0.091
    // and the origin moves by 9.
    const int originX = int(m_nOriginX + W * shift * x / viewWidth);
    const int originY = int(m_nOriginY + H * shift * y / viewHeight);
    const double right = originX + W / next;
    const double bottom = originY + H / next;
    Region region;
    if ((originX < 0 && W < right) || (originY < 0 && H < bottom) || std::fabs(next - 1.0f) < 1e-6f) {
        m_fFactor = 1.0f;
        region = Region{0, 0, m_nPicWidth, m_nPicHeight};
    } else {
        region = clampAxes(originX, originY);
    }
    m_nOriginX = m_nDragX = region.left;
    m_nOriginY = m_nDragY = region.top;
    *out = region;
    return true;
}

CElecZoom::Region CElecZoom::drag(int pressX, int pressY, int x, int y, int viewWidth, int viewHeight)
{
    double originX = 0;
    double originY = 0;
    // Counted from the press point and the committed origin, so repeated moves don't add up. At
    // factor 2, a 40 pixel move right in a 400 wide view takes a 200 wide picture's origin 10 to
    // the left.
    if (std::fabs(m_fFactor - 1.0f) >= 1e-6f && viewWidth > 0 && viewHeight > 0) {
        originX = m_nOriginX - double(x - pressX) / viewWidth * m_nPicWidth / m_fFactor;
        originY = m_nOriginY - double(y - pressY) / viewHeight * m_nPicHeight / m_fFactor;
    }
    const Region region = clampAxes(originX < 0 ? 0 : originX, originY < 0 ? 0 : originY);
    m_nDragX = region.left;
    m_nDragY = region.top;
    return region;
}

void CElecZoom::commitDrag()
{
    m_nOriginX = m_nDragX;
    m_nOriginY = m_nDragY;
}

bool CElecZoom::reset(Region* out)
{
    const bool zoomed = m_fFactor > 1.0f;
    m_fFactor = 1.0f;
    m_nOriginX = m_nOriginY = m_nDragX = m_nDragY = 0;
    if (zoomed && out)
        *out = Region{0, 0, m_nPicWidth, m_nPicHeight};
    return zoomed;
}
