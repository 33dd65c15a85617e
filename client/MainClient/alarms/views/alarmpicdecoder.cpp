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

// The steps of the pool's order by plan (QThreadPool's priorities), a
// picture refused from its header first.
constexpr int kOrderSteps = 8;

void DecodeIn(SafeImageReader::Lane lane, QByteArray file, QSize size, std::shared_ptr<DecodeGroup> group,
              std::function<void(QImage)> deliver);

// Queued on the pool of lane (the large lane's for the large lane) with
// that priority; it waits there, not on the thread that queues it.
void QueueIn(SafeImageReader::Lane lane, int priority, QByteArray file, QSize size, std::shared_ptr<DecodeGroup> group,
             std::function<void(QImage)> deliver)
{
    QThreadPool* pool = lane == SafeImageReader::LargeLane ? CAlarmPicDecoder::LargeLane() : CAlarmPicDecoder::Pool();
    pool->start(QRunnable::create(
                    [lane, file = std::move(file), size, group = std::move(group), deliver = std::move(deliver)]() mutable {
                        DecodeIn(lane, std::move(file), size, std::move(group), std::move(deliver));
                    }),
                priority);
}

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
    if (result == SafeImageReader::Outgrown && lane == SafeImageReader::UsualLane)
        return QueueIn(SafeImageReader::LargeLane, 0, std::move(file), size, std::move(group), std::move(deliver));
    deliver(picture);
}

} // namespace

void CAlarmPicDecoder::DecodeHere(QByteArray file, QSize size, std::shared_ptr<DecodeGroup> group,
                                  std::function<void(QImage)> deliver)
{
    if (group->ended() || size.isEmpty())
        return DecodeIn(SafeImageReader::UsualLane, std::move(file), size, std::move(group), std::move(deliver));
    // The header's plan orders the pool's queue: the cheaper a picture is
    // planned, the sooner it is decoded, so that a page's usual pictures
    // do not wait behind its costly ones (which leave for the large lane
    // at once when planned large, or as soon as they outgrow the usual one).
    bool large = false;
    const double share = SafeImageReader::planShare(file, size, &large);
    if (large)
        return QueueIn(SafeImageReader::LargeLane, 0, std::move(file), size, std::move(group), std::move(deliver));
    const int priority = share < 0 ? kOrderSteps : kOrderSteps - int(qMin(1.0, share) * kOrderSteps);
    QueueIn(SafeImageReader::UsualLane, priority, std::move(file), size, std::move(group), std::move(deliver));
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
