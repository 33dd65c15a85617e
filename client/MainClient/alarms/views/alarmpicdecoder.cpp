#include "alarmpicdecoder.h"

#include "decodebudget.h"
#include "decodegroup.h"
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

QThreadPool* CAlarmPicDecoder::LargeLane()
{
    static QThreadPool* const large = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(DecodeBudget::kOversizedAtOnce);
        p->setExpiryTimeout(30000);
        return p;
    }();
    return large;
}

namespace {

void DecodeIn(SafeImageReader::Lane lane, QByteArray file, QSize size, std::shared_ptr<DecodeGroup> group,
              std::function<void(QImage)> deliver)
{
    // Dropped before it starts when its receiver has gone.
    if (group->ended())
        return;
    SafeImageReader::Terms terms;
    terms.lane = lane;
    terms.group = group;
    SafeImageReader::Result result = SafeImageReader::Broken;
    const QImage picture = size.isEmpty() ? QImage() : SafeImageReader::read(file, size, terms, &result);
    if (result == SafeImageReader::Dropped)
        return;
    if (result == SafeImageReader::Outgrown && lane == SafeImageReader::UsualLane) {
        // Waits for the large lane there, not here.
        CAlarmPicDecoder::LargeLane()->start(QRunnable::create(
            [file = std::move(file), size, group = std::move(group), deliver = std::move(deliver)]() mutable {
                DecodeIn(SafeImageReader::LargeLane, std::move(file), size, std::move(group), std::move(deliver));
            }));
        return;
    }
    deliver(picture);
}

} // namespace

void CAlarmPicDecoder::DecodeHere(QByteArray file, QSize size, std::shared_ptr<DecodeGroup> group,
                                  std::function<void(QImage)> deliver)
{
    DecodeIn(SafeImageReader::UsualLane, std::move(file), size, std::move(group), std::move(deliver));
}

void CAlarmPicDecoder::Decode(QByteArray file, QSize size, QObject* context, std::function<void(QImage)> done)
{
    QPointer<QObject> guard = context;
    std::shared_ptr<DecodeGroup> group = DecodeGroup::Of(context);
    Pool()->start(QRunnable::create(
        [file = std::move(file), size, group = std::move(group), guard, done = std::move(done)]() mutable {
            DecodeHere(std::move(file), size, std::move(group), [guard, done](QImage picture) {
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [guard, done, picture] {
                        if (guard)
                            done(picture);
                    },
                    Qt::QueuedConnection);
            });
        }));
}
