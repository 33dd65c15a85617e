// The web page of the launcher's web windows against the simulator's pages:
// the reload step's address rule, the loading and error pages, a refresh
// that reports its key, new tabs and the back button, downloads, and the
// shared profile that a new window clears only when no other one is shown.

#include "globalparam.h"
#include "httpclient.h"
#include "signintestsupport.h"
#include "webpage.h"
#include "webview.h"
#include "webwnd.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEngineProfile>

#include <memory>

using namespace signintest;

namespace {

// Runs the script and returns its value as if the call were synchronous: runJavaScript answers
// later through the callback, so the event loop is kept turning until then. With no answer in 10 s
// the test goes on with an invalid QVariant.
QVariant pageScript(QWebEnginePage *page, const QString &script)
{
    QVariant result;
    bool done = false;
    page->runJavaScript(script, [&](const QVariant &value) {
        result = value;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 10000))
        qWarning() << "the page gave no answer in 10 s to" << script;
    return result;
}

// The first message box up, with the given object name, or null.
QMessageBox *openBox(const char *name)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        // Top-level widgets include hidden ones, hence the visibility check as well as the name.
        auto *box = qobject_cast<QMessageBox *>(widget);
        if (box && box->isVisible() && box->objectName() == QLatin1String(name))
            return box;
    }
    return nullptr;
}

} // namespace

// All tests share one simulator process, while its state, the token and the windows are renewed
// around each test. The windows are real ones driven through their buttons and page objects, and
// the outcome is read from the page address, the stack's current widget or the simulator's request
// log.
class TestAppcWebPage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void reloadAddress_data();
    void reloadAddress();
    void loadingErrorAndReload();
    void reloadButtonRefreshesUnderItsKey();
    void newTabAndBack();
    void downloadAsksFirst();
    void newWindowKeepsOthersSignedIn();

private:
    WebWnd *openWindow(const QString &key, const QString &url, bool plainReload);
    // The path is appended as text, so it must begin with a slash.
    QString sim(const QString &path) const { return m_sim.httpUrl().toString() + path; }
    QString foreign(const QString &path);

    CloudSimProcess m_sim;
    // Owns the windows; each test adds what it creates and cleanup() deletes them.
    QList<WebWnd *> m_windows;
};

void TestAppcWebPage::initTestCase()
{
    // A failure here leaves initTestCase() at once, and QtTest then runs none of the test
    // functions.
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
    writeSimConfig(m_sim);
    CHttpClient::getInstance();
}

void TestAppcWebPage::init()
{
    // newTabAndBack() counts the requests for a page that other tests load too, so its numbers
    // hold only from a fresh simulator.
    QVERIFY(m_sim.reset());
    // Set for each test because loadingErrorAndReload() leaves another token behind.
    CGlobalParam::g_TokenInfo.strToken = QStringLiteral("tok1");
}

void TestAppcWebPage::cleanup()
{
    // Runs after a failed test as well, so a window never outlives the test that opened it. The
    // list is emptied next, or the following cleanup would delete the same pointers again.
    qDeleteAll(m_windows);
    m_windows.clear();
}

QString TestAppcWebPage::foreign(const QString &path)
{
    return m_sim.get("/__admin/web").json().value("data").toObject().value("foreignUrl").toString() + path;
}

// Opens a window and waits for its first load to end. A load that ends in an error also counts as
// finished, and a timeout only warns, so a test that depends on the page has to check it itself.
WebWnd *TestAppcWebPage::openWindow(const QString &key, const QString &url, bool plainReload)
{
    auto *window = new WebWnd;
    m_windows << window;
    // The spy is attached before loadUrl() so that no early signal is missed.
    QSignalSpy loaded(window->page()->view(), &QWebEngineView::loadFinished);
    window->loadUrl(key, url, plainReload);
    window->show();
    if (!loaded.wait(20000))
        qWarning("page %s did not load", qPrintable(url));
    return window;
}

void TestAppcWebPage::reloadAddress_data()
{
    // "current" is the address the page is on, "first" the one its window was opened with; the new
    // token is always T.
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("expected"); // empty: reloaded as it is

    const QString site = "https://app.example.test";
    // The address is cut where the token item begins, so "token=old&x=1" goes as a whole and
    // "token=T&from=pc" takes its place.
    QTest::newRow("token first, other items dropped")
        << site + "/w?token=old&x=1" << site + "/w?token=old" << site + "/w?token=T&from=pc";
    QTest::newRow("no query") << site + "/w" << site + "/start" << site + "/w?token=T&from=pc";
    QTest::newRow("query without token") << site + "/w?a=1" << site + "/start" << site + "/w?a=1&token=T&from=pc";
    // Items before the token stay and those after it go: a=1 is kept, b=2 is lost.
    QTest::newRow("token after items") << site + "/w?a=1&token=old&b=2" << site + "/w"
                                       << site + "/w?a=1&token=T&from=pc";
    // The cut is at the last "token=", even behind a second question mark, so "token=a&r=x?"
    // survives in front of the new item.
    QTest::newRow("last token item counts") << site + "/w?token=a&r=x?token=b" << site
                                            << site + "/w?token=a&r=x?token=T&from=pc";
    QTest::newRow("case-sensitive item") << site + "/w?TOKEN=old" << site << site + "/w?TOKEN=old&token=T&from=pc";
    // 443 is the default for https, so both addresses have one origin; the port still stays in the
    // result as written.
    QTest::newRow("default port is the same origin") << site + ":443/w" << site << site + ":443/w?token=T&from=pc";
    // From here on the origins differ in host, scheme or port, or there is none to compare with.
    // The empty result keeps the token from being added to such an address.
    QTest::newRow("other host") << "https://evil.example.test/w?token=old" << site + "/w" << "";
    QTest::newRow("other scheme") << "http://app.example.test/w" << site + "/w" << "";
    QTest::newRow("other port") << site + ":8443/w" << site + "/w" << "";
    QTest::newRow("no first address") << site + "/w" << "" << "";
}

void TestAppcWebPage::reloadAddress()
{
    QFETCH(QString, current);
    QFETCH(QString, first);
    QFETCH(QString, expected);
    QCOMPARE(WebPage::reloadAddress(current, first, "T"), expected);
}

void TestAppcWebPage::loadingErrorAndReload()
{
    auto *window = new WebWnd;
    m_windows << window;
    auto *stack = window->findChild<QStackedWidget *>("stckWgt");
    QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("loadingPage"));
    QSignalSpy loaded(window->page()->view(), &QWebEngineView::loadFinished);
    // A first load that fails still gives way to the view.
    window->loadUrl("9-2001", "http://127.0.0.1:1/nothing", false);
    window->show();
    // loadFinished is emitted for a failed load too, so this wait ends although nothing answers on
    // that port.
    QVERIFY(loaded.wait(20000));
    QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("webEngineView"));

    loaded.clear();
    // This address shares its origin with the page reloaded below, which the token rule requires;
    // the failed one had another port.
    window->loadUrl("9-2001", sim("/web/apps/workorder?token=tok1&from=pc"), false);
    QVERIFY(loaded.wait(20000));
    // The argument picks the step: 2 shows the error page, 1 the loading page, and 0 shows the
    // view and reloads.
    window->showPageOrReload(2);
    QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("errPage"));
    window->showPageOrReload(1);
    QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("loadingPage"));
    window->showPageOrReload(2);

    // A refresh that worked loads the page with the new token and shows it again.
    CGlobalParam::g_TokenInfo.strToken = QStringLiteral("tok2");
    loaded.clear();
    window->showPageOrReload(0);
    // Checked before waiting: the view comes back at once, not when the load ends.
    QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("webEngineView"));
    QVERIFY(loaded.wait(20000));
    QCOMPARE(window->pageUrl().toString(), sim("/web/apps/workorder?token=tok2&from=pc"));

    // Once the page is on another site, the token stays home: plain reload.
    loaded.clear();
    // Goes through the page, not the window, so the window's own first address remains the
    // simulator's and the origins now differ.
    window->page()->loadUrl(QUrl(foreign("/web/apps/outside")), false);
    QVERIFY(loaded.wait(20000));
    loaded.clear();
    window->showPageOrReload(0);
    QVERIFY(loaded.wait(20000));
    QCOMPARE(window->pageUrl().toString(), foreign("/web/apps/outside"));

    // A banner reloads plainly, token or not.
    WebWnd *banner = openWindow("10--4", sim("/web/banners/1?x=1"), true);
    QSignalSpy bannerLoaded(banner->page()->view(), &QWebEngineView::loadFinished);
    banner->showPageOrReload(0);
    QVERIFY(bannerLoaded.wait(20000));
    QCOMPARE(banner->pageUrl().toString(), sim("/web/banners/1?x=1"));
}

void TestAppcWebPage::reloadButtonRefreshesUnderItsKey()
{
    WebWnd *window = openWindow("3-2001", sim("/web/apps/workorder?token=tok1&from=pc"), false);
    CHttpClient *client = CHttpClient::getInstance();
    QSignalSpy refreshed(client, &CHttpClient::sigUpdateToken);

    window->findChild<QPushButton *>("reloadBtn")->click();
    QVERIFY(refreshed.wait(10000));
    // Argument 0 of the signal is the result code and argument 2 the key given to loadUrl().
    QCOMPARE(refreshed.at(0).at(2).toString(), QStringLiteral("3-2001"));
    QVERIFY(waitForRequests(m_sim, "/api/user/app/refresh/token", 1));

    // A refresh that gets no answer reports its key with the failure.
    QVERIFY(m_sim.fail({{"path", "/api/user/app/refresh/token"}, {"silent", true}, {"times", 1}}));
    // The middle value is cut to 800 ms so that the unanswered request fails well inside the 10 s
    // wait below.
    client->setTimeOutLengths(5000, 800, 5000);
    refreshed.clear();
    window->findChild<QPushButton *>("reloadBtn")->click();
    QVERIFY(refreshed.wait(10000));
    // The client is shared by the whole process, so the short limit would otherwise carry over to
    // later tests.
    client->setTimeOutLengths(5000, 20000, 5000);
    QCOMPARE(refreshed.at(0).at(0).toInt(), 1);
    QCOMPARE(refreshed.at(0).at(2).toString(), QStringLiteral("3-2001"));
}

void TestAppcWebPage::newTabAndBack()
{
    const QString first = sim("/web/apps/workorder?token=tok1&from=pc");
    WebWnd *window = openWindow("4-2001", first, false);
    CWebView *view = window->page()->view();
    QSignalSpy loaded(view, &QWebEngineView::loadFinished);
    auto *back = window->findChild<QPushButton *>("preBtn");
    auto *forward = window->findChild<QPushButton *>("nextBtn");

    // Back on the page the window opened with reloads it instead of leaving it.
    back->click();
    QVERIFY(loaded.wait(20000));
    QCOMPARE(window->pageUrl().toString(), first);
    // One request from opening the window and one from the reload.
    QCOMPARE(requestsTo(m_sim, "/web/apps/workorder").size(), 2);

    // A link that asks for a new tab stays in this view, on a page of its own.
    loaded.clear();
    pageScript(view->page(), "document.getElementById('tab').click()");
    QTRY_COMPARE_WITH_TIMEOUT(window->pageUrl().toString(), sim("/web/tab"), 20000);
    QCOMPARE(view->pages().size(), 2);
    QCOMPARE(view->page(), view->pages().at(1));
    // The address can change before the document is built, and a click on a missing element would
    // only raise a script error, so the link is awaited first.
    QTRY_VERIFY_WITH_TIMEOUT(pageScript(view->page(), "document.getElementById('tab2') !== null").toBool(), 20000);
    pageScript(view->page(), "document.getElementById('tab2').click()");
    QTRY_COMPARE_WITH_TIMEOUT(window->pageUrl().toString(), sim("/web/tab2"), 20000);

    // Back walks the new page's history first, then returns to the page it came from.
    back->click();
    QTRY_COMPARE_WITH_TIMEOUT(window->pageUrl().toString(), sim("/web/tab"), 20000);
    back->click();
    // Switching between pages takes effect at once and needs no retry, unlike a step in a page's
    // history, which loads.
    QCOMPARE(view->page(), view->pages().at(0));
    QCOMPARE(window->pageUrl().toString(), first);
    QTest::qWait(200);
    QCOMPARE(window->isVisible(), true);
    // Forward goes the same way back.
    forward->click();
    // The second page was kept, and it reappears at /web/tab, where the back steps left it; tab2
    // is still ahead in its history.
    QCOMPARE(view->page(), view->pages().at(1));
    QCOMPARE(window->pageUrl().toString(), sim("/web/tab"));
    forward->click();
    QTRY_COMPARE_WITH_TIMEOUT(window->pageUrl().toString(), sim("/web/tab2"), 20000);
    forward->click(); // at the end of both: nothing
    // Nothing signals that a click did nothing, so a short wait gives a late navigation time to
    // show.
    QTest::qWait(200);
    QCOMPARE(window->pageUrl().toString(), sim("/web/tab2"));
}

void TestAppcWebPage::downloadAsksFirst()
{
    WebWnd *window = openWindow("5-2001", sim("/web/apps/workorder?token=tok1&from=pc"), false);
    CWebView *view = window->page()->view();
    const QString target = QDir(view->page()->profile()->downloadPath()).filePath("report.txt");
    // A file left from before would make both existence checks below meaningless.
    QFile::remove(target);

    // Answers the question as soon as it is up (inside its exec()).
    QString shown;
    QTimer poll;
    QMessageBox::StandardButton choice = QMessageBox::Cancel;
    // The box's exec() blocks the code that led to it but runs its own event loop, in which this
    // timer still fires.
    connect(&poll, &QTimer::timeout, this, [&] {
        if (QMessageBox *box = openBox("downloadBox")) {
            // Stopped before the click, so each call of answer() settles one question.
            poll.stop();
            shown = box->windowTitle() + "|" + box->text();
            box->button(choice)->click();
        }
    });
    auto answer = [&](QMessageBox::StandardButton button) {
        choice = button;
        poll.start(20);
    };

    // Armed before the script click, since the box may already be up while pageScript() is still
    // waiting.
    answer(QMessageBox::Cancel);
    pageScript(view->page(), "document.getElementById('download').click()");
    QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), 20000);
    QCOMPARE(shown, "下载路径|" + QDir::toNativeSeparators(target));
    QTest::qWait(500);
    QVERIFY(!QFile::exists(target));

    // Emptied so that the next wait sees the second question and not the text of the first.
    shown.clear();
    answer(QMessageBox::Ok);
    pageScript(view->page(), "document.getElementById('download').click()");
    QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(target), 20000);
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("report of the demo company\n"));
}

void TestAppcWebPage::newWindowKeepsOthersSignedIn()
{
    WebWnd *first = openWindow("6-2001", sim("/web/apps/workorder?token=tok1&from=pc"), false);
    QWebEnginePage *page = first->page()->view()->page();
    // The one-hour max-age rules out expiry as the reason when the cookie is gone later.
    pageScript(page, "document.cookie = 'session=alive; max-age=3600'");
    QTRY_COMPARE_WITH_TIMEOUT(pageScript(page, "document.cookie").toString(), QStringLiteral("session=alive"), 10000);

    // Another window while the first is shown leaves its cookies alone.
    openWindow("7-2001", sim("/web/apps/waybill?token=tok1&from=pc"), false);
    // Leaves time for a clearing that should not happen to reach the cookie store.
    QTest::qWait(300);
    QCOMPARE(pageScript(page, "document.cookie").toString(), QStringLiteral("session=alive"));

    // With no web window shown, a new one starts without cookies.
    for (WebWnd *window : qAsConst(m_windows))
        window->hide();
    openWindow("8-2001", sim("/web/apps/waybill?token=tok1&from=pc"), false);
    // Asked of the first page, whose cookie vanishes because both windows use the same profile.
    // Clearing is asynchronous, hence the retry.
    QTRY_COMPARE_WITH_TIMEOUT(pageScript(page, "document.cookie").toString(), QString(), 10000);
}

int main(int argc, char *argv[])
{
    // Set up before QApplication so that nothing it starts sees the real home. Being declared
    // first it is also destroyed last, after the test and the application.
    std::unique_ptr<QTemporaryDir> home(mftest::isolateHome());
    QApplication app(argc, argv);
    TestAppcWebPage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_appc_webpage.moc"
