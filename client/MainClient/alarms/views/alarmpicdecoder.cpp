#include "alarmpicdecoder.h"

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

void CAlarmPicDecoder::Decode(QByteArray file, QSize size, QObject* context, std::function<void(QImage)> done)
{
    QPointer<QObject> guard = context;
    Pool()->start(QRunnable::create([file = std::move(file), size, guard, done = std::move(done)] {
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
