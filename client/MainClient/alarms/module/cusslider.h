#pragma once

// CusSlider: the clip bar's slider. A press moves the handle to the pressed
// point at once; the release asks for a seek there, or for the end of the
// clip when the handle sits at the maximum.

#include <QSlider>

class CusSlider : public QSlider
{
    Q_OBJECT
public:
    explicit CusSlider(QWidget* parent = nullptr);

signals:
    void SliderPosClickedSignal(int value);
    void SliderEndPosSignal();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};
