// The launcher's web window under X: maximise and restore, dragging by the
// title and navigation bars with its clamps, closing, its look; and the
// script bridge end to end: the registration page speaking to the sign-in
// window, texts in both directions, windows without a bridge and pages of a
// foreign site.

#include "globalparam.h"
#include "testpaths.h"
#include "httpclient.h"
#include "jscontext.h"
#include "loginwnd.h"
#include "signintestsupport.h"
#include "webpage.h"
#include "webview.h"
#include "webwnd.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QDir>
#include <QLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebChannel>

#include <memory>

using namespace signintest;

namespace {

// Runs the script in the window's page and turns the asynchronous answer into a return value: the
// callback fills result and sets done while qWaitFor keeps the event loop turning. Signals and
// page messages are therefore delivered during this call too. Without an answer in 10 s it warns
// and returns an invalid QVariant, which reads as an empty string, 0 or false.
QVariant pageScript(WebWnd *window, const QString &script)
{
    QVariant result;
    bool done = false;
    window->page()->view()->page()->runJavaScript(script, [&](const QVariant &value) {
        result = value;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 10000))
        qWarning() << "the page gave no answer in 10 s to" << script;
    return result;
}

// Makes a JavaScript string literal by letting the JSON writer do the escaping. QJsonDocument
// takes only an array or object at the top, so the text goes in as the one element of an array and
// the outer brackets are cut off: a"b becomes ["a\"b"] and then "a\"b" with its quotes.
QString jsString(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// Sends the event straight to the window and returns once it is handled, with no hit test for
// child widgets. The window must therefore judge by the coordinates. A release carries no held
// buttons, while press and move carry the left one.
void mouse(QWidget *window, QEvent::Type type, const QPoint &local, const QPoint &global)
{
    QMouseEvent event(type, local, global, Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &event);
}

// Path for a file the test leaves behind. mkpath also succeeds when the directory exists, so
// repeated runs need no special case.
QString artifact(const QString &name)
{
    QDir().mkpath(tavloTestDir() + QStringLiteral("/artifacts"));
    return tavloTestDir() + QStringLiteral("/artifacts/") + name;
}

} // namespace

class TestAppcWebWnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void maximiseAndRestore();
    void drag_data();
    void drag();
    void dragMaximisedRestoresFirst();
    void closeHidesBeforeReportingKey();
    void looksAndScreenshot();
    void registrationPageThroughTheBridge();
    void textsArriveIntact();
    void noBridgeAndForeignSites();

private:
    // Creates, loads and shows a window at (100, 50) and keeps it for cleanup().
    WebWnd *newWindow(const QString &key, const QString &url, bool bridge = false, bool plain = false);
    QString sim(const QString &path) const { return m_sim.httpUrl().toString() + path; }
    QString foreign(const QString &path);

    CloudSimProcess m_sim;
    // Owned here and deleted in cleanup(), so a test must not delete a window from newWindow()
    // itself.
    QList<WebWnd *> m_windows;
    // Full geometry of the one screen, set in initTestCase(), which Qt Test runs before
    // drag_data() computes its limits from it.
    QRect m_screen;
};

void TestAppcWebWnd::initTestCase()
{
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
    // The simulator must be running by now, since the configuration is built from its addresses.
    writeSimConfig(m_sim);
    CHttpClient::getInstance()->setTimeOutLengths(5000, 5000, 5000);
    // The left and right clamp rows of drag_data() hold for a single screen, so another layout
    // stops the run here.
    QCOMPARE(QGuiApplication::screens().size(), 1);
    m_screen = QGuiApplication::primaryScreen()->geometry();
}

// Each test starts with a reset simulator and fresh token data. The token is the same "tok1" that
// some tests put in their page addresses.
void TestAppcWebWnd::init()
{
    QVERIFY(m_sim.reset());
    CGlobalParam::g_TokenInfo = TokenInfo();
    CGlobalParam::g_TokenInfo.strToken = QStringLiteral("tok1");
}

// The second loop catches windows the tests did not create through newWindow(), such as the
// registration page opened by the sign-in window. The list is cleared first so no dangling
// pointers pass to the next test, and topLevels() returns a finished list, so deleting while
// looping over it is fine.
void TestAppcWebWnd::cleanup()
{
    qDeleteAll(m_windows);
    m_windows.clear();
    for (WebWnd *window : topLevels<WebWnd>())
        delete window;
}

// Asks the simulator for the address it serves as a foreign site and appends the path, giving the
// same page from an origin that is not the platform's.
QString TestAppcWebWnd::foreign(const QString &path)
{
    return m_sim.get("/__admin/web").json().value("data").toObject().value("foreignUrl").toString() + path;
}

WebWnd *TestAppcWebWnd::newWindow(const QString &key, const QString &url, bool bridge, bool plain)
{
    auto *window = new WebWnd;
    m_windows << window;
    // The channel has to exist before the load, because the page looks for it when its script
    // starts.
    if (bridge)
        window->initWebChannel();
    window->loadUrl(key, url, plain);
    window->move(100, 50);
    window->show();
    return window;
}

void TestAppcWebWnd::maximiseAndRestore()
{
    WebWnd *window = newWindow("1-2001", sim("/web/apps/workorder"));
    auto *maxBtn = window->findChild<QCheckBox *>("maxbtn");
    QLayout *shadow = window->layout();
    // The size includes the 10 pixel shadow margin on each side, so the visible body is 1366 by
    // 768.
    QCOMPARE(window->size(), QSize(1386, 788));
    QCOMPARE(shadow->contentsMargins(), QMargins(10, 10, 10, 10));

    window->showMaxWnd();
    QVERIFY(maxBtn->isChecked());
    // Maximised means the available area, without panels, and no shadow margin, so the body fills
    // it to the edge.
    QCOMPARE(window->geometry(), QGuiApplication::primaryScreen()->availableGeometry());
    QCOMPARE(shadow->contentsMargins(), QMargins(0, 0, 0, 0));

    maxBtn->click(); // restore
    QVERIFY(!maxBtn->isChecked());
    QCOMPARE(window->geometry(), QRect(QPoint(100, 50), QSize(1386, 788)));
    QCOMPARE(shadow->contentsMargins(), QMargins(10, 10, 10, 10));

    // Restoring a window that already has the normal size does not move it.
    window->move(300, 200);
    // Called by name through the meta-object, so a renamed slot shows up as a false return here
    // and not as a compile error. The position must stay at (300, 200) and not jump back to the
    // (100, 50) remembered from maximising.
    QVERIFY(QMetaObject::invokeMethod(window, "slot_maxBtnClicked"));
    QCOMPARE(window->pos(), QPoint(300, 200));

    // A double-click in the title bar, left of the buttons, maximises; on a button it does not.
    const QPoint minBtn = window->findChild<QPushButton *>("minbtn")->mapTo(window, QPoint(4, 4));
    // The event goes to the window itself, even over a button, so this checks the window's own
    // limit for the title bar's free part. The point is taken relative to the minimise button to
    // follow the layout.
    QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(minBtn.x() + 60, 20));
    QVERIFY(!maxBtn->isChecked());
    QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(200, 20));
    QVERIFY(maxBtn->isChecked());
    QCOMPARE(window->geometry(), QGuiApplication::primaryScreen()->availableGeometry());
}

void TestAppcWebWnd::drag_data()
{
    QTest::addColumn<QPoint>("press");  // in the window
    QTest::addColumn<QPoint>("cursor"); // global, where the cursor goes
    QTest::addColumn<QPoint>("topLeft"); // where the window ends up

    // The normal window at (100, 50): title bar from y 10 to 42, navigation bar to 78.
    const int maxX = m_screen.width() - 1386;
    // The limits count the whole widget with its shadow: on a 1920 by 1080 screen maxX is 534 and
    // maxY is 292.
    const int maxY = m_screen.height() - 788;
    // The window moves by the cursor's way from the press: (400, 20) in the window is (500, 70) on
    // the screen, the cursor goes to (600, 170), so (100, 50) shifts by (100, 100) to (200, 150).
    QTest::newRow("title bar") << QPoint(400, 20) << QPoint(600, 170) << QPoint(200, 150);
    QTest::newRow("navigation bar") << QPoint(400, 70) << QPoint(450, 140) << QPoint(50, 70);
    QTest::newRow("inside the page: no drag") << QPoint(400, 120) << QPoint(600, 300) << QPoint(100, 50);
    // Unclamped, y would be 50 - 370 = -320; it stops at 0 while x stays at 100.
    QTest::newRow("not above the screen") << QPoint(400, 20) << QPoint(500, -300) << QPoint(100, 0);
    QTest::newRow("not below it") << QPoint(400, 20) << QPoint(500, 5000) << QPoint(100, maxY);
    QTest::newRow("not left of a single screen") << QPoint(400, 20) << QPoint(-900, 70) << QPoint(0, 50);
    QTest::newRow("not right of it") << QPoint(400, 20) << QPoint(9000, 70) << QPoint(maxX, 50);
}

void TestAppcWebWnd::drag()
{
    QFETCH(QPoint, press);
    QFETCH(QPoint, cursor);
    QFETCH(QPoint, topLeft);

    WebWnd *window = newWindow("2-2001", sim("/web/apps/workorder"));
    QCOMPARE(window->pos(), QPoint(100, 50));
    mouse(window, QEvent::MouseButtonPress, press, window->mapToGlobal(press));
    mouse(window, QEvent::MouseMove, window->mapFromGlobal(cursor), cursor);
    mouse(window, QEvent::MouseButtonRelease, window->mapFromGlobal(cursor), cursor);
    QCOMPARE(window->pos(), topLeft);
    // After the release the mouse moves nothing.
    mouse(window, QEvent::MouseMove, QPoint(10, 10), QPoint(900, 900));
    // This move still reports the left button as held, so the window must end the drag on the
    // release and not rely on the event's buttons.
    QCOMPARE(window->pos(), topLeft);
}

void TestAppcWebWnd::dragMaximisedRestoresFirst()
{
    WebWnd *window = newWindow("3-2001", sim("/web/apps/workorder"));
    window->showMaxWnd();
    // At the screen's origin, window and global coordinates are equal, which is why the press
    // below passes the same point twice.
    QCOMPARE(window->pos(), QPoint(0, 0));
    mouse(window, QEvent::MouseButtonPress, QPoint(300, 10), QPoint(300, 10));
    mouse(window, QEvent::MouseMove, QPoint(350, 60), QPoint(350, 60));
    QVERIFY(!window->findChild<QCheckBox *>("maxbtn")->isChecked());
    QCOMPARE(window->size(), QSize(1386, 788));
    QCOMPARE(window->layout()->contentsMargins(), QMargins(10, 10, 10, 10));
    // The restored window continues from the maximised origin: (0, 0) plus the cursor's way of
    // (50, 50), not from its earlier place at (100, 50).
    QCOMPARE(window->pos(), QPoint(50, 50));
    mouse(window, QEvent::MouseButtonRelease, QPoint(50, 50), QPoint(350, 60));
}

void TestAppcWebWnd::closeHidesBeforeReportingKey()
{
    WebWnd *window = newWindow("first", sim("/web/apps/workorder"));
    // A second load replaces the key, so closing must report "4-2001" and not "first".
    window->loadUrl("4-2001", sim("/web/apps/workorder?token=tok1&from=pc"), false);
    QStringList seen;
    // The lambda runs inside the emit, so it records whether the window was still visible at that
    // very moment.
    connect(window, &WebWnd::sig_clsClk, this,
            [&](const QString &key) { seen << key + (window->isVisible() ? ":shown" : ":hidden"); });
    window->findChild<QPushButton *>("closebtn")->click();
    QCOMPARE(seen, QStringList{"4-2001:hidden"});
    QVERIFY(!window->isVisible());
}

void TestAppcWebWnd::looksAndScreenshot()
{
    WebWnd *window = newWindow("5-2001", sim("/web/apps/workorder?token=tok1&from=pc"));
    QSignalSpy loaded(window->page()->view(), &QWebEngineView::loadFinished);
    QVERIFY(loaded.wait(20000));
    QTest::qWait(500); // let the page paint
    const QImage shot = window->grab().toImage();
    QVERIFY(shot.save(artifact("appc_webwnd.png")));
    // grab() returns device pixels, hence the scaling by the window's ratio.
    QCOMPARE(shot.size(), QSize(1386, 788) * window->devicePixelRatioF());
    // The shadow fades out to the edge; the body is white.
    QCOMPARE(qAlpha(shot.pixel(0, 400)), 0);
    // Columns 0 to 9 are the left shadow margin, so column 9, next to the body, must be more
    // opaque than column 3.
    QVERIFY(qAlpha(shot.pixel(9, 400)) > qAlpha(shot.pixel(3, 400)));
    QCOMPARE(shot.pixelColor(700, 25), QColor("#f6f6f6"));
}

void TestAppcWebWnd::registrationPageThroughTheBridge()
{
    CLoginWnd login;
    login.setLocVer("3.2.1.8");
    login.setCustomInf(QString(), QString());
    login.readLocPrxy();
    login.show();
    child<QPushButton>(&login, "newRegBtn")->click();
    QList<WebWnd *> windows = topLevels<WebWnd>();
    QCOMPARE(windows.size(), 1);
    WebWnd *page = windows.first();
    // The macro repeats the whole expression, so the page is asked again on each try until its
    // bridge is ready.
    QTRY_COMPARE_WITH_TIMEOUT(pageScript(page, "window.bridgeState").toString(), QStringLiteral("ready"), 20000);
    QSignalSpy fromPage(page, &WebWnd::sigRecvWebPageMsg);

    // Another word is answered 404 with its id; a text that is no JSON gets no answer.
    pageScript(page, "send('not json'); send(JSON.stringify({url: 'open', id: 8}))");
    QTRY_COMPARE_WITH_TIMEOUT(pageScript(page, "window.received").toStringList(),
                              QStringList{R"({"code":404,"id":8})"}, 10000);
    // Both texts reach the signal, the unreadable one included; only the answer depends on the
    // content.
    QCOMPARE(fromPage.size(), 2);
    QCOMPARE(fromPage.at(0).at(0).toString(), QStringLiteral("not json"));

    // "register" id 7: answered 204 with its id before the window goes; the form takes the account.
    pageScript(page, "document.getElementById('account').value = '13800000000';"
                     "document.getElementById('password').value = 'Demo@12345';"
                     "send(JSON.stringify({url: 'register', id: 7, body: {account: '13800000000', password: 'Demo@12345'}}))");
    // window.received accumulates, so the earlier 404 is expected again in front of the 204.
    QTRY_COMPARE_WITH_TIMEOUT(pageScript(page, "window.received").toStringList(),
                              (QStringList{R"({"code":404,"id":8})", R"({"code":204,"id":7})"}), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!page->isVisible(), 5000);
    QCOMPARE(child<QComboBox>(&login, "usernamecombo")->currentText(), kDemo);
    QVERIFY(waitForRequests(m_sim, kOwnerPath, 1));
}

void TestAppcWebWnd::textsArriveIntact()
{
    WebWnd *window = newWindow("new-register", sim("/web/bridge"), true);
    QTRY_COMPARE_WITH_TIMEOUT(pageScript(window, "window.bridgeState").toString(), QStringLiteral("ready"), 20000);
    QSignalSpy fromPage(window, &WebWnd::sigRecvWebPageMsg);
    // Quotes, backslash, line breaks, Chinese and a closing script tag: characters that would end
    // or change a carelessly built script literal.
    const QString text = QStringLiteral("it's a \\ back'slash\nand a line\r\n\"quoted\" 中文 </script>");

    QVERIFY(pageScript(window, "send(" + jsString(text) + ")").toBool());
    QTRY_COMPARE_WITH_TIMEOUT(fromPage.size(), 1, 10000);
    QCOMPARE(fromPage.at(0).at(0).toString(), text);

    window->sendMsgToWebPage(text);
    // Pasted between single quotes, this text would close the recvMessage call and run alert(1) as
    // code. It must arrive as plain text, after the first message.
    window->sendMsgToWebPage(QStringLiteral("');alert(1);('"));
    QTRY_COMPARE_WITH_TIMEOUT(pageScript(window, "window.received").toStringList(),
                              (QStringList{text, QStringLiteral("');alert(1);('")}), 10000);
    QCOMPARE(JsContext::recvMessageScript(QStringLiteral("a'b")), QStringLiteral("recvMessage(\"a'b\");"));

    // The page cannot delete the object it was given.
    QPointer<QObject> context = window->findChild<QWebChannel *>()->registeredObjects().value("context");
    QVERIFY(context);
    pageScript(window, "try { context.deleteLater(); } catch (e) {}");
    // deleteLater() takes effect only in the event loop, so the check needs this wait.
    QTest::qWait(200);
    QVERIFY(context);
}

void TestAppcWebWnd::noBridgeAndForeignSites()
{
    // The platform's page in a window without a bridge finds no "context".
    WebWnd *plain = newWindow("6-2001", sim("/web/bridge"));
    QTRY_COMPARE_WITH_TIMEOUT(pageScript(plain, "window.bridgeState").toString(), QStringLiteral("absent"), 20000);
    plain->sendMsgToWebPage(QStringLiteral("hello"));
    QCOMPARE(pageScript(plain, "window.received.length").toInt(), 0);

    // A foreign site in a window with a bridge gets none either, and nothing is sent to it.
    WebWnd *window = newWindow("new-register", foreign("/web/bridge"), true);
    QTRY_COMPARE_WITH_TIMEOUT(pageScript(window, "window.bridgeState").toString(), QStringLiteral("absent"), 20000);
    window->sendMsgToWebPage(QStringLiteral("hello"));
    QCOMPARE(pageScript(window, "window.received.length").toInt(), 0);

    // The platform's page gets the bridge; once the page has gone to a
    // foreign site, what still reaches the object is dropped.
    QSignalSpy fromPage(window, &WebWnd::sigRecvWebPageMsg);
    window->loadUrl("new-register", sim("/web/bridge"), false);
    QTRY_COMPARE_WITH_TIMEOUT(pageScript(window, "window.bridgeState").toString(), QStringLiteral("ready"), 20000);
    // Kept as a pointer so the slot can be called again after the page has left the platform.
    QObject *context = window->findChild<QWebChannel *>()->registeredObjects().value("context");
    QVERIFY(context);
    QVERIFY(QMetaObject::invokeMethod(context, "slot_locRecWebPage", Q_ARG(QString, "from the platform")));
    QCOMPARE(fromPage.size(), 1);
    window->loadUrl("new-register", foreign("/web/bridge"), false);
    QTRY_COMPARE_WITH_TIMEOUT(pageScript(window, "window.bridgeState").toString(), QStringLiteral("absent"), 20000);
    // The call itself succeeds because the slot exists; the unchanged count of 1 shows that the
    // text was dropped inside.
    QVERIFY(QMetaObject::invokeMethod(context, "slot_locRecWebPage", Q_ARG(QString, "from outside")));
    QCOMPARE(fromPage.size(), 1);
    QVERIFY(!window->findChild<CWebView *>()->page()->webChannel());

    // The page's object offers the slot and the two signals, nothing of the program.
    const QMetaObject *meta = context->metaObject();
    // Starting at methodOffset() leaves out what QObject contributes. Sorting makes the check
    // independent of declaration order, and a signal, slot or invokable added to the class will
    // fail it.
    QStringList own;
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
        own << QString::fromLatin1(meta->method(i).methodSignature());
    own.sort();
    QCOMPARE(own, (QStringList{"sigLocRecWebPage(QString)", "sigLocStToWebPage(QString)", "slot_locRecWebPage(QString)"}));
}

int main(int argc, char *argv[])
{
    // The home is redirected before QApplication exists, so nothing can pick up the real one at
    // start. Locals die in reverse order, so the directory outlasts the application and the test
    // object.
    std::unique_ptr<QTemporaryDir> home(mftest::isolateHome());
    QApplication app(argc, argv);
    TestAppcWebWnd test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_appc_webwnd.moc"
