#pragma once

// CSizedPictureDecoder: decodes a picture from the network, a device or a
// file at the size a widget shows it, in the picture service's lanes
// (PictureService), and hands only that to the widget on the GUI thread. A
// widget never holds a picture larger than it shows (an 8192 x 8192
// picture is 256 MB in 32 bits, in a file of a few KB) and its thread never
// waits for a decode. As every picture from outside: priced as it is paid,
// in the large lane when it costs more than a camera's picture at that
// size, dropped (and stopped where it runs) once receiver has gone, and
// the costly decodes of receiver's page bounded together (DecodeGroup: the
// receiver's parent is its page).
//
// A result goes to done on the GUI thread, unless receiver was destroyed
// first; results of one receiver may come in any order, so a receiver that
// asks again tells them apart itself. Sizes are in device pixels. Decoding
// goes through SafeImageReader, within its bounds.
//
// decode and decodeFile from the GUI thread.

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QSize>
#include <QString>

#include <functional>

class QObject;

class CSizedPictureDecoder
{
public:
    enum Scaling {
        Stretch, // to size exactly, as a label with scaled contents shows it
        Fit,     // the largest of the picture's own shape within size, as an icon is shown
        Shrink,  // as Fit, but a picture within size keeps its own size
    };
    using Done = std::function<void(const QImage &)>;

    // Decodes data at size (an invalid size: the picture whole) and hands the
    // picture to done; a null image when it is no picture or beyond the
    // reader's bounds. release, when given, runs once data is no longer
    // needed, decoded or dropped (data may then wrap a buffer that release
    // frees).
    static void decode(QByteArray data, QSize size, Scaling fit, QObject *receiver, Done done,
                       std::function<void()> release = {});
    // The same for the picture file at path.
    static void decodeFile(QString path, QSize size, Scaling fit, QObject *receiver, Done done);

    // The size a picture of pictureSize comes out at for size and fit.
    static QSize outputSize(const QSize &pictureSize, const QSize &size, Scaling fit);

    // Waits until no decode is queued or running (tests); false on time-out.
    static bool waitForDone(int msecs);

private:
    static void deliver(const QPointer<QObject> &guard, Done done, const QImage &picture);
};
