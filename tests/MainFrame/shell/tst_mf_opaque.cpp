// Translucent pop-ups on an X server without a compositing manager (Xvfb,
// many plain desktops): the part of the window that is only shadow or veil
// must not paint what lies behind it black. The window behind is one solid
// colour; the screen is read back beside the pop-up's card and inside it.

#include "modaltipwnd.h"
#include "newversionwnd.h"
#include "opaquewindows.h"
#include "testskip.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QX11Info>

#include <memory>

namespace {

const QColor kBehind(40, 170, 90);

QColor screenPixel(const QPoint &global)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, global.x(), global.y(), 1, 1).toImage().pixelColor(0, 0);
}

} // namespace

class TestMfOpaque : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void shadowAndVeilKeepWhatIsBehind_data();
    void shadowAndVeilKeepWhatIsBehind();
};

void TestMfOpaque::initTestCase()
{
    if (!QX11Info::isPlatformX11())
        TAVLO_SKIP_OR_FAIL("needs an X server (xvfb-run)");
    if (QX11Info::isCompositingManagerRunning())
        QSKIP("a compositing manager runs: shadows are composited");
    OpaqueWindows::install();
}

void TestMfOpaque::shadowAndVeilKeepWhatIsBehind_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QPoint>("beside"); // in the pop-up's window, outside its card
    // The update prompt's veil covers the whole main window around its card.
    QTest::newRow("update prompt") << 0 << QPoint(30, 30);
    // The question dialog's 10-pixel shadow margin.
    QTest::newRow("question dialog") << 1 << QPoint(4, 110);
}

void TestMfOpaque::shadowAndVeilKeepWhatIsBehind()
{
    QFETCH(int, kind);
    QFETCH(QPoint, beside);
    QWidget behind;
    behind.setWindowFlags(Qt::FramelessWindowHint);
    QPalette palette = behind.palette();
    palette.setColor(QPalette::Window, kBehind);
    behind.setPalette(palette);
    behind.setAutoFillBackground(true);
    behind.setGeometry(50, 50, 1000, 700);
    behind.show();
    QVERIFY(QTest::qWaitForWindowExposed(&behind));

    QWidget *popup = nullptr;
    std::unique_ptr<CNewVersionWnd> prompt;
    if (kind == 0) {
        prompt.reset(new CNewVersionWnd(&behind));
        versionInfo v;
        v.strVerCode = QStringLiteral("3.2.1.9");
        v.strUpContent = QStringLiteral("演示更新");
        v.nFileSize = 2048;
        prompt->setNewVerInfo({v}, {}, QString(), 0);
        prompt->resize(behind.size());
        prompt->move(behind.pos());
        popup = prompt.get();
    } else {
        popup = new CModalTipWnd(QStringLiteral("确定要退出账号吗？"), 1, 0, QStringLiteral("logoutWnd"), &behind);
        popup->move(behind.pos() + QPoint(100, 100));
    }
    popup->show();
    QVERIFY(QTest::qWaitForWindowExposed(popup));
    QWidget *card = popup->findChild<QFrame *>(QStringLiteral("frame"));
    if (!card)
        card = popup->findChild<QWidget *>(QStringLiteral("logoutWnd"));
    QVERIFY(card);
    QVERIFY(!card->geometry().contains(beside));
    QTRY_COMPARE(screenPixel(popup->mapToGlobal(beside)), kBehind);
    // The card itself is drawn, opaque (a plain spot of its white).
    QCOMPARE(screenPixel(card->mapToGlobal(QPoint(12, 30))), QColor(Qt::white));
    popup->close();
    if (kind == 1)
        QTRY_VERIFY(!behind.findChild<CModalTipWnd *>());
}

QTEST_MAIN(TestMfOpaque)
#include "tst_mf_opaque.moc"
