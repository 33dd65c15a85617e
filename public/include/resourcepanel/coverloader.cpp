#include "coverloader.h"

#include "coverimgfile.h"
#include "safeimagereader.h"
#include "threadkeeper.h"

#include <QCoreApplication>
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
{
    m_pPool->setMaxThreadCount(kThreads);
}

CCoverLoader::~CCoverLoader()
{
    // Deleted only once its work has ended (stopLoader): nothing to wait for.
    m_pPool->clear();
}

bool CCoverLoader::endWork()
{
    m_pPool->clear();
    return CThreadKeeper::waitAtEnd(m_pPool);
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

void CCoverLoader::loadFile(const QString &path, const QSize &size, QObject *receiver, Done done)
{
    const quint64 ticket = add(receiver, std::move(done));
    m_pPool->start([this, ticket, path, size] {
        Result result;
        // Read past any cache: the play engine rewrites the same file.
        if (QFileInfo::exists(path))
            result.picture = SafeImageReader::readFile(path, size);
        QMetaObject::invokeMethod(this, [this, ticket, result] { deliver(ticket, result); }, Qt::QueuedConnection);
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
    m_pPool->start([this, ticket, body, path, size] {
        Result result;
        // Decoded at the size the card shows, never whole.
        const QImage picture = SafeImageReader::read(body, size);
        if (!picture.isNull()) {
            QDir().mkpath(QFileInfo(path).path());
            QSaveFile file(path);
            // The service's capture is a JPEG: stored as it came, not encoded
            // again; any other picture as a JPEG of what was decoded.
            const bool jpeg = body.startsWith(QByteArray::fromRawData("\xff\xd8\xff", 3));
            result.stored = file.open(QIODevice::WriteOnly)
                && (jpeg ? file.write(body) == body.size() : picture.save(&file, "JPG")) && file.commit();
            result.picture = picture;
        }
        QMetaObject::invokeMethod(this, [this, ticket, result] { deliver(ticket, result); }, Qt::QueuedConnection);
    });
}

bool CCoverLoader::waitForDone(int msecs)
{
    return m_pPool->waitForDone(msecs);
}
