// The shared library LiveWall as its host uses it: this program links the
// library alone (none of the parts inside it), so it reaches the live view
// through the library's exports only, and nothing but CLiveWall is exported.

#include "livewall.h"
#include "livewalltestsupport.h"

#include <QAbstractButton>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <dlfcn.h>

using namespace LiveWallTest;

class TestLiveWallLib : public QObject
{
    Q_OBJECT

private slots:
    void onlyTheLiveViewIsExported();
    void hostDrivesTheLiveView();
};

void TestLiveWallLib::onlyTheLiveViewIsExported()
{
    void* library = dlopen("libLiveWall.so", RTLD_NOW | RTLD_NOLOAD);
    QVERIFY2(library, dlerror());
    QVERIFY(dlsym(library, "_ZN9CLiveWall16staticMetaObjectE"));
    QVERIFY(dlsym(library, "_ZN9CLiveWallC1ERK7QStringP7QWidgetb"));
    QVERIFY(dlsym(library, "_ZN9CLiveWall15UpdateSplitDataERK7QString"));
    // The play window, the REST client and the screen store stay inside.
    QVERIFY(!dlsym(library, "_ZN13CChildWndPlay9StartPlayEb"));
    QVERIFY(!dlsym(library, "_ZN11CHttpClient11getInstanceEv"));
    QVERIFY(!dlsym(library, "_ZN12ScreenCfgMgr8InstanceEv"));
    dlclose(library);
}

void TestLiveWallLib::hostDrivesTheLiveView()
{
    OwnHome home;
    HostWindow host;
    QVERIFY(host.registered());
    QTemporaryDir dir;
    auto* live = new CLiveWall(host.cmdItem() + QStringLiteral(";CfgPath:%1/global_cfg.cfg;Phone:13900000000;CompanyId:5")
                                                    .arg(dir.path()),
                               &host, true);
    host.resize(1280, 800);
    live->resize(1280, 800);
    host.show();
    QVERIFY(live->IsEmbedded());
    QCOMPARE(live->CurrentLayout(), QStringLiteral("2x2"));
    live->UpdateSplitData(QStringLiteral("1+7"));
    QCOMPARE(live->findChild<QAbstractButton*>(QStringLiteral("splitwindow_btn"))->text(), QStringLiteral("1+7"));
    QCOMPARE(live->GetCurWndNum(), 0);

    QSignalSpy shown(live, &CLiveWall::ShowWndSignal);
    QSignalSpy hidden(live, &CLiveWall::HideWndSignal);
    live->SetPlayWndVolumeOpen(false);
    live->SetPlayWndVolumeOpen(true);
    QCOMPARE(hidden.size(), 1);
    QCOMPARE(shown.size(), 1);

    QSignalSpy full(live, &CLiveWall::sig_FullScreen);
    live->setFullWinFlagInitFun();
    live->findChild<QAbstractButton*>(QStringLiteral("fullsrreenbtn"))->click();
    QCOMPARE(full.size(), 1);
    QCOMPARE(full.at(0), (QList<QVariant>{true, 1}));
    live->OnEscBtnPressed();
    QVERIFY(!live->IsFullScreen());

    // Saving before the host closes writes the custom screens.
    live->SavePlayingChannel(false);
    live->SaveCustonScreenInfo();
    QVERIFY(QFile::exists(home.stateDir() + QStringLiteral("ScreenInfo.xml")));
    delete live;
}

QTEST_MAIN(TestLiveWallLib)
#include "tst_livewalllib.moc"
