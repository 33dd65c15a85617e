// The host's windows that lie over one of its pages, with the launcher's
// window partly off the screen (moved past the screen's right and bottom
// edges, or past its left edge): a window manager that pulls a new dialog
// fully on screen must not part it from its page. Under openbox, read from
// the X server.

#include "hostwindowwalk.h"
#include "recallview.h"
#include "testskip.h"

#include <QAbstractButton>
#include <QScreen>
#include <QTest>

using hostwalk::Shown;
using hostwalk::shownWindow;

class TestHostWindowWalkOffscreen : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void downloadDialogStaysOverItsPage_data();
    void downloadDialogStaysOverItsPage();

private:
    hostwalk::Embedding m_walk;
};

void TestHostWindowWalkOffscreen::initTestCase()
{
    if (!QX11Info::isPlatformX11())
        TAVLO_SKIP_OR_FAIL("needs an X server (xvfb-run)");
    const QString failed = m_walk.start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

void TestHostWindowWalkOffscreen::cleanupTestCase()
{
    m_walk.stop();
}

void TestHostWindowWalkOffscreen::downloadDialogStaysOverItsPage_data()
{
    // The launcher's top-left, from the screen's bottom-right corner or its left edge.
    QTest::addColumn<QPoint>("fromBottomRight");
    QTest::addColumn<QPoint>("fromLeft");
    QTest::newRow("past the right and bottom edges") << QPoint(-900, -500) << QPoint();
    QTest::newRow("past the left edge") << QPoint() << QPoint(-300, 60);
}

void TestHostWindowWalkOffscreen::downloadDialogStaysOverItsPage()
{
    QFETCH(QPoint, fromBottomRight);
    QFETCH(QPoint, fromLeft);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QPoint to = fromLeft.isNull() ? screen.bottomRight() + QPoint(1, 1) + fromBottomRight : fromLeft;
    MainClient *host = m_walk.host();
    QWidget *launcher = m_walk.launcher();
    const QPoint inside = windowwalk::screenPos(host) - windowwalk::screenPos(launcher);
    launcher->move(to);
    QTRY_COMPARE_WITH_TIMEOUT(windowwalk::screenPos(launcher), to, hostwalk::kSettle);
    QTRY_COMPARE_WITH_TIMEOUT(windowwalk::screenPos(host), to + inside, hostwalk::kSettle);
    QTRY_COMPARE_WITH_TIMEOUT(host->pos(), windowwalk::screenPos(host), hostwalk::kSettle);
    const QRect hostRect(windowwalk::screenPos(host), host->size());
    QVERIFY2(!screen.contains(hostRect), "the host's window lies wholly on the screen");

    host->OnPlayBackBtnClicked();
    CRecallView *playback = host->PlaybackModule();
    QVERIFY(playback);
    playback->findChild<QAbstractButton *>(QStringLiteral("dwnCldVidBtn"))->click();
    // Over the playback page, reaching 70 pixels over the resource panel's column.
    Shown shown{shownWindow("CldDownWnd"), QRect(windowwalk::screenPos(playback) - QPoint(70, 0),
                                                 QSize(playback->width() + 71, playback->height() + 2))};
    QWidget *dialog = shown.window;
    shown.close = [dialog] {
        if (auto *close = dialog ? dialog->findChild<QAbstractButton *>(QStringLiteral("clsPshBtn")) : nullptr)
            close->click();
    };
    const QString why = m_walk.verdict(shown);
    QVERIFY2(why.isEmpty(), qPrintable(why));
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TestHostWindowWalkOffscreen test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_hostwindowwalk_offscreen.moc"
