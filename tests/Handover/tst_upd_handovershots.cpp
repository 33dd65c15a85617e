// Draws Handover's two pages on the X server and keeps the pictures in
// <build>/tests/artifacts/ for a look by eye; checks that the Chinese title
// and texts are drawn, and that the window opens centred on the screen as the
// X server has it, on bare X and under a window manager.

#include "handover.h"
#include "testpaths.h"
#include "uifont.h"
#include "windowmanager.h"

#include <QDir>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString artifactDir()
{
    return tavloTestDir() + QStringLiteral("/artifacts");
}

// Pixels clearly darker than the white card: text strokes.
int darkPixels(const QImage &img, const QRect &rect)
{
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (qGray(img.pixel(x, y)) < 128)
                ++n;
    return n;
}

QImage shoot(QWidget &w)
{
    QTest::qWait(150);
    return w.screen()->grabWindow(0, w.x(), w.y(), w.width(), w.height()).toImage();
}

} // namespace

class TestHandoverShots : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void pages();
    void centredOnTheScreen();
};

void TestHandoverShots::initTestCase()
{
    QVERIFY2(QGuiApplication::platformName() == "xcb", "needs the X server (xvfb-run)");
    QVERIFY2(!UiFont_Install().isEmpty(), "no CJK font installed");
    QVERIFY(QDir().mkpath(artifactDir()));
    // Once on bare X, once under a window manager (TAVLO_TEST_WM).
    QCOMPARE(testwm::ready(), testwm::wanted());
}

void TestHandoverShots::pages()
{
    QTemporaryDir dir;
    // From a folder it refuses no task starts; the reports below set the pages.
    Handover window({"Handover", "allVerNums:1"}, dir.path());
    window.move(100, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    taskState progress;
    progress.nInsVerIdx = 1;
    progress.nInsFleCnt = 10;
    progress.nInsFleDone = 6;
    window.slot_updateStt(0, progress);
    const QImage progressShot = shoot(window);
    QVERIFY(progressShot.save(artifactDir() + "/handover-progress.png"));
    // Title at 20+40, text at 20+80+22, the bar's green part from x 60.
    QVERIFY(darkPixels(progressShot, QRect(200, 60, 120, 20)) > 30);
    QVERIFY(darkPixels(progressShot, QRect(60, 122, 160, 16)) > 30);
    const QColor chunk = progressShot.pixelColor(100, 100 + 57);
    QVERIFY2(chunk.green() > 150 && chunk.red() < 150, qPrintable(chunk.name()));

    taskState failed;
    failed.nProcState = 10;
    failed.strMsg = QStringLiteral("解压完成后替换安装文件失败");
    window.slot_updateStt(0, failed);
    const QImage errorShot = shoot(window);
    QVERIFY(errorShot.save(artifactDir() + "/handover-error.png"));
    QVERIFY(darkPixels(errorShot, QRect(150, 136, 220, 18)) > 30);
}

void TestHandoverShots::centredOnTheScreen()
{
    // The launcher's window is still on the screen when Handover starts: a
    // window manager left to itself places the new window clear of it.
    QWidget launcher(nullptr, Qt::FramelessWindowHint);
    launcher.resize(1366, 768);
    const QRect screenArea = QGuiApplication::primaryScreen()->availableGeometry();
    launcher.move(screenArea.center() - launcher.rect().center());
    launcher.show();
    QVERIFY(QTest::qWaitForWindowExposed(&launcher));
    QTemporaryDir dir;
    Handover window({"Handover", "allVerNums:1"}, dir.path());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect screen = window.screen()->availableGeometry();
    const QPoint centred(screen.x() + (screen.width() - window.width()) / 2,
                         screen.y() + (screen.height() - window.height()) / 2);
    QTRY_COMPARE(testwm::onScreen(&window).topLeft(), centred);
}

QTEST_MAIN(TestHandoverShots)
#include "tst_upd_handovershots.moc"
