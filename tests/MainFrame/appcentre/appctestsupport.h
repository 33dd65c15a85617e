#pragma once

// What the application-centre tests share: the test's own folder as the
// program folder with a Config.ini on the simulator, a signed-in session of
// company 20001 in the process-wide records, the member's four companies and
// three banners of the simulator's application-centre data, and the folder
// for screenshots.

#include "cloudsimprocess.h"
#include "testpaths.h"
#include "globalparam.h"
#include "httpclient.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSettings>
#include <QTest>
#include <QWidget>

namespace appc {

inline QString artifactsDir()
{
    return tavloTestDir() + QStringLiteral("/artifacts");
}

inline bool saveShot(QWidget *w, const QString &name)
{
    QDir().mkpath(artifactsDir());
    return w->grab().save(artifactsDir() + QLatin1Char('/') + name);
}

// Once per test program, before the REST client exists.
inline bool prepareFolder(CloudSimProcess &sim)
{
    // The session signIn() below gives the launcher, issued as a sign-in would.
    if (!sim.start()
        || sim.issueTokens({{"token", "tok-a"}, {"refreshToken", "ref-a"}, {"accessToken", "acc-a"},
                            {"trustAccessToken", "trust-a"}, {"userId", 3001}, {"companyId", 20001}})
               .isEmpty())
        return false;
    const QString dir = QCoreApplication::applicationDirPath();
    const QString url = sim.httpUrl().toString();
    QFile::remove(dir + "/Config.ini");
    {
        QSettings config(dir + "/Config.ini", QSettings::IniFormat);
        config.setValue("Login/ServUrl", url);
        config.setValue("Login/DcLogUrl", url);
        config.setValue("Login/OpenAuthUrl", url);
        config.setValue("Login/WsUrl", sim.wsUrl().toString());
    }
    CGlobalParam::g_strCfgPath = dir + "/Config.ini";
    return true;
}

inline void signIn()
{
    TokenInfo &t = CGlobalParam::g_TokenInfo;
    t.strToken = "tok-a";
    t.refreshToken = "ref-a";
    t.appKey = "appkey-20001";
    t.companyId = 20001;
    t.userType = 1;
    t.id = 3001;
    CGlobalParam::SetAccessToken("acc-a");
    CGlobalParam::SetSecretKey("SimKey20001abcde");
    CGlobalParam::g_UserInfo.businessEntity = "华东智造科技有限公司";
    CHttpClient::getInstance()->SetTokens("tok-a", "ref-a");
}

// The application-centre data of the simulator: {"companies": [...], "banners": [...]}.
inline QJsonObject appCentreData()
{
    QFile f(tavloSourceDir() + QStringLiteral("/tools/cloudsim/data/appcentre.json"));
    f.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(f.readAll()).object();
}

// Replaces the member's companies (or banners) on the simulator.
inline bool setLauncherData(CloudSimProcess &sim, const QJsonObject &command)
{
    return sim.post("/__admin/launcher", QJsonDocument(command).toJson()).status == 200;
}

} // namespace appc
