// What a task bar lists of the launcher's windows, read from the X server
// under icewm, whose task bar lists every managed window that does not ask to
// be left out: the alarm card, the update manager, menus and questions over
// the main window are left out (_NET_WM_STATE_SKIP_TASKBAR, also after a
// hide and a show, when the window manager has dropped the window's states);
// a window that is listed carries the program's own title, never a form's
// placeholder ("Form", "Dialog", "PushedMsgWnd").

#include "befinstipwnd.h"
#include "loginwnd.h"
#include "mftestsupport.h"
#include "modaltipwnd.h"
#include "pushedmsgwnd.h"
#include "retrpwdwnd.h"
#include "syscenwnd.h"
#include "taskbarentries.h"
#include "testskip.h"
#include "upctrlwnd.h"
#include "windowmanager.h"

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QX11Info>

#include <xcb/xcb.h>

#include <functional>
#include <memory>

namespace {

const char kTitle[] = "QvTavloClient";

QVector<xcb_atom_t> atoms(xcb_window_t window, const char *name)
{
    xcb_connection_t *c = QX11Info::connection();
    xcb_get_property_reply_t *reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, testwm::atom(name), XCB_ATOM_ATOM, 0, 1024), nullptr);
    QVector<xcb_atom_t> out;
    if (reply) {
        const auto *data = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
        for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i)
            out << data[i];
    }
    free(reply);
    return out;
}

QString netWmName(xcb_window_t window)
{
    xcb_connection_t *c = QX11Info::connection();
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, testwm::atom("_NET_WM_NAME"), testwm::atom("UTF8_STRING"), 0, 1024), nullptr);
    QString out;
    if (reply)
        out = QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(reply)),
                                xcb_get_property_value_length(reply));
    free(reply);
    return out;
}

QVector<xcb_window_t> clientList()
{
    return testwm::rootWindowList("_NET_CLIENT_LIST");
}

bool skipsTaskbar(xcb_window_t window)
{
    return atoms(window, "_NET_WM_STATE").contains(testwm::atom("_NET_WM_STATE_SKIP_TASKBAR"));
}

using Factory = std::function<QWidget *(QWidget *mainWindow)>;

struct Row {
    const char *name;
    bool listed;
    Factory make;
};

const QVector<Row> &rows()
{
    static const QVector<Row> table = {
        // Windows of their own: listed, under the program's title.
        {"sign-in window", true, [](QWidget *) { return new CLoginWnd; }},
        {"password reset without owner", true, [](QWidget *) { return new CRetrPwdWnd(nullptr); }},
        // Cards, tool windows, menus and questions: left out.
        {"alarm card", false, [](QWidget *) { return new CPushedMsgWnd; }},
        {"update manager", false, [](QWidget *main) { return new UpCtrlWnd(main); }},
        {"install question", false,
         [](QWidget *main) {
             return new BefInsTipWnd(0, 0, QStringLiteral("QvTavloClient"), QStringLiteral("3.2.1.9"),
                                     QStringLiteral("客户端"), main);
         }},
        {"system menu", false, [](QWidget *main) { return new CSysCenWnd(main); }},
        {"sign-out question", false,
         [](QWidget *main) {
             return new CModalTipWnd(QStringLiteral("确定要退出账号吗？"), 1, 0, QStringLiteral("logoutWnd"), main);
         }},
    };
    return table;
}

} // namespace

class TestMfTaskbar : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void taskbarEntries_data();
    void taskbarEntries();

private:
    QProcess m_icewm;
    QTemporaryDir m_icewmHome;
    std::unique_ptr<QWidget> m_main;
};

void TestMfTaskbar::initTestCase()
{
    if (!QX11Info::isPlatformX11())
        TAVLO_SKIP_OR_FAIL("needs an X server (xvfb-run)");
    QVERIFY(!testwm::ready());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_icewmHome.path());
    m_icewm.setProcessEnvironment(env);
    m_icewm.start(QStringLiteral("icewm"), QStringList());
    if (!m_icewm.waitForStarted())
        TAVLO_SKIP_OR_FAIL("icewm is missing (scripts/install-deps)");
    QVERIFY2(QTest::qWaitFor([] { return testwm::ready(); }, 30000), "icewm never named its check window");
    TaskbarEntries::install();
    // The launcher's main window, as the owner of what opens over it.
    m_main.reset(new QWidget);
    m_main->setWindowTitle(QString::fromLatin1(kTitle));
    m_main->setGeometry(100, 100, 1200, 760);
    m_main->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
}

void TestMfTaskbar::cleanupTestCase()
{
    m_main.reset();
    m_icewm.terminate();
    m_icewm.waitForFinished(20000);
}

void TestMfTaskbar::taskbarEntries_data()
{
    QTest::addColumn<int>("row");
    for (int i = 0; i < rows().size(); ++i)
        QTest::newRow(rows().at(i).name) << i;
}

void TestMfTaskbar::taskbarEntries()
{
    QFETCH(int, row);
    const Row &r = rows().at(row);
    std::unique_ptr<QWidget> window(r.make(m_main.get()));
    QVERIFY(window->isWindow());
    // Twice: icewm drops a window's states when it is withdrawn.
    for (int round = 0; round < 2; ++round) {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const xcb_window_t id = xcb_window_t(window->winId());
        QTRY_VERIFY_WITH_TIMEOUT(clientList().contains(id), 20000);
        QCOMPARE(skipsTaskbar(id), !r.listed);
        if (r.listed)
            QCOMPARE(netWmName(id), QString::fromLatin1(kTitle));
        window->hide();
        QTRY_VERIFY_WITH_TIMEOUT(!clientList().contains(id), 20000);
    }
}

int main(int argc, char *argv[])
{
    std::unique_ptr<QTemporaryDir> home(mftest::isolateHome());
    QApplication app(argc, argv);
    QGuiApplication::setApplicationDisplayName(QString::fromLatin1(kTitle));
    // The sign-in window asks the service at once: nothing listens there.
    const QString nowhere = QStringLiteral("http://127.0.0.1:9");
    mftest::writeConfig({{"Login/ServUrl", nowhere},
                         {"Login/DcLogUrl", nowhere},
                         {"Login/OpenAuthUrl", nowhere},
                         {"Login/WsUrl", QStringLiteral("ws://127.0.0.1:9")}});
    TestMfTaskbar test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_mf_taskbar.moc"
