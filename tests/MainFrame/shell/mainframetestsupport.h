#pragma once

// What the main-window tests share: the test's own folder as the program
// folder (Config.ini on the simulator, Version.xml, and module/Dazozid and
// module/Meetlo as small scripts that run the stub application with a record
// file of their own), a signed-in session in the process-wide records, and a
// main window made as main makes it after sign-in.

#include "appitemwnd.h"
#include "testpaths.h"
#include "cloudsimprocess.h"
#include "globalparam.h"
#include "httpclient.h"
#include "mainframe.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

namespace mfwin {

inline QString dir()
{
    return QCoreApplication::applicationDirPath();
}

// The record file of the stub application running as this process id.
inline QString recordOf(const QString &name, qint64 pid)
{
    return dir() + QStringLiteral("/rec/%1-%2.rec").arg(name).arg(pid);
}

inline QStringList recordLines(const QString &name, qint64 pid)
{
    QFile f(recordOf(name, pid));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

inline int countLines(const QStringList &lines, const QString &prefix)
{
    int n = 0;
    for (const QString &l : lines)
        n += l.startsWith(prefix) ? 1 : 0;
    return n;
}

inline void writeScript(const QString &path, const QString &name, int appId)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(QStringLiteral("#!/bin/sh\nSTUBAPP_APPID=%1 STUBAPP_RECORD=%2/rec/%3-$$.rec exec %4 \"$@\"\n")
                .arg(appId)
                .arg(dir(), name, tavloBinDir() + QStringLiteral("/module/Meetlo/Meetlo"))
                .toUtf8());
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The session signIn() below gives the launcher, issued as a sign-in would.
// A refresh retires the set it replaces: a test that signs in again after
// the launcher refreshed has the simulator start over and issue it anew.
inline bool issueSignInTokens(CloudSimProcess &sim, bool startOver = false)
{
    if (startOver && sim.post(QStringLiteral("/__admin/session"), R"({"reset":true})").status != 200)
        return false;
    return !sim.issueTokens({{"token", "tok-a"}, {"refreshToken", "ref-a"}, {"accessToken", "acc-a"},
                             {"trustAccessToken", "trust-a"}, {"userId", 3001}, {"companyId", 20001}})
                .isEmpty();
}

// Once per test program, before the REST client exists.
inline bool prepareFolder(CloudSimProcess &sim)
{
    if (!sim.start() || !issueSignInTokens(sim))
        return false;
    QDir(dir() + "/rec").removeRecursively();
    QDir().mkpath(dir() + "/rec");
    QDir().mkpath(dir() + "/dependConfig");
    QFile version(dir() + "/dependConfig/Version.xml");
    version.open(QIODevice::WriteOnly | QIODevice::Truncate);
    version.write("<version><mainframe ver=\"3.2.1.8\"/><appver app_id=\"1\" ver=\"3.2.1.8\"/>"
                  "<appver app_id=\"1003\" ver=\"1.4.0\"/><appver app_id=\"1008\" ver=\"2.0.1\"/></version>");
    version.close();
    writeScript(dir() + "/module/Dazozid/Dazozid", "host", 1);
    writeScript(dir() + "/module/Meetlo/Meetlo", "meetlo", 1003);
    const QString url = sim.httpUrl().toString();
    QFile::remove(dir() + "/Config.ini");
    {
        QSettings config(dir() + "/Config.ini", QSettings::IniFormat);
        config.setValue("Login/ServUrl", url);
        config.setValue("Login/DcLogUrl", url);
        config.setValue("Login/OpenAuthUrl", url);
        config.setValue("Login/WsUrl", sim.wsUrl().toString());
    }
    CGlobalParam::g_strCfgPath = dir() + "/Config.ini";
    return true;
}

// The session of a signed-in administrator of company 20001.
inline void signIn(int userType = 1)
{
    TokenInfo &t = CGlobalParam::g_TokenInfo;
    t.strToken = "tok-a";
    t.refreshToken = "ref-a";
    t.appKey = "appkey-a";
    t.trustAccessToken = "trust-a";
    t.companyId = 20001;
    t.userType = userType;
    t.id = 3001;
    CGlobalParam::SetAccessToken("acc-a");
    CGlobalParam::SetSecretKey("sec-a");
    UserInfo &u = CGlobalParam::g_UserInfo;
    u.id = 3001;
    u.mobile = "13800000000";
    u.userName = "演示管理员";
    u.nickName.clear();
    u.loginName = "demo";
    u.saasUserId = 77;
    u.memberType = 0;
    u.businessEntity = "华东智造科技有限公司";
    CHttpClient::getInstance()->SetTokens("tok-a", "ref-a");
}

// A frame of the push socket: its type and the record it carries.
inline QString pushFrame(int msgType, const QJsonObject &inner)
{
    const QJsonObject eps{
        {"alert", QJsonArray{QJsonObject{{"body", QString::fromUtf8(QJsonDocument(inner).toJson())}}}}};
    const QJsonObject outer{{"msgType", msgType},
                            {"body", QString::fromUtf8(QJsonDocument(QJsonObject{{"eps", eps}}).toJson())}};
    return QString::fromUtf8(QJsonDocument(outer).toJson());
}

// A pushed alarm of the company.
inline QString pushedAlarm(qint64 id, int companyId)
{
    return pushFrame(10005, {{"id", QString::number(id)}, {"alarmType", "移动侦测"}, {"deviceSerial", "F31640037"},
                             {"companyId", companyId}});
}

// Waits until the launcher's push socket is open at the simulator and the
// extra condition holds; false after 10 s.
inline bool waitForPushSocket(CloudSimProcess &sim, const std::function<bool()> &also = {})
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000) {
        if (sim.post("/__admin/launcher/push", "{}").json().value("data").toObject().value("open").toInt() > 0
            && (!also || also()))
            return true;
        QTest::qWait(50);
    }
    return false;
}

// A main window after sign-in, with the host preloaded and reported.
struct Window
{
    std::unique_ptr<MainFrame> frame;
    int restarts = 0;
    int quits = 0;

    bool open(bool waitForHost = true)
    {
        frame.reset(new MainFrame);
        frame->readLocaVerInfo();
        qApp->installNativeEventFilter(frame.get());
        frame->setRestartHook([this] { ++restarts; });
        QObject::connect(frame.get(), &MainFrame::sigSessionEnding, frame.get(), [this](int restart) {
            if (restart == 0)
                ++quits;
        });
        frame->setNoticeMs(300);
        frame->InitCtrl();
        frame->show();
        if (!waitForHost)
            return true;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 20000) {
            if (frame->startedApps().value(1).wid > 0)
                return true;
            QTest::qWait(20);
        }
        return false;
    }
    qint64 pidOf(int appId) const
    {
        QProcess *p = frame->startedApps().value(appId).process;
        return p ? p->processId() : 0;
    }
    CAppItemWnd *tile(int appId) const
    {
        for (CAppItemWnd *t : frame->appItems())
            if (t && t->getAppInfo().appId == appId)
                return t;
        return nullptr;
    }
};

} // namespace mfwin
