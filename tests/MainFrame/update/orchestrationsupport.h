#pragma once

// What the update tests with a main window share: the main-window test folder
// (tests/MainFrame/shell) with the installed versions of every demo
// application, downloads below the test's own cache folder, application-list
// replies, version replies and ".run" installers that create a program.

#include "mainframetestsupport.h"
#include "updatetestsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTimer>

#include <functional>

namespace mfup {

inline QString cacheDir()
{
    return mfwin::dir() + QStringLiteral("/cache");
}

// Before the simulator and the window: the engine's downloads go below the
// test's own folder.
inline void ownCache()
{
    QDir(cacheDir()).removeRecursively();
    qputenv("XDG_CACHE_HOME", cacheDir().toUtf8());
}

inline void writeVersions(const QByteArray &entries)
{
    QFile version(mfwin::dir() + "/dependConfig/Version.xml");
    version.open(QIODevice::WriteOnly | QIODevice::Truncate);
    version.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<version><mainframe ver=\"3.2.1.8\"/>" + entries
                  + "</version>");
}

inline bool prepare(CloudSimProcess &sim)
{
    ownCache();
    if (!mfwin::prepareFolder(sim))
        return false;
    writeVersions("<appver app_id=\"1\" ver=\"3.2.1.8\"/><appver app_id=\"1003\" ver=\"1.4.0\"/>"
                  "<appver app_id=\"1008\" ver=\"2.0.1\"/>");
    // The streaming program: a program file of its own (a copy of sleep), so
    // that its processes are found by their file.
    const QString pusher = mfwin::dir() + "/module/Brightcast/Brightcast";
    QDir().mkpath(QFileInfo(pusher).path());
    QFile::remove(pusher);
    return QFile::copy("/bin/sleep", pusher);
}

inline QJsonObject appEntry(int id, const QString &ver, const QString &url, const QString &program = QString())
{
    return QJsonObject{{"categoryId", 1},
                       {"categoryName", "A"},
                       {"appId", id},
                       {"appName", QString("应用%1").arg(id)},
                       {"supportClientType", "4"},
                       {"mainProcessName", program.isEmpty() ? QString("App%1").arg(id) : program},
                       {"ver", ver},
                       {"appBrief", "brief"},
                       {"downLoadUrl", url}};
}

inline QByteArray appList(const QJsonArray &entries)
{
    const QJsonObject reply{{"code", "200"},
                            {"msg", "ok"},
                            {"data", QJsonArray{QJsonObject{{"categoryId", 1}, {"categoryName", "A"},
                                                            {"appDataList", entries}}}}};
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

inline QJsonObject verEntry(int appId, const QString &ver, const QString &url, int full, int forced, int kb)
{
    return QJsonObject{{"ver", ver},       {"packageUrl", url},  {"updateContent", "notes " + ver},
                       {"isForceUpdate", forced}, {"fileSize", kb}, {"isFullPackage", full},
                       {"appId", appId}};
}

inline QByteArray verReply(const QJsonArray &entries)
{
    return QJsonDocument(QJsonObject{{"code", "200"}, {"msg", "ok"}, {"data", entries}}).toJson(QJsonDocument::Compact);
}

// An installer that creates the program at path (after delayMs), as a full
// package of that application would.
inline QByteArray installer(const QString &path, int delayMs = 0)
{
    return QStringLiteral("#!/bin/sh\nsleep %1\nmkdir -p '%2'\nprintf '#!/bin/sh\\nsleep 600\\n' > '%3'\nchmod +x '%3'\n")
        .arg(delayMs / 1000.0)
        .arg(QFileInfo(path).path(), path)
        .toUtf8();
}

inline bool putPackage(CloudSimProcess &sim, const QString &name, const QByteArray &bytes, const QString &knobs = {})
{
    const auto r = sim.post("/__admin/packages?name=" + name + knobs, bytes, 10000, "application/octet-stream");
    return r.status == 200;
}

inline int packageRequests(CloudSimProcess &sim, const QString &name)
{
    return sim.get("/__admin/packages?name=" + name).json().value("data").toObject().value("requests").toInt();
}

// Clicks the named button of the next modal dialog that has one (polling);
// seen, when given, gets the dialog first.
inline void answerModal(const QString &button, bool *done = nullptr,
                        std::function<void(QWidget *)> seen = std::function<void(QWidget *)>())
{
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, button, done, seen] {
        QWidget *modal = QApplication::activeModalWidget();
        QPushButton *b = modal ? modal->findChild<QPushButton *>(button) : nullptr;
        if (!b || !b->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        if (done)
            *done = true;
        if (seen)
            seen(modal);
        QTest::mouseClick(b, Qt::LeftButton);
    });
    poll->start(50);
}

} // namespace mfup
