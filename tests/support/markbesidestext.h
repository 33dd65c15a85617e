#pragma once

// markBesidesText(button): whether a button draws anything but its text (an
// indicator's dot, a frame): drawn without its text, it is not one colour.

#include <QAbstractButton>
#include <QImage>

inline bool markBesidesText(QAbstractButton *button)
{
    const QString text = button->text();
    button->setText(QString());
    const QImage bare = button->grab().toImage();
    button->setText(text);
    for (int y = 0; y < bare.height(); ++y)
        for (int x = 0; x < bare.width(); ++x)
            if (bare.pixel(x, y) != bare.pixel(0, 0))
                return true;
    return false;
}
