/*
 * Exercises a toast widget (text-dependent layout, icon, ending, buttons) and a full-screen notice
 * (placement, timer, Esc key). Each test builds its own owner widget with a toast or notice on it,
 * so what carries over between tests is the URL sink, the global settings path and the temporary
 * settings directory. initTestCase() has to come first: it redirects settings and routes file and
 * https URLs into the sink, so a click on a toast button ends as a list entry instead of a started
 * desktop program. Tests that end a toast flush deferred deletes, or wait, before asking a
 * QPointer whether it is gone.
 */
#include "childwndplay.h"
#include "esctipwnd.h"
#include "moduleglobals.h"
#include "moduleowner.h"
#include "shownfor.h"
#include "tipmsg.h"
#include "uifont.h"

#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

// Receives what the toasts hand to the desktop (QDesktopServices::openUrl).
class UrlSink : public QObject
{
    Q_OBJECT
public:
    // In order of arrival. init() empties it, so a count covers just the current test's clicks.
    QList<QUrl> urls;
public slots:
    // Must stay a slot with one QUrl parameter: setUrlHandler() finds it by the name "open".
    void open(const QUrl& url) { urls << url; }
};

namespace {

// Searches all descendants by object name; null if the name or the type does not match.
QLabel* label(QWidget* w, const char* name)
{
    return w->findChild<QLabel*>(name);
}

QPushButton* button(QWidget* w, const char* name)
{
    return w->findChild<QPushButton*>(name);
}

// Closing a WA_DeleteOnClose widget only posts its deletion, which waits for the event loop. This
// carries out the pending ones at once, so that a QPointer turns null while the test function is
// still running.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

class TestTipMsg : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void layoutByText_data();
    void layoutByText();
    void iconByType_data();
    void iconByType();
    void ownerSignalsEndIt_data();
    void ownerSignalsEndIt();
    void timesOutAfterFiveSeconds();
    void openButtonOpensFolder_data();
    void openButtonOpensFolder();
    void downloadButtonOpensPlayerPage();

    void escNoticeCentredOnParentsScreen();
    void escNoticeRestartsOnEachShowing();
    void escKeyReported();

private:
    // Has to live as long as the URL handlers that point to it, from initTestCase() to
    // cleanupTestCase().
    UrlSink m_sink;
};

void TestTipMsg::initTestCase()
{
    // Static, because later tests still read and write settings under this directory; a plain
    // local would remove it on return.
    static QTemporaryDir config;
    // Has to precede the first QSettings: Qt works out the user-scope path from this variable once
    // and keeps it.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    UiFont_Install();
    // Handlers are per scheme: a folder arrives as a file URL, the player page as https.
    QDesktopServices::setUrlHandler("file", &m_sink, "open");
    QDesktopServices::setUrlHandler("https", &m_sink, "open");
}

void TestTipMsg::cleanupTestCase()
{
    // Qt keeps a plain pointer to m_sink, so it is taken back before this object goes away.
    QDesktopServices::unsetUrlHandler("file");
    QDesktopServices::unsetUrlHandler("https");
}

// Qt Test calls this before each test function and again before each data row.
void TestTipMsg::init()
{
    m_sink.urls.clear();
    // openButtonOpensFolder() points this global at a file in a temporary directory that is gone
    // after the row; clearing it keeps that path from the next one.
    g_pCfgPath = std::string();
}

void TestTipMsg::layoutByText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("openShown");
    QTest::addColumn<bool>("downloadShown");
    QTest::addColumn<QString>("shownText");
    QTest::addColumn<bool>("recordingLayout");

    // Both recording rows expect this two-line text, whether the caller passed the short message
    // or one that already names the player.
    const QString rec = "录像保存成功,\n请用ZynPlayer打开";
    QTest::newRow("snapshot") << "抓图成功" << true << false << "抓图成功" << false;
    QTest::newRow("recording") << "录像保存成功" << true << true << rec << true;
    QTest::newRow("recording, long text") << "录像保存成功,请用ZynPlayer打开" << true << true << rec << true;
    QTest::newRow("failure") << "抓图失败:设备离线" << false << false << "抓图失败:设备离线" << false;
    // The trailing space is the point of this row: one character more than the success text, and
    // no button may appear.
    QTest::newRow("near miss") << "抓图成功 " << false << false << "抓图成功 " << false;
}

void TestTipMsg::layoutByText()
{
    QFETCH(QString, text);
    QFETCH(bool, openShown);
    QFETCH(bool, downloadShown);
    QFETCH(QString, shownText);
    QFETCH(bool, recordingLayout);

    ModuleOwner owner;
    owner.resize(800, 600);
    auto* tip = new CTipMsg(&owner, 0, text, false);
    // isVisible() is true only if every ancestor is shown as well, so the owner and the toast both
    // have to be shown before the button checks.
    owner.show();
    tip->show();

    // The toast is a child drawn inside the owner, not a window of its own.
    QVERIFY(!tip->isWindow());
    QVERIFY(tip->testAttribute(Qt::WA_DeleteOnClose));
    QCOMPARE(label(tip, "msgLabel")->text(), shownText);
    QCOMPARE(button(tip, "openBtn")->isVisible(), openShown);
    QCOMPARE(button(tip, "downloadBtn")->isVisible(), downloadShown);
    if (recordingLayout) {
        QCOMPARE(label(tip, "msgLabel")->geometry(), QRect(55, 5, 120, 48));
        QCOMPARE(button(tip, "openBtn")->pos(), QPoint(160, 10));
    }
}

void TestTipMsg::iconByType_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("style");
    // With -1 the label's own style sheet must stay empty; 1 and 2 share one icon.
    QTest::newRow("-1 keeps the form's") << -1 << "";
    QTest::newRow("0 correct") << 0 << "border-image: url(:/orgtree/Skin/main/icon_correct.png);";
    QTest::newRow("1 error") << 1 << "border-image: url(:/orgtree/Skin/main/icon_error.png);";
    QTest::newRow("2 error") << 2 << "border-image: url(:/orgtree/Skin/main/icon_error.png);";
}

void TestTipMsg::iconByType()
{
    QFETCH(int, type);
    QFETCH(QString, style);
    ModuleOwner owner;
    // Not shown on purpose: the style sheet has to be in place when the constructor returns.
    auto* tip = new CTipMsg(&owner, type, "网络异常，请稍后再试", false);
    QCOMPARE(label(tip, "iconLabel")->styleSheet(), style);
}

// The two "move" rows differ in closeOnMove only, and "shown" passes true to prove that the flag
// does not make other signals end the toast.
void TestTipMsg::ownerSignalsEndIt_data()
{
    QTest::addColumn<QString>("signal");
    QTest::addColumn<bool>("closeOnMove");
    QTest::addColumn<bool>("ends");
    QTest::newRow("hidden") << "hide" << false << true;
    QTest::newRow("resized") << "size" << false << true;
    QTest::newRow("moved, not asked") << "move" << false << false;
    QTest::newRow("moved, asked") << "move" << true << true;
    QTest::newRow("shown") << "show" << true << false;
}

// Emits one owner signal and checks two effects against the same flag: the toast is deleted, and
// the video area repaints again. For "moved, not asked" the toast must survive and updates must
// stay off.
void TestTipMsg::ownerSignalsEndIt()
{
    QFETCH(QString, signal);
    QFETCH(bool, closeOnMove);
    QFETCH(bool, ends);

    ModuleOwner owner;
    owner.resize(800, 600);
    CChildWndPlay playWnd(nullptr, &owner);
    QWidget* videoArea = playWnd.findChild<QWidget*>("widget");
    QVERIFY(videoArea);
    owner.show();
    // Switched off by the test, so that finding updates on afterwards can only come from the
    // toast's ending.
    playWnd.SetVideoUpdatesEnabled(false);
    QVERIFY(!videoArea->updatesEnabled());

    // A QPointer turns null on deletion, which shows the end without touching a freed object.
    QPointer<CTipMsg> tip = new CTipMsg(&owner, 0, "抓图成功", closeOnMove);
    tip->SetPlayWnd(&playWnd);
    tip->show();

    // Just the signal is emitted; the owner itself is not hidden, resized or moved.
    if (signal == "hide")
        emit owner.HideWndSignal();
    else if (signal == "size")
        emit owner.WndSizeChangedSignal();
    else if (signal == "move")
        emit owner.MainWndPosChanged();
    else
        emit owner.ShowWndSignal();
    flushDeletes();

    QCOMPARE(tip.isNull(), ends);
    QCOMPARE(videoArea->updatesEnabled(), ends);
}

void TestTipMsg::timesOutAfterFiveSeconds()
{
    ModuleOwner owner;
    owner.resize(800, 600);
    CChildWndPlay playWnd(nullptr, &owner);
    QWidget* videoArea = playWnd.findChild<QWidget*>("widget");
    owner.show();

    // Ended early by a grid rebuild: its own timer must not fire into the
    // deleted toast while the next one runs out.
    QPointer<CTipMsg> early = new CTipMsg(&owner, 1, "抓图失败:超时", false);
    early->SetPlayWnd(&playWnd);
    early->show();
    emit owner.WndSizeChangedSignal();
    flushDeletes();
    QVERIFY(early.isNull());

    // The toast's timer starts in its constructor: start the clock before it.
    QElapsedTimer clock;
    clock.start();
    QPointer<CTipMsg> tip = new CTipMsg(&owner, 0, "抓图成功", false);
    tip->SetPlayWnd(&playWnd);
    tip->show();
    // Switched off again after the early toast, so that the last check sees this toast's own
    // effect.
    playWnd.SetVideoUpdatesEnabled(false);
    // At 4 s the toast must still be up and the video area still frozen, as the timer fires at
    // 4.75 s at the earliest.
    QTest::qWait(4000);
    QVERIFY(tip);
    QVERIFY(tip->isVisible());
    QVERIFY(!videoArea->updatesEnabled());
    // Waits up to about 6 s on the clock, 1 s more than the timer needs. The waiting also carries
    // out deferred deletes, so flushDeletes() is not needed.
    QTRY_VERIFY_WITH_TIMEOUT(tip.isNull(), 2000);
    QVERIFY(clock.elapsed() >= 4700); // a coarse 5 s timer may fire up to 5% early
    QVERIFY(videoArea->updatesEnabled());
}

// An empty "opened" means that no URL may reach the sink. The space and the "&" in the folder
// names check that they survive the settings file and the URL unchanged.
void TestTipMsg::openButtonOpensFolder_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("snapFolder");
    QTest::addColumn<QString>("recFolder");
    QTest::addColumn<bool>("withCfgPath");
    QTest::addColumn<QString>("opened");

    QTest::newRow("snapshot") << "抓图成功" << "/data/snap shots" << "/data/rec" << true << "/data/snap shots";
    QTest::newRow("recording") << "录像保存成功" << "/data/snap" << "/data/a&b" << true << "/data/a&b";
    QTest::newRow("recording, long text") << "录像保存成功,请用ZynPlayer打开" << "/data/snap" << "/data/rec"
                                          << true << "/data/rec";
    QTest::newRow("no folder set") << "抓图成功" << "" << "/data/rec" << true << "";
    QTest::newRow("no settings file named") << "抓图成功" << "/data/snap" << "/data/rec" << false << "";
}

void TestTipMsg::openButtonOpensFolder()
{
    QFETCH(QString, text);
    QFETCH(QString, snapFolder);
    QFETCH(QString, recFolder);
    QFETCH(bool, withCfgPath);
    QFETCH(QString, opened);

    // The settings file named by the construction string's CfgPath.
    QTemporaryDir dir;
    const QString cfg = dir.filePath("global_cfg.cfg");
    QFile file(cfg);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // "&" has to be escaped to keep the XML well formed; the rows use no other character that
    // needs it.
    file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Configure>\r\n\t<snap_folder>"
               + snapFolder.toUtf8().replace("&", "&amp;") + "</snap_folder>\r\n\t<rec_folder>"
               + recFolder.toUtf8().replace("&", "&amp;") + "</rec_folder>\r\n</Configure>\r\n");
    // Closed before the click, so that the whole content is on disk when it is read.
    file.close();
    // The file exists either way; leaving the global unset is what makes the "no settings file
    // named" row.
    if (withCfgPath)
        g_pCfgPath = cfg.toLocal8Bit().toStdString();
    ModuleOwner owner;
    owner.resize(800, 600);
    owner.show();
    QPointer<CTipMsg> tip = new CTipMsg(&owner, 0, text, false);
    tip->show();

    QTest::mouseClick(button(tip, "openBtn"), Qt::LeftButton);
    flushDeletes();

    // The click ends the toast even in the rows where no folder is opened.
    QVERIFY(tip.isNull());
    if (opened.isEmpty()) {
        QVERIFY(m_sink.urls.isEmpty());
    } else {
        QCOMPARE(m_sink.urls.size(), 1);
        QVERIFY(m_sink.urls.at(0).isLocalFile());
        // toLocalFile() undoes the percent encoding, so "/data/snap shots" compares with a plain
        // space.
        QCOMPARE(m_sink.urls.at(0).toLocalFile(), opened);
    }
}

void TestTipMsg::downloadButtonOpensPlayerPage()
{
    ModuleOwner owner;
    owner.resize(800, 600);
    owner.show();
    QPointer<CTipMsg> tip = new CTipMsg(&owner, 0, "录像保存成功", false);
    tip->show();

    // No page configured: nothing opens.
    QTest::mouseClick(button(tip, "downloadBtn"), Qt::LeftButton);
    QVERIFY(m_sink.urls.isEmpty());

    // On this platform that is QvTavlo/platform.ini under the temporary XDG_CONFIG_HOME, not the
    // user's own settings.
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, "QvTavlo", "platform");
    settings.setValue("Links/PlayerDownloadUrl", "https://player.example/download");
    settings.sync();
    QTest::mouseClick(button(tip, "downloadBtn"), Qt::LeftButton);
    // Removed before the checks, since a failed check returns at once and would leave the page set
    // for whatever runs next.
    settings.remove("Links/PlayerDownloadUrl");
    settings.sync();

    // The first click added nothing, so the single entry belongs to the second.
    QCOMPARE(m_sink.urls.size(), 1);
    QCOMPARE(m_sink.urls.at(0), QUrl("https://player.example/download"));
    QVERIFY(tip); // the download button leaves the toast up
}

void TestTipMsg::escNoticeCentredOnParentsScreen()
{
    QWidget owner;
    // Off the screen's centre, so that centring on the owner would give another position. On a
    // 1280 x 1024 screen the notice belongs at (520, 484); centred on this owner it would be at
    // (130, 172).
    owner.setGeometry(50, 50, 400, 300);
    owner.show();
    CEscTipWnd notice(&owner);
    // Constructing the notice must not show it.
    QVERIFY(notice.isHidden());
    QCOMPARE(notice.size(), QSize(240, 56));
    QCOMPARE(notice.findChild<QLabel*>()->text(), QString("按\"Esc\"退出全屏模式"));

    notice.show();
    const QRect screen = owner.screen()->geometry();
    QCOMPARE(notice.pos(), QPoint(screen.x() + (screen.width() - 240) / 2, screen.y() + (screen.height() - 56) / 2));
}

void TestTipMsg::escNoticeRestartsOnEachShowing()
{
    QWidget owner;
    owner.show();
    CEscTipWnd notice(&owner);

    notice.show();
    // Uses up 1 s of the first showing's 3 s, then hides the notice before its timer runs out.
    QTest::qWait(1000);
    notice.hide();
    // The clock starts before show() starts the notice's timer, so that it
    // reads no less than the timer ran.
    QElapsedTimer clock;
    clock.start();
    ShownFor shown(&notice, clock);
    notice.show();
    // The 10 s only bound the wait; the length of the showing is checked below.
    QTRY_VERIFY_WITH_TIMEOUT(notice.isHidden(), 10000);
    // Its full 3 s from the second showing (coarse timers may fire up to 5%
    // early); the first showing's would have ended 2 s into it.
    QVERIFY2(shown.ms() >= coarseTimerEarliest(3000), qPrintable(QString::number(shown.ms())));
}

// Other keys must stay unreported, Return included. keyClick() sends a press and a release, so a
// count of 1 also shows that Esc is not reported for both.
void TestTipMsg::escKeyReported()
{
    QWidget owner;
    owner.show();
    CEscTipWnd notice(&owner);
    QSignalSpy spy(&notice, &CEscTipWnd::KeyEscPressedSig);
    notice.show();

    QTest::keyClick(&notice, Qt::Key_A);
    QTest::keyClick(&notice, Qt::Key_Return);
    QCOMPARE(spy.count(), 0);
    QTest::keyClick(&notice, Qt::Key_Escape);
    QCOMPARE(spy.count(), 1);
}

QTEST_MAIN(TestTipMsg)
#include "tst_tipmsg.moc"
