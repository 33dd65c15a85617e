// The module's construction string, its session and the host's operations
// that need no playing pane: the table of items, the deferred close, the
// download folder reaching the dialog, token relay both ways, no secret in
// the log, hide and show, the playing map and the settings message.

#include "calendarwnd.h"
#include "clddownwnd.h"
#include "httpclient.h"
#include "moduleglobals.h"
#include "orgcamwnd.h"
#include "recallglobals.h"
#include "recallview.h"
#include "windowmessages.h"
#include "winmsg.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <xlogr.h>

namespace {

// Records the messages that reach one window of this process.
class MessageLog : public QAbstractNativeEventFilter
{
public:
    explicit MessageLog(HWND hwnd)
        : m_hwnd(hwnd)
    {
    }
    // The event dispatcher calls this for native messages before Qt handles them. Messages for
    // other windows pass on with false; one for the watched window is copied and then consumed,
    // because true ends its processing.
    bool nativeEventFilter(const QByteArray& type, void* message, long* result) override
    {
        // Qt names the payload's type in this byte array, and the cast to MSG below holds only for
        // this one.
        if (type != "windows_generic_MSG")
            return false;
        const MSG* msg = static_cast<MSG*>(message);
        if (msg->hwnd != m_hwnd)
            return false;
        // Stored as message number, wParam, lParam, the order in which
        // switchToSettingsFromFullScreen compares them.
        messages << QList<qint64>{qint64(msg->message), qint64(msg->wParam), qint64(msg->lParam)};
        *result = 1;
        return true;
    }
    QList<QList<qint64>> messages;

private:
    HWND m_hwnd;
};

// Searches depth first through the visual children. The start item is tested first, and a null
// start gives null back.
QQuickItem* findItem(QQuickItem* item, const QString& name)
{
    if (!item || item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findItem(child, name))
            return found;
    return nullptr;
}

} // namespace

// Tests build their own CRecallView on the stack, so it goes with the test. The g_p values belong
// to the whole process and outlive it, which is why init() sets them again.
class TstRecallViewSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void constructionString_data();
    void constructionString();
    void embeddedInALiveWindow();
    void noSecretInTheLog();
    void tokenRelay();
    void hideAndShow_data();
    void hideAndShow();
    void playingMap();
    void switchToSettingsFromFullScreen();
    void serverLabel_data();
    void serverLabel();

private:
    // Removed with its files when the test object is destroyed, so the log stays readable until
    // the last test has run.
    QTemporaryDir m_logDir;
};

void TstRecallViewSession::initTestCase()
{
    QVERIFY(m_logDir.isValid());
    xlogr_SetLogDir(m_logDir.path().toLocal8Bit().constData());
}

// Runs before each test function and each data row. The "before" values are markers: a test that
// finds one afterwards knows that the module left that item alone.
void TstRecallViewSession::init()
{
    g_pToken = std::string("before");
    g_pRefreshToken = std::string("refresh-before");
    g_pAccessToken = std::string("access-before");
    g_pTrustAccessToken = std::string("trust-before");
    g_pServerUrl = std::string();
    g_pCfgPath = std::string();
}

// Each row gives a construction string and what must follow from it: the token, the parent number,
// the download folder, and whether the module closes itself. A token of "before" means that the
// string did not change the one set in init().
void TstRecallViewSession::constructionString_data()
{
    QTest::addColumn<QString>("cmdLine");
    QTest::addColumn<QString>("token");
    QTest::addColumn<int>("parent");
    QTest::addColumn<QString>("savePath");
    QTest::addColumn<bool>("closes");

    // Besides the two valid items there are a blank one between the semicolons, an unknown key and
    // a key without a colon. None of them stops the others from being applied, and 12345 is no
    // registered window, so the close follows.
    QTest::newRow("five items, then the deferred close")
        << "ParentWnd:12345;Token:tok;;Foo:bar;Appkey" << "tok" << 12345 << "" << true;
    QTest::newRow("an empty value changes nothing") << "Token:;LocOrCld:2;ParentWnd:" << "before" << 0 << ""
                                                    << false;
    // The key ends at the first colon; the later ones belong to the value, so "t:1:2" arrives
    // whole.
    QTest::newRow("a colon inside a value") << "Token:t:1:2" << "t:1:2" << 0 << "" << false;
    QTest::newRow("a trailing separator") << "Token:abc;ParentWnd:77" << "abc" << 77 << "" << true;
    QTest::newRow("no default settings file") << "CfgPath:;Token:x" << "x" << 0 << "" << false;
    QTest::newRow("the download folder reaches the dialog")
        << "CldSavePath:/tmp/clips;UserId:7;CompanyId:9" << "before" << 0 << "/tmp/clips" << false;
    QTest::newRow("empty string: nothing applied, no close") << "" << "before" << 0 << "" << false;
}

// Builds the module from the row's string and checks twice: right after show() for what the
// constructor applied, then after the event loop has run for the deferred close.
void TstRecallViewSession::constructionString()
{
    QFETCH(QString, cmdLine);
    QFETCH(QString, token);
    QFETCH(int, parent);
    QFETCH(QString, savePath);
    QFETCH(bool, closes);
    CRecallView module(cmdLine);
    module.show();
    // The close for a host window that is gone waits for the event loop.
    QVERIFY(module.isVisible());
    // The token is read from the process-wide value, the parent number and the folder from the
    // module and its dialog.
    QCOMPARE(QString::fromStdString(g_pToken.get()), token);
    QCOMPARE(module.ParentWnd(), parent);
    // Holds for the rows with a parent number too: 12345 and 77 are stored but embed nothing.
    QVERIFY(!module.IsEmbedded());
    QCOMPARE(module.DownloadWnd()->SavePath(), savePath);
    QVERIFY(g_pCfgPath.get().empty());
    // Built whole all the same: four panes, "1x1", the time line loaded.
    QVERIFY(module.Pane(3));
    QCOMPARE(module.SplitMode(), QStringLiteral("1x1"));
    QVERIFY(module.TimeLineRoot());
    // For the closing rows this waits until the window is gone. For the others it passes at once
    // and proves little, so the wait below gives a late close time to show itself.
    QTRY_COMPARE(module.isVisible(), !closes);
    QTest::qWait(50);
    QCOMPARE(module.isVisible(), !closes);
}

// The counterpart of the closing rows in constructionString: here the parent number belongs to a
// window that exists and is registered, so the module stays open, embedded and without its own
// title bar.
void TstRecallViewSession::embeddedInALiveWindow()
{
    QWidget host;
    host.show();
    const int hwnd = int(host.winId());
    // Has to come before the constructor, which gets this handle as a decimal number in its
    // string.
    WinMsg_RegisterWindow(HWND(hwnd));
    CRecallView module(QStringLiteral("ParentWnd:%1;UserId:3").arg(hwnd));
    module.show();
    QVERIFY(module.IsEmbedded());
    // Long enough for the event loop to run a deferred close, if one had been queued.
    QTest::qWait(50);
    QVERIFY(module.isVisible());
    QVERIFY(!module.findChild<QWidget*>(QStringLiteral("title_widget"))->isVisible());
    QCOMPARE(module.UserId(), 3);
    WinMsg_UnregisterWindow(HWND(hwnd));
}

// Feeds four recognisable values through the construction string and one of them through
// updateToken as well, then searches the whole log for them.
void TstRecallViewSession::noSecretInTheLog()
{
    const QString secrets[] = {QStringLiteral("TokSecret1"), QStringLiteral("RefSecret2"),
                               QStringLiteral("AccSecret3"), QStringLiteral("AesSecret4")};
    // ServerUrl and Phone carry no value on purpose: they make the module log something that the
    // check further down can find.
    const QString cmd = QStringLiteral("Token:%1;RefreshToken:%2;AccessToken:%3;AesKey:%4;ServerUrl:;Phone:")
                            .arg(secrets[0], secrets[1], secrets[2], secrets[3]);
    {
        // The inner block destroys the module before the log is read, so lines written by its
        // destructor are searched too.
        CRecallView module(cmd);
        module.updateToken(secrets[0], QString(), QString(), QString());
    }
    // Lines still held in the logger's buffers would be missed by the read below.
    xlogr_Flush();
    QFile log(QString::fromLocal8Bit(xlogr_CurrentFile()));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    // Without this an empty log, or one from elsewhere, would pass the searches for secrets.
    QVERIFY(text.contains("ServerUrl")); // the module did log its empty items
    for (const QString& secret : secrets)
        QVERIFY2(!text.contains(secret.toLatin1()), qPrintable(secret));
    // Also matches "RefreshToken:" and "AccessToken:", which end the same way, so no token item
    // may be logged as key and value.
    QVERIFY(!text.contains("Token:"));
}

// Covers both directions: updateToken writes the host's values to the globals, and the signals of
// the shared HTTP client come out again as signals of the module.
void TstRecallViewSession::tokenRelay()
{
    // The braces matter: with QString() in round brackets this line would declare a function
    // instead of a module.
    CRecallView module(QString{});
    // From the host: only the given values change.
    module.updateToken(QString(), QString(), QStringLiteral("access-2"), QString());
    QCOMPARE(g_pToken.get(), std::string("before"));
    QCOMPARE(g_pAccessToken.get(), std::string("access-2"));
    QCOMPARE(g_pTrustAccessToken.get(), std::string("trust-before"));
    // From the module's client: on to the host in the same order.
    QSignalSpy relayed(&module, &CRecallView::sig_UpdateToken);
    // The count is read straight after the emit, so the relay must be a direct one that needs no
    // event loop.
    emit CHttpClient::getInstance()->sigUpdateToken(QStringLiteral("t"), QStringLiteral("r"), QStringLiteral("a"),
                                                     QStringLiteral("ta"));
    QCOMPARE(relayed.count(), 1);
    QCOMPARE(relayed.at(0), (QList<QVariant>{QStringLiteral("t"), QStringLiteral("r"), QStringLiteral("a"),
                                             QStringLiteral("ta")}));
    QSignalSpy remote(&module, &CRecallView::sigRemoetLogin);
    emit CHttpClient::getInstance()->sigRemoteLogin(QStringLiteral("elsewhere"));
    QCOMPARE(remote.count(), 1);
    QCOMPARE(remote.at(0).at(0).toString(), QStringLiteral("elsewhere"));
}

void TstRecallViewSession::hideAndShow_data()
{
    QTest::addColumn<int>("flag");
    QTest::addColumn<bool>("calendarShown");
    QTest::newRow("tab left, calendar open") << 1 << true;
    QTest::newRow("other module, calendar open") << 0 << true;
    QTest::newRow("calendar closed stays closed") << 1 << false;
}

// Opens the dialogs, hides the module, shows it again, and expects back just those dialogs that
// were open before.
void TstRecallViewSession::hideAndShow()
{
    QFETCH(int, flag);
    QFETCH(bool, calendarShown);
    CRecallView module(QString{});
    module.show();
    QVERIFY(QTest::qWaitForWindowExposed(&module));
    if (calendarShown)
        module.CalendarWnd()->show();
    // Open in each row, so the download dialog has to return even where the calendar stays closed.
    module.DownloadWnd()->show();
    QSignalSpy hidden(&module, &CRecallView::HideWndSignal);
    QSignalSpy shown(&module, &CRecallView::ShowWndSignal);
    module.ChangeHideModule(flag);
    QCOMPARE(hidden.count(), 1);
    QVERIFY(!module.CalendarWnd()->isVisible());
    QVERIFY(!module.DownloadWnd()->isVisible());
    module.ChangeShowModule(0);
    QCOMPARE(shown.count(), 1);
    QCOMPARE(module.CalendarWnd()->isVisible(), calendarShown);
    QVERIFY(module.DownloadWnd()->isVisible());
    // What show restored is not restored twice.
    module.CalendarWnd()->hide();
    // A second show without a hide between. The calendar was closed by hand just before, so it
    // would reappear if the first show had not used up the remembered state.
    module.ChangeShowModule(0);
    QVERIFY(!module.CalendarWnd()->isVisible());
}

// The arguments used here are camera id, pane from 0, and operation: 1 enters the camera, 2
// removes it, and 3 leaves all as it is. Entering and removing each tell the resource panel
// through one sigPlayingCamState.
void TstRecallViewSession::playingMap()
{
    CRecallView module(QString{});
    QSignalSpy marks(module.ResourcePanel(), &COrgCamWnd::sigPlayingCamState);
    module.chgIsPlayingMap(41, 2, 1, 0);
    module.chgIsPlayingMap(41, 3, 1, 0); // a duplicate keeps the first pane and says nothing
    QCOMPARE(marks.count(), 1);
    QCOMPARE(marks.at(0), (QList<QVariant>{41, true}));
    QVERIFY(module.bIfFindInHasPlayingMap(41));
    // The panel asks which cameras play.
    module.chgIsPlayingMap(7, 1, 1, 0);
    marks.clear();
    emit module.ResourcePanel()->sigEmitPlayingLst();
    QCOMPARE(marks.count(), 2);
    // Camera 7 was entered after 41 but is reported first: the answers come in the order of the
    // ids, not of the calls.
    QCOMPARE(marks.at(0).at(0).toInt(), 7);
    // An absent id: no mark, but the row still goes back to its plain note.
    module.showWrgInf(2, QStringLiteral("x"), 1);
    QCOMPARE(module.TimeLineRoot()->property("strThiWrgNt").toString(), QStringLiteral("x"));
    // Panes count from 0 and rows from 1, so the note given for pane 2 belongs to row3.
    QQuickItem* row3 = findItem(module.TimeLineRoot(), QStringLiteral("row3"));
    QVERIFY(row3->property("errVariant").toBool());
    marks.clear();
    module.chgIsPlayingMap(99, 2, 2, 1);
    QCOMPARE(marks.count(), 0);
    QVERIFY(!row3->property("errVariant").toBool());
    module.chgIsPlayingMap(41, 2, 2, 0);
    QCOMPARE(marks.count(), 1);
    QCOMPARE(marks.at(0), (QList<QVariant>{41, false}));
    QVERIFY(!module.bIfFindInHasPlayingMap(41));
    module.chgIsPlayingMap(5, 0, 3, 1); // other ops change nothing
    QCOMPARE(marks.count(), 1);
}

// Follows one request of the download dialog, first from full screen and then from the normal
// window. The host learns of it by a posted message whose last number says which of the two it
// was.
void TstRecallViewSession::switchToSettingsFromFullScreen()
{
    QWidget host;
    host.show();
    const HWND hwnd = HWND(host.winId());
    WinMsg_RegisterWindow(hwnd);
    MessageLog messages(hwnd);
    // The messages go to the host's window handle, so they are caught at the dispatcher before any
    // widget sees them.
    QAbstractEventDispatcher::instance()->installNativeEventFilter(&messages);
    {
        CRecallView module(QStringLiteral("ParentWnd:%1").arg(qint64(hwnd)));
        module.show();
        auto* full = module.findChild<QCheckBox*>(QStringLiteral("fullsrreenbtn"));
        QSignalSpy fullScreen(&module, &CRecallView::sig_FullScreen);
        full->click();
        QCOMPARE(fullScreen.count(), 1);
        QVERIFY(module.DownloadWnd());
        module.DownloadWnd()->show();
        emit module.DownloadWnd()->sigSwitchToSet();
        // The request itself ends full screen: the box is cleared, its text set back and the
        // resource panel shown, all before the host has received the message.
        QVERIFY(!full->isChecked());
        QCOMPARE(full->text(), QStringLiteral("全屏显示"));
        QVERIFY(module.ResourcePanel()->isVisible());
        QVERIFY(!module.DownloadWnd()->isVisible());
        QTRY_COMPARE(messages.messages.size(), 1);
        // The 1 at the end records that the module was in full screen when asked, although it has
        // already left it by now.
        QCOMPARE(messages.messages.at(0), (QList<qint64>{WM_SWITCH_TO_SETTINGS, 2, 1}));
        // Back from the settings page: the dialog returns.
        module.cldChgToSetBack();
        QVERIFY(module.DownloadWnd()->isVisible());
        // Not in full screen the same request says so.
        emit module.DownloadWnd()->sigSwitchToSet();
        QTRY_COMPARE(messages.messages.size(), 2);
        QCOMPARE(messages.messages.at(1), (QList<qint64>{WM_SWITCH_TO_SETTINGS, 2, 0}));
        QCOMPARE(fullScreen.count(), 1); // the host does its own part on the message
    }
    QAbstractEventDispatcher::instance()->removeNativeEventFilter(&messages);
    WinMsg_UnregisterWindow(hwnd);
}

void TstRecallViewSession::serverLabel_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("label");
    QTest::newRow("https name") << "https://open.example.com" << "open";
    QTest::newRow("loopback http") << "http://127.0.0.1:8080" << "127";
    // The C++ string holds a/b\c.d. Both kinds of slash turn into underscores before or after the
    // cut at the dot, which leaves a_b_c.
    QTest::newRow("path characters") << "https://a/b\\c.d" << "a_b_c";
    QTest::newRow("nothing") << "" << "local";
}

// ServerLabel is static, so no module has to be built for it.
void TstRecallViewSession::serverLabel()
{
    QFETCH(QString, url);
    QFETCH(QString, label);
    QCOMPARE(CRecallView::ServerLabel(url.toStdString(), QStringLiteral("local")), label);
}

QTEST_MAIN(TstRecallViewSession)
#include "tst_recallview_session.moc"
