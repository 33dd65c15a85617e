// The host's windows as transients of the launcher's window, under a window
// manager: a dialog over another of the host's windows stays above the
// launcher's window when that is raised, also after its owner was hidden and
// shown again while the dialog stayed up (the window manager forgets an
// owner's transients as it lets the owner go).

#include "launcherowner.h"
#include "testskip.h"
#include "windowmanager.h"
#include "windowwalk.h"

#include <QDialog>
#include <QTest>
#include <QWindow>
#include <QX11Info>

class TestLauncherOwner : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void dialogStaysAboveAfterItsOwnerCameBack();
};

namespace {

bool managed(const QWidget *window)
{
    return QTest::qWaitFor([window] { return testwm::stacking().contains(xcb_window_t(window->winId())); }, 10000);
}

bool ownedBy(const QWidget *window, const QWidget *owner)
{
    return QTest::qWaitFor(
        [&] { return testwm::windowProperty(xcb_window_t(window->winId()), "WM_TRANSIENT_FOR") == owner->winId(); },
        10000);
}

} // namespace

void TestLauncherOwner::initTestCase()
{
    if (!QX11Info::isPlatformX11())
        TAVLO_SKIP_OR_FAIL("needs an X server (xvfb-run)");
    if (!testwm::ready())
        TAVLO_SKIP_OR_FAIL("needs a window manager (TAVLO_TEST_WM=openbox)");
}

void TestLauncherOwner::dialogStaysAboveAfterItsOwnerCameBack()
{
    QWidget launcher;
    launcher.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    launcher.setGeometry(100, 100, 900, 700);
    windowwalk::ownGroup(&launcher);
    launcher.show();
    QVERIFY(QTest::qWaitForWindowExposed(&launcher));
    QWidget hostMain; // embedded in the launcher's window in the product; never shown here
    CLauncherOwner owner(&hostMain, [&launcher] { return quint64(launcher.winId()); });

    QDialog chooser;
    chooser.setGeometry(200, 200, 600, 400);
    chooser.show();
    QVERIFY(managed(&chooser));
    QVERIFY(ownedBy(&chooser, &launcher));
    QDialog mode(&chooser);
    mode.setGeometry(300, 300, 300, 150);
    mode.show();
    QVERIFY(managed(&mode));
    QVERIFY(ownedBy(&mode, &chooser));

    // The chooser goes and comes back (as when its page is left and shown
    // again) while the dialog stays up.
    chooser.hide();
    QVERIFY(QTest::qWaitFor([&] { return !testwm::stacking().contains(xcb_window_t(chooser.winId())); }, 10000));
    chooser.show();
    QVERIFY(managed(&chooser));
    QVERIFY(ownedBy(&chooser, &launcher));

    // A click into the launcher's window raises it: both stay above.
    launcher.activateWindow();
    launcher.raise();
    QVERIFY(QTest::qWaitFor(
        [&] { return testwm::windowProperty(QX11Info::appRootWindow(), "_NET_ACTIVE_WINDOW") == launcher.winId(); },
        10000));
    QVERIFY(QTest::qWaitFor([&] { return windowwalk::stackedAbove(&chooser, &launcher).isEmpty(); }, 10000));
    QString wrong;
    const bool above = QTest::qWaitFor([&] { return (wrong = windowwalk::stackedAbove(&mode, &launcher)).isEmpty(); }, 3000);
    QVERIFY2(above, qPrintable(QStringLiteral("the dialog: ") + wrong));
}

QTEST_MAIN(TestLauncherOwner)
#include "tst_launcherowner.moc"
