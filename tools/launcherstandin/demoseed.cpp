// demoseed: prepares the demo account of scripts/run on a first run. It gives
// the account's first custom screen (written through the live view's screen
// store, into <home>/QvTavloClient/ScreenInfo.xml) a 3x3 layout with the
// first nine online, unencrypted cameras of the simulator's data file, so the
// live view opens playing them. An existing ScreenInfo.xml is left alone.
//
//   demoseed --data FILE --phone PHONE --company ID

#include "screencfgmgr.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption dataOption(QStringLiteral("data"), QStringLiteral("The simulator's data file."),
                                        QStringLiteral("FILE"));
    const QCommandLineOption phoneOption(QStringLiteral("phone"), QStringLiteral("The account."),
                                         QStringLiteral("PHONE"));
    const QCommandLineOption companyOption(QStringLiteral("company"), QStringLiteral("The company id."),
                                           QStringLiteral("ID"));
    parser.addOptions({dataOption, phoneOption, companyOption});
    parser.process(app);

    ScreenCfgMgr* store = ScreenCfgMgr::Instance();
    if (QFile::exists(store->screenFile())) {
        std::printf("demoseed: %s is there already\n", qPrintable(store->screenFile()));
        return 0;
    }
    QFile data(parser.value(dataOption));
    if (!data.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "demoseed: cannot read %s\n", qPrintable(data.fileName()));
        return 1;
    }
    QVector<WND_PLAY_INFO> windows;
    for (const QJsonValue& v : QJsonDocument::fromJson(data.readAll()).object().value("cameras").toArray()) {
        const QJsonObject camera = v.toObject();
        if (camera.value("status").toInt() != 1 || camera.value("isEncrypt").toInt() != 0)
            continue;
        WND_PLAY_INFO window;
        window.wndIndex = windows.size();
        window.chanId = camera.value("id").toInt();
        window.playOrgGrp = 1;
        windows.append(window);
        if (windows.size() == 9)
            break;
    }

    QDir().mkpath(QFileInfo(store->screenFile()).path());
    SCREEN_USER_KEY key;
    key.userName = parser.value(phoneOption);
    key.companyId = parser.value(companyOption).toInt();
    store->InitUserCfg(key);
    QVector<SCREEN_INFO> screens;
    if (store->GetUserScreenList(key, screens) != 0 || screens.isEmpty()) {
        std::fprintf(stderr, "demoseed: the account has no first screen\n");
        return 1;
    }
    SCREEN_INFO first = screens.first();
    first.layout = QStringLiteral("3x3");
    first.m_vecWndPlayInfo = windows;
    if (store->SetCustomScreenCfg(first.uniqueId, first) != 0 || store->SaveCfg() != 0) {
        std::fprintf(stderr, "demoseed: cannot write %s\n", qPrintable(store->screenFile()));
        return 1;
    }
    std::printf("demoseed: %d cameras on the first screen in %s\n", windows.size(), qPrintable(store->screenFile()));
    return 0;
}
