/*
 * Keeps the downloads that wait to be installed as XML entries, by reading the whole file,
 * changing it in memory and writing it back. saveTask gets the target from filePathFor, loads what
 * is there or starts a new document, drops the application's old entry, appends one built by
 * newEntry and hands the result to saveXml. Nothing is kept between calls: the file is the only
 * record, so overlapping saves could lose an entry.
 */
#include "lstverinfofile.h"

#include "pilotlog.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

namespace {

// A file this small holds at most the declaration: it counts as empty.
const qint64 kEmptyFileSize = 39;

// The element belongs to doc but hangs nowhere until the caller appends it. Versions come out in
// ascending order because QMap iterates by key; an empty map gives an entry without children.
QDomElement newEntry(QDomDocument &doc, const taskInfo &task, const QMap<int, QString> &files, int nVerType)
{
    QDomElement entry = doc.createElement(QStringLiteral("main_exe_path"));
    entry.setAttribute(QStringLiteral("app_id"), task.nAppId);
    entry.setAttribute(QStringLiteral("path"), task.strMainExeDir);
    entry.setAttribute(QStringLiteral("task_type"), task.nTaskType);
    for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
        QDomElement ver = doc.createElement(QStringLiteral("update_ver_info"));
        ver.setAttribute(QStringLiteral("verintvalue"), it.key());
        ver.setAttribute(QStringLiteral("vertype"), nVerType);
        ver.setAttribute(QStringLiteral("verpath"), it.value());
        entry.appendChild(ver);
    }
    return entry;
}

} // namespace

QString CLstVerInfoFile::filePathFor(const taskInfo &tTskInfo)
{
    if (tTskInfo.nTaskType != 1 && tTskInfo.nTaskType != 2)
        return QString();
    // A trailing slash leaves no file name, so /opt/a/ is refused here while /opt/a/run passes.
    if (!QDir::isAbsolutePath(tTskInfo.strMainExeDir) || QFileInfo(tTskInfo.strMainExeDir).fileName().isEmpty())
        return QString();
    QString base = QFileInfo(tTskInfo.strMainExeDir).path();
    // A type 2 program lies two folders deeper: /opt/a/sub/x/run gives /opt/a/sub/x/../.., which
    // cleanPath folds to /opt/a, the same base a type 1 program at /opt/a/run gets.
    if (tTskInfo.nTaskType == 2)
        base += QStringLiteral("/../..");
    const QString name = tTskInfo.nTaskType == 1 ? QStringLiteral("MainFrameLstVerInfo.xml")
                                                 : QStringLiteral("SubAppLstVerInfo.xml");
    return QDir::cleanPath(base + QStringLiteral("/dependConfig/") + name);
}

bool CLstVerInfoFile::saveTask(const taskInfo &tTskInfo, const QMap<int, QString> &mapVerFile, int nVerType)
{
    const QString path = filePathFor(tTskInfo);
    if (path.isEmpty())
        return false;
    QDir().mkpath(QFileInfo(path).path());

    QDomDocument doc;
    QFileInfo info(path);
    bool fresh = true;
    if (info.exists() && info.size() > kEmptyFileSize) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            PP_LOG(5, "CLstVerInfoFile::saveTask", "fail open SubAppLstVerInfo.xml:%s to write", local(path).constData());
            return false;
        }
        QString error;
        int line = 0;
        int col = 0;
        if (doc.setContent(&file, &error, &line, &col)) {
            fresh = false;
        } else {
            PP_LOG(5, "CLstVerInfoFile::saveTask", "fail setContent SubAppLstVerInfo.xml:%s to write, error:%s, line:%d, col:%d",
                   local(path).constData(), local(error).constData(), line, col);
            // Kept for a look; the saved downloads start again from this one.
            file.close();
            const QString bad = path + QStringLiteral(".bad");
            // QFile::rename does not overwrite, so an earlier .bad file has to go first or the
            // rename would fail.
            QFile::remove(bad);
            if (!QFile::rename(path, bad))
                return false;
            doc = QDomDocument();
        }
    }
    if (fresh) {
        doc.appendChild(
            doc.createProcessingInstruction(QStringLiteral("xml"), QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")));
    }

    QDomElement root = doc.documentElement();
    if (root.isNull()) {
        root = doc.createElement(QStringLiteral("next_update"));
        root.appendChild(newEntry(doc, tTskInfo, mapVerFile, nVerType));
        doc.appendChild(root);
    } else {
        if (root.tagName() == QLatin1String("next_update")) {
            for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
                bool ok = false;
                // toInt gives 0 for text that is no number; without the ok test such an entry
                // would match application 0.
                if (e.tagName() == QLatin1String("main_exe_path") && e.hasAttribute(QStringLiteral("app_id"))
                    && e.attribute(QStringLiteral("app_id")).toInt(&ok) == tTskInfo.nAppId && ok) {
                    // The loop must end after this: once removed, e no longer leads to a next
                    // sibling.
                    root.removeChild(e);
                    break;
                }
            }
        }
        root.appendChild(newEntry(doc, tTskInfo, mapVerFile, nVerType));
    }

    if (!saveXml(doc, path)) {
        PP_LOG(5, "CLstVerInfoFile::saveTask", "fail write open SubAppLstVerInfo.xml:%s to write", local(path).constData());
        return false;
    }
    return true;
}

bool CLstVerInfoFile::saveXml(const QDomDocument &doc, const QString &path)
{
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QTextStream stream(&out);
    stream.setCodec("utf-8");
    doc.save(stream, 4, QDomNode::EncodingFromTextStream);
    // The stream buffers its text; unflushed, the end of the document could be missing from what
    // commit renames into place.
    stream.flush();
    return out.commit();
}
