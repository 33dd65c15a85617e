#include "coverloader.h"

#include "coverimgfile.h"
#include "decodegroup.h"
#include "pictureservice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <atomic>

namespace {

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

CCoverLoader::CCoverLoader() = default;

// Deleted only once the service's work has ended (stopLoader): nothing to wait for.
CCoverLoader::~CCoverLoader() = default;

bool CCoverLoader::endWork()
{
    return PictureService::EndWork();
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
    // Work dropped before it ran answers its ticket with nothing, so that it is let go of.
    auto unanswered = std::make_shared<std::atomic<bool>>(true);
    std::shared_ptr<void> letGo(nullptr, [this, ticket, unanswered](void *) {
        if (*unanswered)
            post(ticket, Result());
    });
    PictureService::Run(std::move(group), [letGo, unanswered, work = std::move(work)](const SafeImageReader::Terms &terms) {
        const SafeImageReader::Result read = work(terms);
        if (read != SafeImageReader::Outgrown)
            *unanswered = false;
        return read;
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
    PictureService::Prepare(DecodeGroup::Of(receiver), [this, ticket, path] {
        Result result;
        result.holdsPicture = CCoverImgFile::holdsPicture(path);
        post(ticket, result);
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
    return PictureService::WaitForDone(msecs);
}
