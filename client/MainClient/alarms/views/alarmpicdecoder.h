#pragma once

// CAlarmPicDecoder: decodes alarm pictures on the library's picture pool (at
// most 8 threads), each at the size it is shown at: the row's thumbnail, the
// detail page's picture, the big picture. The whole picture is never kept
// (a picture of 8192 x 8192 pixels is 256 MB in 32 bits); its file is small
// and is decoded again whenever a view opens. Pictures the decode budget
// calls large (costlier than a camera's largest picture shown at the same
// size, or more memory than a usual picture: each up to seconds of CPU) go to a lane of
// their own of DecodeBudget::kOversizedAtOnce threads, where they queue
// without holding the pool's threads: however many a page holds, the usual
// pictures beside them keep the pool.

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
    // The lane that decodes file at size: the large pictures' or the pool. Any thread.
    static QThreadPool* Lane(const QByteArray& file, const QSize& size);
    // Decodes file at size (stretched, as a label with scaled contents shows
    // it; null when it is no picture or not within the reader's bounds) and
    // hands the picture to done on the GUI thread, unless context has gone
    // by then. GUI thread.
    static void Decode(QByteArray file, QSize size, QObject* context, std::function<void(QImage)> done);
};
