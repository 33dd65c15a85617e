// The LAN module's start-up and shutdown: construction string, device SDK,
// discovery session and its events on the GUI thread, token updates.
#include "cloudsimprocess.h"
#include "localdevmanager.h"
#include "xlogr.h"

#include <QTest>

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QTableWidget>
#include <QTemporaryDir>

// One simulator process serves all the tests, and the modules built in them are judged from
// outside: by their call log, their getters and the text of the log file. Much of a module's
// start-up and shutdown goes on after its constructor or destructor has returned, so such results
// are polled with the QTRY macros, which keep the event loop running. Qt Test runs the slots in
// the order of declaration, and the log file and the token values outlast a single module, so
// tests that count log lines take a count first and compare with it.
class TestLanModule : public QObject
{
    Q_OBJECT

    QTemporaryDir m_logDir;
    QScopedPointer<CloudSimProcess> m_sim;

    // Flushes first, so that lines just written are in the file, then reads the whole file from
    // its start. The text therefore includes what earlier tests logged. A file that cannot be
    // opened gives an empty array, which fails a contains() check but would pass a check that
    // something is absent.
    QByteArray logText()
    {
        xlogr_Flush();
        QFile file(QString::fromLocal8Bit(xlogr_CurrentFile()));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        // The log directory is set before the simulator and the first module start, so their tests
        // read a log in a temporary directory that goes with this object.
        xlogr_SetLogDir(m_logDir.path().toLocal8Bit().constData());
        m_sim.reset(new CloudSimProcess);
        QVERIFY2(m_sim->start(), qPrintable(m_sim->errorString()));
        const QString targets = m_sim->get("/__admin/lan").json()["data"].toObject()["targets"].toString();
        // The targets come from the running simulator, so it has to be up first, and both
        // variables are set before a test builds a module.
        qputenv("NDQP_TARGETS", targets.toLatin1());
        qputenv("NDQP_INTERVAL_MS", "500");
    }

    // The first module of the process opens session 0; online and offline
    // events reach the GUI thread, the others do not.
    void discoveryEventsReachTheModule()
    {
        // Has to stay the first test that builds a module: the session id 0 expected below is that
        // of the first session in the process.
        CLocalDevManager module("ParentWnd:0;Token:t");
        QTRY_COMPARE(module.SessionId(), 0);
        // The first argument tells the events apart: 0 is logged for a device that is found, 1 for
        // the one that leaves.
        QTRY_VERIFY_WITH_TIMEOUT(module.CallLog().contains("LocalDevUpdate(0,F31640037)"), 15000);
        QVERIFY(m_sim->post("/__admin/lan/leave", R"({"serial":"F31640074"})").status == 200);
        QTRY_VERIFY_WITH_TIMEOUT(module.CallLog().contains("LocalDevUpdate(1,F31640074)"), 15000);
        // Puts the device back, so that later tests find the simulated network as it was.
        QVERIFY(m_sim->post("/__admin/lan/arrive", R"({"serial":"F31640074"})").status == 200);
        // Codes 2 and 3 are handed straight to the handler. An absent call cannot be polled for,
        // so the short wait runs the event loop and gives a queued call the time to show up in the
        // log.
        module.DeviceDiscoverHandler(2, "F31640037");
        module.DeviceDiscoverHandler(3, QString());
        QTest::qWait(50);
        for (const QString& call : module.CallLog())
            QVERIFY2(!call.startsWith("LocalDevUpdate(2") && !call.startsWith("LocalDevUpdate(3"), qPrintable(call));
        QVERIFY(logText().contains("DDiscover_CreateSessionDso success"));
    }

    void shutdownClosesTheSession()
    {
        {
            CLocalDevManager module;
            // Without this wait the module could be destroyed before it has a session, and the
            // block would not test the closing of an open one.
            QTRY_VERIFY(module.SessionId() >= 0);
        }
        const QByteArray log = logText();
        // Earlier modules left the same lines in the log, so the last start marker is taken and
        // both success lines are searched from there on. A missing line gives -1, which is not
        // above start.
        const int start = log.lastIndexOf("UnInitDiscoverSDK Start");
        QVERIFY(start >= 0);
        QVERIFY(log.indexOf("UnInitDiscoverSDK Success", start) > start);
        QVERIFY(log.indexOf("UnInitNetSdk Success", start) > start);
        // Destroyed while its start may still run: nothing waits for it, and
        // the session it opened is closed once it is done.
        const int closed = logText().count("UnInitDiscoverSDK Start");
        const int unloaded = logText().count("UnInitNetSdk Success");
        for (int i = 0; i < 5; ++i)
            delete new CLocalDevManager;
        // Five modules must add exactly five closings and five unloadings to the counts taken
        // before. Both are polled because delete returns before the work is done.
        QTRY_COMPARE_WITH_TIMEOUT(logText().count("UnInitDiscoverSDK Start"), closed + 5, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(logText().count("UnInitNetSdk Success"), unloaded + 5, 15000);
        QCOMPARE(logText().count("UnInitDiscoverSDK Error"), 0);
    }

    void constructionString_data()
    {
        QTest::addColumn<QString>("cmdLine");
        QTest::addColumn<qulonglong>("parentWnd");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("serverUrl");
        QTest::addColumn<QString>("aesKey");
        QTest::addColumn<QString>("accessToken");
        QTest::newRow("empty token ends the parsing")
            << "ParentWnd:530;Token:;ServerUrl:http://127.0.0.1:9" << 530ull << "base-t" << "http://base" << "base-k"
            << "base-a";
        QTest::newRow("first colon only")
            << "ServerUrl:http://127.0.0.1:8080/api;Token:t1" << 0ull << "t1" << "http://127.0.0.1:8080/api"
            << "base-k" << "base-a";
        // Unlike Token and Appkey, an empty DcLogUrl does not stop the parsing: t2 and a2 after it
        // are still taken.
        QTest::newRow("empty DcLogUrl is skipped") << "DcLogUrl:;Token:t2;AccessToken:a2" << 0ull << "t2"
                                                   << "http://base" << "base-k" << "a2";
        // Items with an unknown key or without a colon are passed over, and t3 and k3 behind them
        // still arrive.
        QTest::newRow("unknown keys and bare items") << "Foo:bar;noColon;token:x;Token:t3;AesKey:k3" << 0ull << "t3"
                                                     << "http://base" << "k3" << "base-a";
        QTest::newRow("empty Appkey ends it too") << "Appkey:;AccessToken:a4" << 0ull << "base-t" << "http://base"
                                                  << "base-k" << "base-a";
        QTest::newRow("nothing") << "" << 0ull << "base-t" << "http://base" << "base-k" << "base-a";
    }

    void constructionString()
    {
        QFETCH(QString, cmdLine);
        QFETCH(qulonglong, parentWnd);
        QFETCH(QString, token);
        QFETCH(QString, serverUrl);
        QFETCH(QString, aesKey);
        QFETCH(QString, accessToken);
        {
            // This module is gone before the tested one is built, so the values that show through
            // are kept outside the object. Setting all four anew for each row keeps the rows
            // independent of each other.
            CLocalDevManager base("Token:base-t;ServerUrl:http://base;AccessToken:base-a;AesKey:base-k");
        }
        CLocalDevManager module(cmdLine);
        QCOMPARE(qulonglong(module.GetParentWnd()), parentWnd);
        QCOMPARE(module.Token(), token);
        QCOMPARE(module.ServerUrl(), serverUrl);
        QCOMPARE(module.AesKey(), aesKey);
        QCOMPARE(module.AccessToken(), accessToken);
    }

    void tokensNeverLogged()
    {
        CLocalDevManager module("Token:t0");
        // The constructor may log too, so the count is taken after it; the first update must leave
        // it unchanged and the second raise it by exactly one.
        const int before = logText().count("strToken:");
        module.updateToken("", "", "", "");
        QCOMPARE(logText().count("strToken:"), before);
        QCOMPARE(module.Token(), QString("t0"));
        module.updateToken("tok-SECRET-1", "", "acc-SECRET-2", "");
        QCOMPARE(module.Token(), QString("tok-SECRET-1"));
        QCOMPARE(module.AccessToken(), QString("acc-SECRET-2"));
        const QByteArray log = logText();
        QCOMPARE(log.count("strToken:"), before + 1);
        // Both new values carry the same marker word, so one search of the whole log covers the
        // token and the access token.
        QVERIFY(!log.contains("SECRET"));
    }

    // The chooser's drop-down is a window of its own: opened from the head,
    // it goes with each hide path (also a hide that the host does not call
    // for), and it sits beside the chooser box wherever the module moves.
    void orgDropDownHidesAndMoves_data()
    {
        // The value selects the branch in the test. A value without a branch of its own ends in
        // the last else, which calls slot_hideAllSubOrgWgt, so a new row needs a new branch.
        QTest::addColumn<QString>("path");
        QTest::newRow("host's hide") << "HideOrgWndFunc";
        QTest::newRow("module hidden") << "ModuleHideFunc";
        QTest::newRow("hide slot") << "slot_hideAllSubOrgWgt";
        QTest::newRow("press on the module") << "press";
        QTest::newRow("press on a grid cell") << "cell";
        QTest::newRow("press in the search box") << "search";
        QTest::newRow("host moved") << "move";
        // Hidden without the host's call: the widget itself, or the window it sits in.
        QTest::newRow("module widget hidden") << "hide";
        QTest::newRow("host window hidden") << "hideHost";
    }

    void orgDropDownHidesAndMoves()
    {
        QFETCH(QString, path);
        QWidget host;
        host.resize(1000, 760);
        // The module is a child of host and is deleted with it at the end of the test.
        auto* module = new CLocalDevManager(QString(), &host);
        module->setGeometry(20, 30, 953, 704);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QWidget* dropDown = module->OrgDropDown();
        QVERIFY(dropDown && dropDown->isWindow());
        auto* head = module->findChild<QWidget*>("leftTitleWidget");
        // The head is not enabled at once, and a disabled widget ignores mouse clicks, so the
        // click has to wait for it.
        QTRY_VERIFY_WITH_TIMEOUT(head->isEnabled(), 5000);
        QTest::mouseClick(head->findChild<QCheckBox*>("expChkBx"), Qt::LeftButton);
        QTRY_VERIFY(dropDown->isVisible());
        auto* frame = module->findChild<QWidget*>("leftTitleFrame");
        // Works out the expected corner from the current geometry at each call, so it also holds
        // after a move. The result is in screen coordinates because the drop-down is a window and
        // not a child placed inside the module.
        auto beside = [module, frame] {
            return module->mapToGlobal(QPoint(frame->x() + frame->width() + 52, frame->height() + 6));
        };
        QCOMPARE(dropDown->pos(), beside());

        if (path == "press") {
            QTest::mousePress(module, Qt::LeftButton, {}, QPoint(900, 690));
        } else if (path == "cell") {
            // Emits the table's signal by name, so no real cell has to be hit. The call returns
            // false if the table is missing or has no such signal.
            QVERIFY(QMetaObject::invokeMethod(module->findChild<QTableWidget*>("tableWidget"), "cellPressed",
                                              Q_ARG(int, 1), Q_ARG(int, 2)));
        } else if (path == "search") {
            QTest::mousePress(module->findChild<QLineEdit*>("searchline_edit"), Qt::LeftButton);
        } else if (path == "move") {
            const QPoint before = dropDown->pos();
            host.move(host.pos() + QPoint(40, 25));
            // A window system may carry out the move later. WndMoveFunc is called once the
            // module's screen position has really changed, or it would place the drop-down at the
            // old spot.
            QTRY_VERIFY(beside() != before);
            module->WndMoveFunc();
            QCOMPARE(dropDown->pos(), beside());
            QVERIFY(dropDown->isVisible());
            // Moving must leave the drop-down open, so this path returns before the common check
            // that it is hidden.
            return;
        } else if (path == "hide") {
            module->hide();
        } else if (path == "hideHost") {
            host.hide();
        } else if (path == "HideOrgWndFunc") {
            module->HideOrgWndFunc();
        } else if (path == "ModuleHideFunc") {
            module->ModuleHideFunc();
        } else {
            module->slot_hideAllSubOrgWgt();
        }
        // Checked without polling: each hide path has to take effect before its call returns.
        QVERIFY(!dropDown->isVisible());
    }

    void toastHidesWithTheModuleOnly()
    {
        QWidget host;
        host.resize(800, 600);
        CLocalDevManager* module = new CLocalDevManager(QString(), &host);
        host.show();
        module->showToastWnd("该设备不支持远程设置");
        QVERIFY(module->IsToastShown());
        // Minimizing leaves the toast up; hiding the module takes it down at once.
        module->ModuleMiniFunc();
        QVERIFY(module->IsToastShown());
        module->ModuleHideFunc();
        QVERIFY(!module->IsToastShown());
        module->showToastWnd("x");
        // Nothing hides the second toast from here: it has to go by itself within 6 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!module->IsToastShown(), 6000);
    }
};

QTEST_MAIN(TestLanModule)
#include "tst_lan_module.moc"
