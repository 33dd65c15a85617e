// The title bar's update-manager icon: drawn at rest, while a download runs
// (its animation), after it and under the pointer, so that the red dot of a
// pending update never stands alone.

#include "mainframe.h"

#include "mftestsupport.h"

#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QMovie>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Light pixels the label draws (the icon is white on the blue title bar).
int lightPixels(QLabel *label)
{
    const QImage image = label->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qAlpha(p) > 200 && qRed(p) > 180 && qGreen(p) > 180 && qBlue(p) > 180)
                ++n;
        }
    return n;
}

} // namespace

class TestMfTitleIcons : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void updateIconDrawnInEveryState();

private:
    std::unique_ptr<QTemporaryDir> m_home;
};

void TestMfTitleIcons::initTestCase()
{
    m_home.reset(mftest::isolateHome());
    // Nothing listens there: the window is only drawn.
    const QString nowhere = QStringLiteral("http://127.0.0.1:9");
    mftest::writeConfig({{"Login/ServUrl", nowhere}, {"Login/DcLogUrl", nowhere}});
}

void TestMfTitleIcons::updateIconDrawnInEveryState()
{
    MainFrame frame;
    frame.InitCtrl();
    frame.resize(1366, 768);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    auto *icon = frame.findChild<QLabel *>(QStringLiteral("upManagShwLbl"));
    QVERIFY(icon);
    // A few strokes of a 16-pixel icon at least.
    const int enough = 12;
    QVERIFY2(lightPixels(icon) >= enough, "at rest");

    frame.startDwnMovie();
    QVERIFY(icon->movie());
    QVERIFY2(icon->movie()->isValid(), "the download animation does not load");
    QTRY_VERIFY(icon->movie()->currentFrameNumber() >= 1);
    QVERIFY2(lightPixels(icon) >= enough, "while downloading");

    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(icon, &enter);
    QVERIFY2(lightPixels(icon) >= enough, "under the pointer while downloading");

    frame.stopDwnMovie();
    QVERIFY2(lightPixels(icon) >= enough, "after the download");
    QCoreApplication::sendEvent(icon, &enter);
    QVERIFY2(lightPixels(icon) >= enough, "under the pointer");
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(icon, &leave);
    QVERIFY2(lightPixels(icon) >= enough, "after the pointer left");
}

QTEST_MAIN(TestMfTitleIcons)
#include "tst_mf_titleicons.moc"
