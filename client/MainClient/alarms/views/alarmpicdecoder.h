#pragma once

// CAlarmPicDecoder: decodes alarm pictures on the library's picture pool (at
// most 8 threads), each at the size it is shown at: the row's thumbnail, the
// detail page's picture, the big picture. The whole picture is never kept
// (a picture of 8192 x 8192 pixels is 256 MB in 32 bits); its file is small
// and is decoded again whenever a view opens.

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <functional>

class QObject;
class QThreadPool;

class CAlarmPicDecoder
{
public:
    // The pool of picture jobs (at most 8 threads). Any thread.
    static QThreadPool* Pool();
    // Decodes file at size (stretched, as a label with scaled contents shows
    // it; null when it is no picture or not within the reader's bounds) and
    // hands the picture to done on the GUI thread, unless context has gone
    // by then. GUI thread.
    static void Decode(QByteArray file, QSize size, QObject* context, std::function<void(QImage)> done);
};
