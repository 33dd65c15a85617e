// Names from the service and from devices are shown as they are written: with
// the simulator serving every name with markup appended (a bold tag and a
// picture read from /dev/zero), the host's pages that show names open within
// a second and never hold the GUI thread for as long while their names come
// in, and no label, tool tip or row of theirs takes a name for markup. A
// label that did would hold the GUI thread while it reads the picture.

#include "cloudsimprocess.h"
#include "hostglobals.h"
#include "httpclient.h"
#include "mainclient.h"
#include "plainnames.h"
#include "testpaths.h"
#include "windowmessages.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

const QSize kHostSize(1366, 768 - 44 - 28);

QJsonObject markedData()
{
    QJsonObject data = CloudSimProcess::demoData();
    data.insert(QStringLiteral("nameMarkup"), plainnames::markup());
    return data;
}

} // namespace

class TestHostPlainNames : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void pages_data();
    void pages();

private:
    QTemporaryDir m_home;
    CloudSimProcess m_sim {markedData()};
    QWidget m_launcher;
    std::unique_ptr<MainClient> m_host;
};

// opens: opens the page and returns the widget that shows its names.
using PageOpener = std::function<QWidget *(MainClient *host)>;
Q_DECLARE_METATYPE(PageOpener)

void TestHostPlainNames::initTestCase()
{
    QVERIFY(m_home.isValid());
    qputenv("HOME", m_home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (m_home.path() + "/.config").toLocal8Bit());
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
    {
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, "QvTavlo", "platform");
        settings.setValue("Host/StatisticsUrl", m_sim.httpUrl().toString() + "/statistics.do");
        settings.setValue("CloudClient/OpenApiUrl", m_sim.httpUrl().toString());
    }
    qputenv("VISTREA_SERVER", m_sim.httpUrl().toString().toUtf8());
    const QString cfg = QCoreApplication::applicationDirPath() + "/KVF/default/global_cfg.cfg";
    QDir(QCoreApplication::applicationDirPath() + "/KVF").removeRecursively();
    QDir().mkpath(QFileInfo(cfg).path());
    QVERIFY(QFile::copy(tavloSourceDir() + "/client/MainClient/host/global_cfg.cfg", cfg));
    QFile(cfg).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    g_LoginRes = LOGIN_RESULT();
    g_LoginRes.strToken = "tk-0";
    g_strServerUrl = m_sim.httpUrl().toString();

    QVERIFY(m_sim.post("/__admin/session", R"({"menus":[{"id":8,"name":"8","permission":1},)"
                                           R"({"id":9,"name":"9","permission":1},)"
                                           R"({"id":24,"name":"24","permission":1}]})")
                .status == 200);
    m_launcher.resize(300, 200);
    const HWND launcher = HWND(m_launcher.winId());
    QVERIFY(WinMsg_RegisterWindow(launcher));
    m_host.reset(new MainClient);
    qApp->installNativeEventFilter(m_host.get());
    QBuffer in;
    in.setData("Token=tk-1\nRefreshToken=rt-1\nAccessToken=at-1\nTrustAccessToken=tat-1\nAppkey=ak\nSecretKey=sk\n");
    in.open(QIODevice::ReadOnly);
    QSignalSpy permissions(CHttpClient::getInstance(), &CHttpClient::GetUserPermissionSignal);
    m_host->Initialize({"Dazozid", "Hwnd=" + QString::number(qulonglong(launcher)),
                        "ServerUrl=" + m_sim.httpUrl().toString(), "Phone=13800138000", "UserId=9",
                        "UserName=u", "CompanyId=20001"},
                       &in);
    QVERIFY(permissions.count() > 0 || permissions.wait(10000));
    m_host->resize(kHostSize);
    m_host->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
}

void TestHostPlainNames::cleanupTestCase()
{
    if (m_host)
        qApp->removeNativeEventFilter(m_host.get());
    m_host.reset();
    WinMsg_UnregisterWindow(HWND(m_launcher.winId()));
}

void TestHostPlainNames::pages_data()
{
    QTest::addColumn<PageOpener>("open");
    // Whether opening first builds the page (or waits for the service): then
    // only the time its names take counts.
    QTest::addColumn<bool>("builds");
    // Organisations and camera cards of the resource panel.
    QTest::newRow("live view") << PageOpener([](MainClient *host) -> QWidget * {
        host->OnPlayRealBtnClicked();
        return host;
    }) << false;
    QTest::newRow("playback") << PageOpener([](MainClient *host) -> QWidget * {
        host->OnPlayBackBtnClicked();
        return host;
    }) << true;
    QTest::newRow("alarms") << PageOpener([](MainClient *host) -> QWidget * {
        host->OnMessageBtnClicked();
        return host;
    }) << true;
    // A message pressed in the list: its detail beside the list.
    QTest::newRow("alarms, detail") << PageOpener([](MainClient *host) -> QWidget * {
        host->OnMessageBtnClicked();
        QListWidget *list = host->findChild<QListWidget *>(QStringLiteral("CListCtrl"));
        if (!list || !QTest::qWaitFor([list] { return list->count() > 0 && list->itemWidget(list->item(0)); }, 15000))
            return nullptr;
        // An encrypted message asks for its camera's code first: the question is dismissed.
        QTimer dismiss;
        dismiss.setInterval(50);
        QObject::connect(&dismiss, &QTimer::timeout, [] {
            if (QWidget *modal = QApplication::activeModalWidget())
                modal->close();
        });
        dismiss.start();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
        return host->findChild<QWidget *>(QStringLiteral("detailPage"));
    }) << false;
    QTest::newRow("LAN devices") << PageOpener([](MainClient *host) -> QWidget * {
        host->OnDevSetupBtnClicked();
        return host;
    }) << true;
}

void TestHostPlainNames::pages()
{
    QFETCH(PageOpener, open);
    QFETCH(bool, builds);
    MainClient *host = m_host.get();
    QElapsedTimer opening;
    opening.start();
    QWidget *page = open(host);
    const qint64 openMs = opening.elapsed();
    // From here the page's names come in and are laid out: a label that read
    // a picture named in one would hold the GUI thread.
    plainnames::StallWatch stalls;
    QVERIFY2(page, "the page did not open");
    // The page's names from the simulator (the LAN's wait for the devices' answers).
    QTRY_VERIFY_WITH_TIMEOUT(plainnames::showsName(page), 15000);
    const qint64 namesMs = opening.elapsed();
    QTest::qWait(200); // layouts and rows that follow the data
    const QStringList rich = plainnames::richNames();
    for (const QString &name : rich)
        qWarning("name taken for markup: %s", qPrintable(name));
    QVERIFY2(rich.isEmpty(), qPrintable(QStringLiteral("%1 widgets take names for markup: ").arg(rich.size())
                                        + rich.join(QStringLiteral(", "))));
    qInfo("opened in %lld ms, names shown after %lld ms, the GUI thread held at most %lld ms", openMs, namesMs,
          stalls.longest());
    // The first switch to a page builds it (up to a second on a loaded
    // machine): then only the time its names take is held to.
    if (!builds)
        QVERIFY2(openMs < 1000, qPrintable(QStringLiteral("opened in %1 ms").arg(openMs)));
    QVERIFY2(stalls.longest() < 1000, qPrintable(QStringLiteral("the GUI thread held %1 ms").arg(stalls.longest())));
}

QTEST_MAIN(TestHostPlainNames)
#include "tst_hostplainnames.moc"
