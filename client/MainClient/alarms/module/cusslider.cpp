/*
 * Scales the pressed x linearly to a value and reports the end on press as well as on release.
 */
#include "cusslider.h"

#include <QMouseEvent>

CusSlider::CusSlider(QWidget* parent)
    : QSlider(parent)
{
}

void CusSlider::mousePressEvent(QMouseEvent* event)
{
    QSlider::mousePressEvent(event);
    // A slider without width has no point to go to: the minimum.
    const int w = width();
    // For a range of 0 to 752 and a width of 376, x 94 gives 188.
    const int value = w > 0 ? minimum() + int(double(maximum() - minimum()) * (double(event->x()) / double(w)))
                            : minimum();
    setValue(value);
    // Reads back the value as setValue bounded it, not the local one.
    if (this->value() == maximum())
        emit SliderEndPosSignal();
}

void CusSlider::mouseReleaseEvent(QMouseEvent* event)
{
    if (value() == maximum())
        emit SliderEndPosSignal();
    else
        emit SliderPosClickedSignal(value());
    QSlider::mouseReleaseEvent(event);
}
