// The main window's web windows against the simulator: a web application
// opened through the platform's redirect, keys from a running counter, the
// close button's report, a banner page, and the refresh result finding its
// window by key (error page, then the page again with the new token); the
// demo company's web application opened from its tile; the member's name shown
// as typed, markup and all; and that the session
// token in a web application's address is sent as no Referer and leaves no
// trace in the home once its window closed and the user logged out.

#include "mainframetestsupport.h"
#include "mftestsupport.h"
#include "modaltipwnd.h"
#include "signintestsupport.h"
#include "webpage.h"
#include "webview.h"
#include "webwnd.h"

#include <QCheckBox>
#include <QDirIterator>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QNetworkCookie>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

#include <memory>

using namespace mfwin;

namespace {

// The files under the folder that hold the text.
QStringList filesHolding(const QString &folder, const QByteArray &text)
{
    QStringList out;
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
            out << file.fileName();
    }
    return out;
}

// Whether a cookie of that name went through the spied cookie signal.
bool named(const QSignalSpy &spy, const QByteArray &name)
{
    for (const QList<QVariant> &arguments : spy)
        if (arguments.value(0).value<QNetworkCookie>().name() == name)
            return true;
    return false;
}

} // namespace

class TestAppcWebShell : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void webApplicationsAndBanners();
    void demoWebApplicationTile();
    void userNameShownAsTyped();
    void sessionTokenLeavesNoTrace();

private:
    QString sim(const QString &path) const { return m_sim.httpUrl().toString() + path; }

    CloudSimProcess m_sim;
    Window m_win;
};

void TestAppcWebShell::initTestCase()
{
    QVERIFY2(prepareFolder(m_sim), qPrintable(m_sim.errorString()));
    signIn();
    CGlobalParam::g_UserInfo.nickName = QStringLiteral("<b>演示</b><img src=\"file:///etc/x.png\">");
    QVERIFY(m_win.open(false));
}

void TestAppcWebShell::cleanupTestCase()
{
    m_win.frame.reset();
}

void TestAppcWebShell::webApplicationsAndBanners()
{
    MainFrame *frame = m_win.frame.get();
    AppInfo app;
    app.appId = 2001;
    app.appName = QStringLiteral("工单");
    app.supportClientType = QStringLiteral("1");
    app.routeUrl = sim("/web/apps/workorder");

    // A web-only application goes through the platform's redirect to its page.
    frame->OnOpenAppSlot(app, 0);
    QCOMPARE(frame->webWindows().size(), 1);
    const QString firstKey = frame->webWindows().firstKey();
    WebWnd *first = frame->webWindows().first();
    QVERIFY(first->isVisible());
    QVERIFY(first->findChild<QCheckBox *>("maxbtn")->isChecked());
    QTRY_COMPARE_WITH_TIMEOUT(first->pageUrl().toString(), sim("/web/apps/workorder"), 20000);

    // Closing reports the key and the window goes; the next one never reuses a key.
    frame->OnOpenAppSlot(app, 0);
    QCOMPARE(frame->webWindows().size(), 2);
    first->findChild<QPushButton *>("closebtn")->click();
    QCOMPARE(frame->webWindows().size(), 1);
    QVERIFY(!frame->webWindows().contains(firstKey));
    frame->OnOpenAppSlot(app, 0);
    QCOMPARE(frame->webWindows().size(), 2);
    QSet<QString> keys;
    for (const QString &key : frame->webWindows().keys())
        keys << key;
    QCOMPARE(keys.size(), 2);
    QVERIFY(!keys.contains(firstKey));

    // A banner page opens as it is and reloads plainly.
    frame->OpenBannerBrowseTab(sim("/web/banners/1"));
    QCOMPARE(frame->webWindows().size(), 3);
    QString bannerKey;
    for (auto it = frame->webWindows().constBegin(); it != frame->webWindows().constEnd(); ++it)
        if (it.key().endsWith(QLatin1String("-4")))
            bannerKey = it.key();
    QVERIFY(!bannerKey.isEmpty());
    WebWnd *banner = frame->webWindows().value(bannerKey);
    QTRY_COMPARE_WITH_TIMEOUT(banner->pageUrl().toString(), sim("/web/banners/1"), 20000);

    // The refresh result reaches only the window under its key.
    auto *stack = banner->findChild<QStackedWidget *>("stckWgt");
    const QString otherKey = *keys.begin();
    WebWnd *other = frame->webWindows().value(otherKey);
    QTRY_COMPARE_WITH_TIMEOUT(other->findChild<QStackedWidget *>("stckWgt")->currentWidget()->objectName(),
                              QStringLiteral("webEngineView"), 20000);
    emit CHttpClient::getInstance()->sigUpdateToken(1, QStringLiteral("网络异常"), bannerKey);
    QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("errPage"));
    QCOMPARE(other->findChild<QStackedWidget *>("stckWgt")->currentWidget()->objectName(),
             QStringLiteral("webEngineView"));
    QSignalSpy reloaded(banner->page()->view(), &QWebEngineView::loadFinished);
    emit CHttpClient::getInstance()->sigUpdateToken(0, QString(), bannerKey);
    QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("webEngineView"));
    QVERIFY(reloaded.wait(20000));
    QCOMPARE(banner->pageUrl().toString(), sim("/web/banners/1"));
}

// The demo company's list (the simulator's own data) has a web application
// for this client: a click on its tile opens its page, on the service's host,
// with the session's token, and again after its window was closed.
void TestAppcWebShell::demoWebApplicationTile()
{
    MainFrame *frame = m_win.frame.get();
    QTRY_VERIFY_WITH_TIMEOUT(m_win.tile(2004), 15000);
    CAppItemWnd *tile = m_win.tile(2004);
    QCOMPARE(tile->getAppInfo().appName, QStringLiteral("访客登记"));
    QVERIFY(tile->hasDesktopMark());
    const QList<QString> before = frame->webWindows().keys();
    tile->TriggerOpen();
    QCOMPARE(frame->webWindows().size(), before.size() + 1);
    WebWnd *window = nullptr;
    for (auto it = frame->webWindows().constBegin(); it != frame->webWindows().constEnd(); ++it)
        if (!before.contains(it.key()))
            window = it.value();
    QVERIFY(window && window->isVisible());
    QVERIFY(window->key().endsWith(QLatin1String("-2004")));
    QTRY_COMPARE_WITH_TIMEOUT(window->pageUrl().toString(), sim("/web/apps/visitor?token=tok-a&from=pc"), 20000);
    auto *stack = window->findChild<QStackedWidget *>("stckWgt");
    QTRY_COMPARE_WITH_TIMEOUT(stack->currentWidget()->objectName(), QStringLiteral("webEngineView"), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(window->page()->view()->title(), QStringLiteral("访客登记"), 10000);

    // While its window is open a click opens no second one; after the close
    // the next click opens the page again.
    tile->TriggerOpen();
    QCOMPARE(frame->webWindows().size(), before.size() + 1);
    window->findChild<QPushButton *>("closebtn")->click();
    QCOMPARE(frame->webWindows().size(), before.size());
    tile->TriggerOpen();
    QCOMPARE(frame->webWindows().size(), before.size() + 1);
    WebWnd *again = nullptr;
    for (auto it = frame->webWindows().constBegin(); it != frame->webWindows().constEnd(); ++it)
        if (!before.contains(it.key()))
            again = it.value();
    QVERIFY(again && again != window && again->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(again->pageUrl().toString(), sim("/web/apps/visitor?token=tok-a&from=pc"), 20000);
}

void TestAppcWebShell::userNameShownAsTyped()
{
    auto *label = m_win.frame->findChild<QLabel *>("usernamelabel");
    QVERIFY(label);
    const QString name = CGlobalParam::g_UserInfo.nickName;
    QCOMPARE(label->text(), name);
    // Shown, not interpreted: the label needs the room of every character.
    QVERIFY(label->sizeHint().width() >= QFontMetrics(label->font()).horizontalAdvance(name));
}

// Runs last: it logs out.
void TestAppcWebShell::sessionTokenLeavesNoTrace()
{
    MainFrame *frame = m_win.frame.get();
    const QString token = QStringLiteral("probeTok7Q3xZ9w");
    CGlobalParam::g_TokenInfo.strToken = token;
    AppInfo app;
    app.appId = 2099;
    app.appName = QStringLiteral("桥接页");
    app.supportClientType = QStringLiteral("4");
    app.routeUrl = sim("/web/bridge");
    const QList<QString> before = frame->webWindows().keys();
    frame->OnOpenAppSlot(app, 0);
    WebWnd *window = nullptr;
    for (auto it = frame->webWindows().constBegin(); it != frame->webWindows().constEnd(); ++it)
        if (!before.contains(it.key()))
            window = it.value();
    QVERIFY(window);
    const QString address = sim("/web/bridge?token=" + token + "&from=pc");
    QTRY_COMPARE_WITH_TIMEOUT(window->pageUrl().toString(), address, 20000);
    QWebEngineProfile *profile = window->page()->view()->page()->profile();
    QVERIFY(profile->isOffTheRecord());

    // The page's script and a link of it: neither request carries the address.
    QVERIFY(signintest::waitForRequests(m_sim, "/web/qwebchannel.js", 1));
    window->page()->view()->page()->runJavaScript(QStringLiteral("location.href = '/web/next';"));
    QVERIFY(signintest::waitForRequests(m_sim, "/web/next", 1));
    QTRY_COMPARE_WITH_TIMEOUT(window->pageUrl().toString(), sim("/web/next"), 20000);
    for (const QJsonValue &entry : m_sim.requests()) {
        const QJsonObject headers = entry.toObject().value("headers").toObject();
        for (auto it = headers.constBegin(); it != headers.constEnd(); ++it)
            QVERIFY2(!it.value().toString().contains(token),
                     qPrintable(entry.toObject().value("path").toString() + " " + it.key()));
    }
    // A cookie of the session, which the logout drops.
    qRegisterMetaType<QNetworkCookie>();
    QSignalSpy cookieAdded(profile->cookieStore(), &QWebEngineCookieStore::cookieAdded);
    QSignalSpy cookieRemoved(profile->cookieStore(), &QWebEngineCookieStore::cookieRemoved);
    window->page()->view()->page()->runJavaScript(QStringLiteral("document.cookie = 'sess=alive; max-age=3600';"));
    QTRY_VERIFY_WITH_TIMEOUT(named(cookieAdded, "sess"), 10000);

    window->findChild<QPushButton *>("closebtn")->click();
    QTimer::singleShot(200, [] {
        if (auto *ask = qobject_cast<CModalTipWnd *>(QApplication::activeModalWidget()))
            ask->OnOkBtnClicked();
    });
    const int restarts = m_win.restarts;
    frame->OnLogOutSlot();
    QCOMPARE(m_win.restarts, restarts + 1);
    QTRY_VERIFY_WITH_TIMEOUT(named(cookieRemoved, "sess"), 10000);
    // Give the web engine's writers time to leave anything they would.
    QTest::qWait(1500);
    QCOMPARE(filesHolding(QDir::homePath(), token.toUtf8()), QStringList());
}

int main(int argc, char *argv[])
{
    std::unique_ptr<QTemporaryDir> home(mftest::isolateHome());
    // The web engine's data and cache folders follow the home.
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_CACHE_HOME");
    QApplication app(argc, argv);
    TestAppcWebShell test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_appc_webshell.moc"
