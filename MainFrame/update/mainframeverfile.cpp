// MainFrame: the installed versions in "dependConfig/Version.xml" (the
// launcher's "mainframe@ver", one "appver@app_id@ver" per application).

#include "mainframe.h"

#include "lstverinfofile.h"
#include "shelllog.h"
#include "versionfilelock.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QEventLoop>
#include <QFile>
#include <QThreadPool>
#include <QXmlStreamReader>

#include <memory>

void MainFrame::readLocaVerInfo()
{
    m_strAppDir = QCoreApplication::applicationDirPath();
    const QString dir = m_strAppDir + QStringLiteral("/dependConfig");
    if (!QDir(dir).exists())
        return;
    QFile file(dir + QStringLiteral("/Version.xml"));
    if (!file.exists() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes a = xml.attributes();
        if (xml.name() == QLatin1String("mainframe")) {
            m_strCurMainFrmVer = a.value(QLatin1String("ver")).toString();
        } else if (xml.name() == QLatin1String("appver")) {
            bool ok = false;
            int id = a.value(QLatin1String("app_id")).toInt(&ok);
            if (!ok)
                id = -1;
            if (a.hasAttribute(QLatin1String("ver")) && id > 0)
                m_mapAppIdLocVer.insert(id, a.value(QLatin1String("ver")).toString());
        }
    }
    if (xml.hasError())
        MF_LOG(3, "MainFrame::readLocaVerInfo", "version.xml parse Error:%s Row num:%d Col num:%d byte diff:%d",
               local(xml.errorString()).constData(), int(xml.lineNumber()), int(xml.columnNumber()),
               int(xml.characterOffset()));
    file.close();
}

namespace {

enum class VerWrite { Busy, NoFile, Damaged, NotWritten, Written };

// Runs off the GUI thread: waiting for the lock may take as long as an install's swap.
VerWrite writeVersion(const QString &appDir, const QString &path, int nAppId, const QString &strLastVer, bool known)
{
    // An install of the engine may be swapping the file in: wait for it, and
    // keep it from starting until this change is written.
    CVersionFileLock lock(appDir);
    if (!lock.isHeld())
        return VerWrite::Busy;
    QFile in(path);
    // Read-only: the file is never created here.
    if (!in.exists() || !in.open(QIODevice::ReadOnly | QIODevice::Text))
        return VerWrite::NoFile;
    QDomDocument doc;
    if (!doc.setContent(&in))
        return VerWrite::Damaged;
    in.close();

    QDomElement root = doc.documentElement();
    if (known) {
        for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
            bool ok = false;
            if (e.tagName() == QLatin1String("appver")
                && e.attribute(QStringLiteral("app_id")).toInt(&ok) == nAppId && ok) {
                e.setAttribute(QStringLiteral("ver"), strLastVer);
                break;
            }
        }
    } else {
        QDomElement app = doc.createElement(QStringLiteral("appver"));
        app.setAttribute(QStringLiteral("app_id"), nAppId);
        app.setAttribute(QStringLiteral("ver"), strLastVer);
        root.appendChild(app);
    }
    // Whole or not at all: a crash in the middle leaves the old file.
    return CLstVerInfoFile::saveXml(doc, path) ? VerWrite::Written : VerWrite::NotWritten;
}

// What the writer and the waiting GUI thread share; the loop only on the GUI thread.
struct VerWriteJob
{
    QAtomicInt done;
    VerWrite result = VerWrite::Busy;
    QEventLoop *loop = nullptr;
};

} // namespace

bool MainFrame::chgVerXmlFile(int nAppId, QString strLastVer)
{
    // Id 0 is the launcher, whose version only the engine writes.
    if (nAppId <= 0)
        return false;
    m_strAppDir = QCoreApplication::applicationDirPath();
    const QString path = m_strAppDir + QStringLiteral("/dependConfig/Version.xml");
    const QString appDir = m_strAppDir;
    const bool known = m_mapAppIdLocVer.contains(nAppId);
    auto job = std::make_shared<VerWriteJob>();
    QThreadPool::globalInstance()->start([job, appDir, path, nAppId, strLastVer, known] {
        job->result = writeVersion(appDir, path, nAppId, strLastVer, known);
        job->done.storeRelease(1);
        QMetaObject::invokeMethod(qApp, [job] {
            if (job->loop)
                job->loop->quit();
        }, Qt::QueuedConnection);
    });
    // The window keeps answering while an install holds the file.
    if (!job->done.loadAcquire()) {
        QEventLoop loop;
        job->loop = &loop;
        if (!job->done.loadAcquire())
            loop.exec();
        job->loop = nullptr;
    }
    if (!job->done.loadAcquire()) {
        // The application is quitting: the write finishes on its own.
        MF_LOG(4, "MainFrame::chgVerXmlFile", "left before Version.xml was written:%s", local(path).constData());
        return false;
    }
    switch (job->result) {
    case VerWrite::Busy:
        MF_LOG(5, "MainFrame::chgVerXmlFile", "Version.xml busy:%s", local(path).constData());
        return false;
    case VerWrite::NoFile:
        MF_LOG(5, "MainFrame::chgVerXmlFile", "fail open Version.xml:%s", local(path).constData());
        return false;
    case VerWrite::Damaged:
        MF_LOG(5, "MainFrame::chgVerXmlFile", "fail setContent Version.xml:%s", local(path).constData());
        return false;
    case VerWrite::NotWritten:
        m_mapAppIdLocVer.insert(nAppId, strLastVer);
        MF_LOG(5, "MainFrame::chgVerXmlFile", "fail write open Version.xml:%s", local(path).constData());
        return false;
    case VerWrite::Written:
        break;
    }
    m_mapAppIdLocVer.insert(nAppId, strLastVer);
    MF_LOG(2, "MainFrame::chgVerXmlFile", "change version xml");
    return true;
}
