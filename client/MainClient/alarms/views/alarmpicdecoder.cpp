#include "alarmpicdecoder.h"

#include "decodebudget.h"
#include "safeimagereader.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

QThreadPool* CAlarmPicDecoder::Pool()
{
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(8);
        p->setExpiryTimeout(30000);
        return p;
    }();
    return pool;
}

QThreadPool* CAlarmPicDecoder::Lane(const QByteArray& file, const QSize& size)
{
    static QThreadPool* const large = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(DecodeBudget::kOversizedAtOnce);
        p->setExpiryTimeout(30000);
        return p;
    }();
    return !size.isEmpty() && SafeImageReader::isLarge(file, size) ? large : Pool();
}

void CAlarmPicDecoder::Decode(QByteArray file, QSize size, QObject* context, std::function<void(QImage)> done)
{
    QPointer<QObject> guard = context;
    QThreadPool* lane = Lane(file, size);
    lane->start(QRunnable::create([file = std::move(file), size, guard, done = std::move(done)] {
        const QImage picture = size.isEmpty() ? QImage() : SafeImageReader::read(file, size);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, done, picture] {
                if (guard)
                    done(picture);
            },
            Qt::QueuedConnection);
    }));
}
