#include "coverloader.h"

#include "coverimgfile.h"
#include "decodebudget.h"
#include "decodegroup.h"
#include "threadkeeper.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QThreadPool>

namespace {

// Cover work is short; two threads keep up with a view being paged through
// without taking the processor from the play windows.
const int kThreads = 2;

CCoverLoader *g_instance = nullptr;

// Ends the work before the application (and the image plug-ins) go away,
// within the end's one limit: a loader whose decode still runs is left to the
// process's exit, since that work still uses it.
void stopLoader()
{
    CCoverLoader* loader = g_instance;
    g_instance = nullptr;
    if (loader && loader->endWork())
        delete loader;
}

} // namespace

CCoverLoader::CCoverLoader()
    : m_pPool(new QThreadPool(this))
    , m_pLargeLane(new QThreadPool(this))
{
    m_pPool->setMaxThreadCount(kThreads);
    m_pLargeLane->setMaxThreadCount(DecodeBudget::kOversizedAtOnce);
}

CCoverLoader::~CCoverLoader()
{
    // Deleted only once its work has ended (stopLoader): nothing to wait for.
    m_pPool->clear();
    m_pLargeLane->clear();
}

bool CCoverLoader::endWork()
{
    m_pPool->clear();
    m_pLargeLane->clear();
    const bool pool = CThreadKeeper::waitAtEnd(m_pPool);
    const bool large = CThreadKeeper::waitAtEnd(m_pLargeLane);
    return pool && large;
}

CCoverLoader *CCoverLoader::instance()
{
    if (!g_instance) {
        g_instance = new CCoverLoader;
        qAddPostRoutine(stopLoader);
    }
    return g_instance;
}

quint64 CCoverLoader::add(QObject *receiver, Done done)
{
    const quint64 ticket = m_nextTicket++;
    m_pending.insert(ticket, Pending{QPointer<QObject>(receiver), std::move(done)});
    return ticket;
}

void CCoverLoader::deliver(quint64 ticket, const Result &result)
{
    const Pending pending = m_pending.take(ticket);
    if (pending.receiver && pending.done)
        pending.done(result);
}

void CCoverLoader::post(quint64 ticket, const Result &result)
{
    QMetaObject::invokeMethod(this, [this, ticket, result] { deliver(ticket, result); }, Qt::QueuedConnection);
}

void CCoverLoader::startDecode(quint64 ticket, QObject *receiver, Decode work)
{
    std::shared_ptr<DecodeGroup> group = DecodeGroup::Of(receiver);
    m_pPool->start([this, ticket, group, work = std::move(work)] {
        // Dropped before it starts when its card has gone.
        if (group->ended())
            return post(ticket, Result());
        SafeImageReader::Terms terms;
        terms.lane = SafeImageReader::UsualLane;
        terms.group = group;
        if (work(terms) != SafeImageReader::Outgrown)
            return;
        // Costlier than a camera's picture at the card's size: again, in
        // the large lane, where it waits without holding the pool.
        m_pLargeLane->start([this, ticket, group, work] {
            if (group->ended())
                return post(ticket, Result());
            SafeImageReader::Terms large;
            large.lane = SafeImageReader::LargeLane;
            large.group = group;
            work(large);
        });
    });
}

void CCoverLoader::loadFile(const QString &path, const QSize &size, QObject *receiver, Done done)
{
    const quint64 ticket = add(receiver, std::move(done));
    startDecode(ticket, receiver, [this, ticket, path, size](const SafeImageReader::Terms &terms) {
        Result result;
        SafeImageReader::Result read = SafeImageReader::NotAnImage;
        // Read past any cache: the play engine rewrites the same file.
        if (QFileInfo::exists(path))
            result.picture = SafeImageReader::readFile(path, size, terms, &read);
        if (read != SafeImageReader::Outgrown)
            post(ticket, result);
        return read;
    });
}

void CCoverLoader::checkFile(const QString &path, QObject *receiver, Done done)
{
    const quint64 ticket = add(receiver, std::move(done));
    m_pPool->start([this, ticket, path] {
        Result result;
        result.holdsPicture = CCoverImgFile::holdsPicture(path);
        QMetaObject::invokeMethod(this, [this, ticket, result] { deliver(ticket, result); }, Qt::QueuedConnection);
    });
}

void CCoverLoader::storeDownload(const QByteArray &body, const QString &path, const QSize &size, QObject *receiver,
                                 Done done)
{
    const quint64 ticket = add(receiver, std::move(done));
    startDecode(ticket, receiver, [this, ticket, body, path, size](const SafeImageReader::Terms &terms) {
        Result result;
        SafeImageReader::Result read = SafeImageReader::Broken;
        // Decoded at the size the card shows, never whole.
        const QImage picture = SafeImageReader::read(body, size, terms, &read);
        if (read == SafeImageReader::Outgrown)
            return read;
        if (!picture.isNull()) {
            QDir().mkpath(QFileInfo(path).path());
            QSaveFile file(path);
            // What the card shows is stored, a JPEG of the picture at its
            // size: the next start reads that, not the file as it came,
            // whatever it cost to decode.
            result.stored = file.open(QIODevice::WriteOnly) && picture.save(&file, "JPG") && file.commit();
            result.picture = picture;
        }
        post(ticket, result);
        return read;
    });
}

bool CCoverLoader::waitForDone(int msecs)
{
    QDeadlineTimer until(msecs);
    // The pool first: what it sends on to the large lane is queued there by then.
    return m_pPool->waitForDone(int(until.remainingTime())) && m_pLargeLane->waitForDone(int(until.remainingTime()))
        && m_pPool->waitForDone(int(until.remainingTime()));
}
