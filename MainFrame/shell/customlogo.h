#pragma once

// CCustomLogo: a company's own logo from the program folder, shown on a
// label in place of the label's own. The file is read and decoded off the
// GUI thread by the bounded reader (CSizedPictureDecoder), at the label's
// size in device pixels: a file of any size or kind costs the GUI thread
// nothing, and one that is no picture, or beyond the reader's bounds,
// leaves the label as it was. GUI thread.

#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

class QLabel;
class QObject;

class CCustomLogo
{
public:
    // Shows the logo at path on label as a style's image shows one: shrunk
    // to fit, never enlarged, centred. Once it is in, the label's style
    // sheet becomes style (the label's own without its image).
    static void show(QLabel *label, const QString &path, const QString &style);
    // Decodes the logo at path stretched to size (logical pixels, on
    // receiver's screen) and hands it to done, unless receiver has gone;
    // a null image when it is no picture.
    static void load(const QString &path, const QSize &size, QObject *receiver,
                     std::function<void(const QImage &)> done);
};
