#pragma once

// CAlarmPicDecoder: decodes alarm pictures on the library's picture pool (at
// most 8 threads), each at the size it is shown at: the row's thumbnail, the
// detail page's picture, the big picture. The whole picture is never kept
// (a picture of 8192 x 8192 pixels is 256 MB in 32 bits); its file is small
// and is decoded again whenever a view opens. On the pool its header is
// read first: the pool decodes the cheaper planned pictures first, and one
// planned large goes to the large lane at once. Every other decode runs in
// the pool's usual lane, where the reader counts what it pays as it pays it:
// a picture planned or come to more than a camera's largest picture shown
// at the same size (each up to seconds of CPU) leaves it and is decoded
// again in a lane of its own of DecodeBudget::kOversizedAtOnce threads,
// where it queues without holding the pool's threads: however many a page
// holds, the usual pictures beside them keep the pool. Nothing of the
// file is read on the GUI thread. Work for a receiver that has gone is
// dropped, and stopped where it runs; what the receivers of one page
// spend together is bounded (DecodeGroup).

#include "alarmviewsglobals.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <functional>
#include <memory>

class DecodeGroup;
class QObject;
class QThreadPool;

class ALARMVIEWS_EXPORT CAlarmPicDecoder
{
public:
    // The pool of picture jobs (at most 8 threads). Any thread.
    static QThreadPool* Pool();
    // The large pictures' lane. Any thread.
    static QThreadPool* LargeLane();
    // Decodes file at size (stretched, as a label with scaled contents shows
    // it; null when it is no picture or not within the reader's bounds) and
    // hands the picture to done on the GUI thread, unless context has gone
    // by then (its decode is then dropped). GUI thread.
    static void Decode(QByteArray file, QSize size, QObject* context, std::function<void(QImage)> done);
    // Decodes file at size for group on this pool thread, or, when it
    // outgrows the usual lane, on the large lane; hands the picture to
    // deliver on the thread that decoded it. Not when the group has ended.
    static void DecodeHere(QByteArray file, QSize size, std::shared_ptr<DecodeGroup> group,
                           std::function<void(QImage)> deliver);
};
