/*
 * Passes lane and start requests straight to PictureService; Decode adds the way back, running
 * DecodeHere on a pool thread and posting the picture to the GUI thread for the caller's callback.
 */
#include "alarmpicdecoder.h"

#include "decodegroup.h"
#include "pictureservice.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

QThreadPool* CAlarmPicDecoder::Pool()
{
    return PictureService::UsualLane();
}

QThreadPool* CAlarmPicDecoder::LargeLane()
{
    return PictureService::LargeLane();
}

void CAlarmPicDecoder::Start(QRunnable* job)
{
    PictureService::Prepare(job);
}

void CAlarmPicDecoder::DecodeHere(QByteArray file, QSize size, std::shared_ptr<DecodeGroup> group,
                                  std::function<void(QImage)> deliver)
{
    PictureService::Decode(std::move(file), size, std::move(group), std::move(deliver));
}

void CAlarmPicDecoder::Decode(QByteArray file, QSize size, QObject* context, std::function<void(QImage)> done)
{
    // The guard is tested only inside the posted call, on the GUI thread, because the receiver may
    // go while the decode runs.
    QPointer<QObject> guard = context;
    std::shared_ptr<DecodeGroup> group = DecodeGroup::Of(context);
    PictureService::Prepare(group, [file = std::move(file), size, group, guard, done = std::move(done)]() mutable {
        DecodeHere(std::move(file), size, std::move(group), [guard, done](QImage picture) {
            // Posted through the application object, since the pool thread must not touch a
            // receiver that may be going.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [guard, done, picture] {
                    if (guard)
                        done(picture);
                },
                Qt::QueuedConnection);
        });
    });
}
