#include "pictureservice.h"

#include "decodebudget.h"
#include "decodegroup.h"
#include "threadkeeper.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThreadPool>

#include <atomic>
#include <mutex>

namespace {

// The steps of the usual lane's order by plan (QThreadPool's priorities).
// The steps before a decode come above every decode planned at half the
// usual lane's share or more, and below the cheaper ones: a page's plans
// are known before its costly decodes start, and its usual pictures
// decode while other rows still wait for their files.
constexpr int kOrderSteps = 8;
constexpr int kPreparePriority = kOrderSteps / 2 + 1;

std::mutex g_mutex;
QThreadPool* g_usual = nullptr;
QThreadPool* g_large = nullptr;
bool g_endAdded = false;
// Once the lanes have ended with the application, nothing more is queued.
std::atomic<bool> g_ended{false};

void EndAtExit()
{
    PictureService::EndWork();
}

QThreadPool* Lane(QThreadPool*& lane, int threads)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!lane) {
        lane = new QThreadPool;
        lane->setMaxThreadCount(threads);
        lane->setExpiryTimeout(30000);
        if (!g_endAdded && QCoreApplication::instance()) {
            g_endAdded = true;
            qAddPostRoutine(EndAtExit);
        }
    }
    return lane;
}

int Priority(double share)
{
    return share < 0 ? kOrderSteps : kOrderSteps - int(qMin(1.0, share) * kOrderSteps);
}

void RunIn(SafeImageReader::Lane lane, int priority, std::shared_ptr<DecodeGroup> group, PictureService::Work work)
{
    if (g_ended)
        return;
    QThreadPool* pool = lane == SafeImageReader::LargeLane ? PictureService::LargeLane() : PictureService::UsualLane();
    pool->start(QRunnable::create([lane, group = std::move(group), work = std::move(work)]() mutable {
                    // Dropped before it starts when its receiver has gone.
                    if (group->ended())
                        return;
                    SafeImageReader::Terms terms;
                    terms.lane = lane;
                    terms.group = group;
                    if (work(terms) == SafeImageReader::Outgrown && lane == SafeImageReader::UsualLane)
                        RunIn(SafeImageReader::LargeLane, 0, std::move(group), std::move(work));
                }),
                priority);
}

} // namespace

QThreadPool* PictureService::UsualLane()
{
    return Lane(g_usual, kUsualThreads);
}

QThreadPool* PictureService::LargeLane()
{
    return Lane(g_large, DecodeBudget::kOversizedAtOnce);
}

void PictureService::Run(std::shared_ptr<DecodeGroup> group, Work work, double share, bool large)
{
    if (large)
        return RunIn(SafeImageReader::LargeLane, 0, std::move(group), std::move(work));
    RunIn(SafeImageReader::UsualLane, Priority(share), std::move(group), std::move(work));
}

void PictureService::Prepare(std::shared_ptr<DecodeGroup> group, std::function<void()> step)
{
    if (g_ended)
        return;
    UsualLane()->start(QRunnable::create([group = std::move(group), step = std::move(step)] {
                           if (!group->ended())
                               step();
                       }),
                       kPreparePriority);
}

void PictureService::Decode(QByteArray data, QSize size, std::shared_ptr<DecodeGroup> group,
                            std::function<void(QImage)> deliver)
{
    if (group->ended())
        return;
    if (size.isEmpty())
        return deliver(QImage());
    // The header's plan orders the lane: a page's usual pictures do not
    // wait behind its costly ones.
    bool large = false;
    const double share = SafeImageReader::planShare(data, size, &large);
    Run(std::move(group),
        [data = std::move(data), size, deliver = std::move(deliver)](const SafeImageReader::Terms& terms) {
            SafeImageReader::Result result = SafeImageReader::Broken;
            const QImage picture = SafeImageReader::read(data, size, terms, &result);
            if (result != SafeImageReader::Outgrown && result != SafeImageReader::Dropped)
                deliver(picture);
            return result;
        },
        share, large);
}

void PictureService::Prepare(QRunnable* step)
{
    if (g_ended) {
        if (step->autoDelete())
            delete step;
        return;
    }
    UsualLane()->start(step, kPreparePriority);
}

bool PictureService::WaitForDone(int msecs)
{
    QDeadlineTimer until(msecs);
    // The usual lane first: what it sends on to the large lane is queued there by then.
    return UsualLane()->waitForDone(int(until.remainingTime())) && LargeLane()->waitForDone(int(until.remainingTime()))
        && UsualLane()->waitForDone(int(until.remainingTime()));
}

bool PictureService::EndWork()
{
    QThreadPool* usual = nullptr;
    QThreadPool* large = nullptr;
    g_ended = true;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        std::swap(usual, g_usual);
        std::swap(large, g_large);
    }
    bool ended = true;
    for (QThreadPool* pool : {usual, large}) {
        if (!pool)
            continue;
        pool->clear();
        // A lane whose decode still runs is left to the process's exit.
        if (CThreadKeeper::waitAtEnd(pool))
            delete pool;
        else
            ended = false;
    }
    return ended;
}
