/*
 * Decodes pictures on a small thread pool at the size wanted and brings each result to the
 * application object's thread. A decode call queues a task; the task takes the picture's shape
 * from its header when the scaling needs it, has SafeImageReader read straight at the output size,
 * and deliver posts the image back. The pool is made on first use and ended by a post routine of
 * the application.
 */
#include "sizedpicturedecoder.h"

#include "safeimagereader.h"
#include "threadkeeper.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

namespace {

// Pictures of cards, banners and pop-ups come a few at a time; the reader's
// memory budget, not the threads, bounds what runs at once.
const int kSizedDecodeThreads = 4;

QThreadPool *g_sizedDecodePool = nullptr;

// Ends the work before the application (and the image plug-ins) go away,
// within the end's one limit; a pool whose decode still runs is left to the
// process's exit.
void stopSizedDecodePool()
{
    QThreadPool *pool = g_sizedDecodePool;
    g_sizedDecodePool = nullptr;
    if (!pool)
        return;
    // Tasks still queued are dropped here, so neither their release nor their done runs.
    pool->clear();
    if (CThreadKeeper::waitAtEnd(pool))
        delete pool;
}

} // namespace

QThreadPool *CSizedPictureDecoder::pool()
{
    if (!g_sizedDecodePool) {
        g_sizedDecodePool = new QThreadPool;
        g_sizedDecodePool->setMaxThreadCount(kSizedDecodeThreads);
        g_sizedDecodePool->setExpiryTimeout(30000);
        qAddPostRoutine(stopSizedDecodePool);
    }
    return g_sizedDecodePool;
}

QSize CSizedPictureDecoder::outputSize(const QSize &pictureSize, const QSize &size, Scaling fit)
{
    if (!size.isValid() || size.isEmpty() || pictureSize.isEmpty())
        return pictureSize;
    switch (fit) {
    case Stretch:
        return size;
    case Shrink:
        if (pictureSize.width() <= size.width() && pictureSize.height() <= size.height())
            return pictureSize;
        break;
    case Fit:
        break;
    }
    // A 400x300 picture in 100x100 comes out as 100x75. For 1000x1 the height would round down to
    // 0, so each side is kept at 1 or more.
    return pictureSize.scaled(size, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

namespace {

QImage sizedReadBytes(const QByteArray &source, const QSize &size, CSizedPictureDecoder::Scaling fit)
{
    if (!size.isValid() || size.isEmpty())
        return SafeImageReader::read(source);
    if (fit == CSizedPictureDecoder::Stretch)
        return SafeImageReader::read(source, size);
    // The header's size says the shape; a picture the reader refuses has none.
    const QSize picture = SafeImageReader::boundedSize(source);
    if (!picture.isValid())
        return QImage();
    const QSize out = CSizedPictureDecoder::outputSize(picture, size, fit);
    // A size equal to the picture's own is passed as no size, so nothing is scaled.
    return out == picture ? SafeImageReader::read(source) : SafeImageReader::read(source, out);
}

QImage sizedReadFile(const QString &path, const QSize &size, CSizedPictureDecoder::Scaling fit)
{
    if (!size.isValid() || size.isEmpty())
        return SafeImageReader::readFile(path);
    if (fit == CSizedPictureDecoder::Stretch)
        return SafeImageReader::readFile(path, size);
    const QSize picture = SafeImageReader::boundedSize(path);
    if (!picture.isValid())
        return QImage();
    const QSize out = CSizedPictureDecoder::outputSize(picture, size, fit);
    return out == picture ? SafeImageReader::readFile(path) : SafeImageReader::readFile(path, out);
}

} // namespace

void CSizedPictureDecoder::deliver(const QPointer<QObject> &guard, Done done, const QImage &picture)
{
    // The guard is looked at when the queued call runs, not when it is posted, so a receiver
    // deleted in between gets no callback. A refused picture still calls done, with a null image.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [guard, done = std::move(done), picture] {
            if (guard && done)
                done(picture);
        },
        Qt::QueuedConnection);
}

void CSizedPictureDecoder::decode(QByteArray data, QSize size, Scaling fit, QObject *receiver, Done done,
                                  std::function<void()> release)
{
    QPointer<QObject> guard(receiver);
    pool()->start([data = std::move(data), size, fit, guard, done = std::move(done), release = std::move(release)]() mutable {
        const QImage picture = sizedReadBytes(data, size, fit);
        // The source bytes are let go before release runs, on the pool's thread and also after a
        // failed decode; the lambda is mutable for this.
        data = QByteArray();
        if (release)
            release();
        deliver(guard, std::move(done), picture);
    });
}

void CSizedPictureDecoder::decodeFile(QString path, QSize size, Scaling fit, QObject *receiver, Done done)
{
    QPointer<QObject> guard(receiver);
    pool()->start([path = std::move(path), size, fit, guard, done = std::move(done)]() mutable {
        deliver(guard, std::move(done), sizedReadFile(path, size, fit));
    });
}

bool CSizedPictureDecoder::waitForDone(int msecs)
{
    // Covers the decoding alone: the callbacks are queued, and still need the application's event
    // loop after this returns true.
    return pool()->waitForDone(msecs);
}
