#pragma once

// CAlarmPicDecoder: decodes alarm pictures in the picture service
// (PictureService), each at the size it is shown at: the row's thumbnail,
// the detail page's picture, the big picture. The whole picture is never
// kept (a picture of 8192 x 8192 pixels is 256 MB in 32 bits); its file is
// small and is decoded again whenever a view opens. Its header is read
// first, ahead of every costly decode: the usual lane decodes the cheaper planned
// pictures first, and one planned large goes to the large lane at once;
// one that outgrows the usual lane as it is paid is decoded again in the
// large lane. Nothing of the file is read on the GUI thread. Work for a
// receiver that has gone is dropped, and stopped where it runs; the costly
// decodes of one page are bounded together (DecodeGroup).

#include "alarmviewsglobals.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <functional>
#include <memory>

class DecodeGroup;
class QObject;
class QRunnable;
class QThreadPool;

class ALARMVIEWS_EXPORT CAlarmPicDecoder
{
public:
    // The service's usual lane, where the picture jobs run too. Any thread.
    static QThreadPool* Pool();
    // The service's large pictures' lane. Any thread.
    static QThreadPool* LargeLane();
    // Starts job (a picture's decryption and then its decode) on the usual
    // lane, ahead of every costly decode, so that it is planned before the lane's
    // decodes go by their plans. Any thread.
    static void Start(QRunnable* job);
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
