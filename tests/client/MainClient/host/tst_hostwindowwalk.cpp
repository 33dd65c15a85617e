// The host's windows of their own under a window manager, with the host's
// window embedded in the launcher's as the launcher embeds it, after the
// launcher's window was moved: each opens where its owner places it, read
// from the X server (not from Qt's idea of the embedded window's place, which
// a move of the launcher does not reach), and shows above the launcher's
// window in the window manager's stacking. Every window class of the host's
// sources needs a row.

#include "hostpagesfixture.h"
#include "livewall.h"
#include "testskip.h"
#include "windowmanager.h"
#include "windowwalk.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

#include <functional>
#include <map>
#include <memory>

namespace {

// The launcher's title bar and tab bar above its application page.
const QPoint kPageAt(0, 44 + 28);
// Where the launcher's window is moved before the walk.
const QPoint kLauncherAt(277, 156);

struct Shown
{
    QWidget *window = nullptr;
    QRect expected; // where its owner places it, on the screen
};

using Show = std::function<Shown(MainClient *host)>;

// The module libraries keep their classes to themselves: their windows are
// found by class name.
QWidget *byClass(const QObject *under, const char *cls)
{
    for (QWidget *w : under->findChildren<QWidget *>())
        if (qstrcmp(w->metaObject()->className(), cls) == 0)
            return w;
    return nullptr;
}

// A camera of the demo company played in the live view's first window, with
// its tool bar shown as the mouse over the window shows it; the tool bar.
QWidget *shownToolBar(CLiveWall *live)
{
    CAMERA_INFORMATION cam;
    cam.deviceSerial = "F31640555";
    cam.channelNo = 1;
    cam.id = 18;
    cam.orgId = 1212;
    cam.srcType = 1;
    cam.status = 1;
    cam.channelName = "cam-F31640555";
    emit live->WhichPlayWndClickedSig(std::string(), -1, 0, true);
    live->OnDevItemDbClicked(QVariant::fromValue(cam), -1);
    QWidget *bar = nullptr;
    QTest::qWaitFor(
        [&] {
            for (QWidget *wnd : live->findChildren<QWidget *>(QStringLiteral("Wnd"))) {
                if (qstrcmp(wnd->metaObject()->className(), "CChildWndPlay") != 0 || !wnd->isVisible())
                    continue;
                QEvent enter(QEvent::Enter);
                QCoreApplication::sendEvent(wnd, &enter);
                bar = byClass(wnd, "CTransParentWnd");
                if (bar && bar->isVisible())
                    return true;
            }
            return false;
        },
        30000);
    return bar && bar->isVisible() ? bar : nullptr;
}

const std::map<QString, Show> &rows()
{
    static const std::map<QString, Show> table = {
        // Beside the resource panel, at the live view's top.
        {"public/include/orgtree/orggrpwnd.cpp:OrgGrpWnd",
         [](MainClient *host) {
             host->OnPlayRealBtnClicked();
             CLiveWall *live = host->LiveView();
             auto *expand = live ? live->findChild<QCheckBox *>(QStringLiteral("expChkBx")) : nullptr;
             if (!expand)
                 return Shown();
             // The panel hands its drop-down to the live view a little after it is made.
             QWidget *dropDown = nullptr;
             QTest::qWaitFor(
                 [&] {
                     for (QWidget *w : live->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
                         if (qstrcmp(w->metaObject()->className(), "OrgGrpWnd") == 0)
                             dropDown = w;
                     return dropDown != nullptr;
                 },
                 5000);
             expand->click();
             const QWidget *panel = live->findChild<QWidget *>(QStringLiteral("leftwidget"));
             if (!dropDown || !panel)
                 return Shown();
             return Shown{dropDown, QRect(windowwalk::screenPos(live, QPoint(panel->width(), 0)), dropDown->size())};
         }},
        // Over the video of its play window, as large.
        {"client/MainClient/liveview/player/transparentwnd.cpp:CTransParentWnd",
         [](MainClient *host) {
             host->OnPlayRealBtnClicked();
             QWidget *bar = shownToolBar(host->LiveView());
             if (!bar)
                 return Shown();
             const QWidget *wnd = bar->parentWidget();
             const QWidget *video = wnd->findChild<QWidget *>(QStringLiteral("widget"));
             return Shown{bar, QRect(windowwalk::screenPos(wnd), video->size())};
         }},
    };
    return table;
}

} // namespace

class TestHostWindowWalk : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyWindowClassHasARow();
    void placedByItsOwnerAboveTheMainWindow_data();
    void placedByItsOwnerAboveTheMainWindow();

private:
    QTemporaryDir m_home;
    CloudSimProcess m_sim;
    QWidget m_launcher;
    std::unique_ptr<MainClient> m_host;
};

void TestHostWindowWalk::initTestCase()
{
    if (!QX11Info::isPlatformX11())
        TAVLO_SKIP_OR_FAIL("needs an X server (xvfb-run)");
    QVERIFY(testwm::ready());
    // Frameless, as the launcher's main window.
    m_launcher.setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint);
    const QString failed = hostpages::startHost(m_home, m_sim, m_launcher, m_host);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    // As the launcher embeds the host's window into its page.
    m_launcher.resize(1366, 768);
    windowwalk::ownGroup(&m_launcher);
    QWidget *page = QWidget::createWindowContainer(QWindow::fromWinId(m_host->winId()), &m_launcher);
    page->setGeometry(QRect(kPageAt, hostpages::kHostSize));
    m_launcher.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_launcher));
    const auto embedded = [this] {
        return windowwalk::screenPos(m_host.get()) == windowwalk::screenPos(&m_launcher, kPageAt);
    };
    QVERIFY(QTest::qWaitFor(embedded));
    m_launcher.move(kLauncherAt);
    QVERIFY(QTest::qWaitFor([&] { return windowwalk::screenPos(&m_launcher) == kLauncherAt && embedded(); }));
}

void TestHostWindowWalk::cleanupTestCase()
{
    hostpages::stopHost(m_launcher, m_host);
}

void TestHostWindowWalk::everyWindowClassHasARow()
{
    const QStringList found = windowwalk::windowClasses({"client/MainClient", "public/include"});
    QVERIFY(!found.isEmpty());
    QStringList missing;
    for (const QString &cls : found)
        if (!rows().count(cls))
            missing << cls;
    QVERIFY2(missing.isEmpty(), qPrintable("windows without a row: " + missing.join(", ")));
    for (const auto &row : rows())
        QVERIFY2(found.contains(row.first), qPrintable(row.first + " is no longer a window of its own"));
}

void TestHostWindowWalk::placedByItsOwnerAboveTheMainWindow_data()
{
    QTest::addColumn<QString>("cls");
    for (const auto &row : rows())
        QTest::newRow(qPrintable(row.first.section(':', 1))) << row.first;
}

void TestHostWindowWalk::placedByItsOwnerAboveTheMainWindow()
{
    QFETCH(QString, cls);
    const Shown shown = rows().at(cls)(m_host.get());
    QVERIFY2(shown.window, "the window did not show");
    QVERIFY(QTest::qWaitForWindowExposed(shown.window));
    const QString why = windowwalk::placeAndStacking(shown.window, shown.expected, &m_launcher);
    shown.window->hide();
    QVERIFY2(why.isEmpty(), qPrintable(why));
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TestHostWindowWalk test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_hostwindowwalk.moc"
