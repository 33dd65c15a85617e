// The launcher's common pop-ups, offscreen; pictures of the dialogs go to
// <build>/tests/artifacts/ for a look by eye.

#include "bgshadowwnd.h"
#include "testpaths.h"
#include "modalmsgwnd.h"
#include "modaltipwnd.h"
#include "syscenwnd.h"
#include "tipmsg.h"
#include "uifont.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// The folder is made on each call, because saving an image does not create missing folders; mkpath
// also succeeds when the folder exists.
QString artifact(const QString &name)
{
    QDir().mkpath(tavloTestDir() + QStringLiteral("/artifacts"));
    return tavloTestDir() + QStringLiteral("/artifacts/") + name;
}

// Clicks the named button of the next modal dialog once its loop runs.
void clickLater(const QString &button)
{
    // Has to be called before exec(), which returns only once the dialog is closed: the zero timer
    // waits in the queue until exec()'s own loop runs it. The name is captured by copy, so it
    // doesn't depend on the caller's string.
    QTimer::singleShot(0, [button] {
        QWidget *dialog = QApplication::activeModalWidget();
        if (!dialog) {
            // Without an active modal widget, a visible top-level QDialog is taken instead. The
            // cast passes over plain widgets such as the tests' owner window; with several dialogs
            // the last one found wins.
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (qobject_cast<QDialog *>(w) && w->isVisible())
                    dialog = w;
            }
        }
        if (auto *b = dialog ? dialog->findChild<QPushButton *>(button) : nullptr)
            b->click();
    });
}

} // namespace

class TestPopups : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void modalTipButtons_data();
    void modalTipButtons();
    void modalTipResults_data();
    void modalTipResults();
    void modalMsgResults();
    void tipReShowExtends();
    void tipDeletesItself();
    void menuClosesSilentlyOnDeactivation();
    void shadowRings();

private:
    // Parent for the pop-ups, shown once and shared by the tests. As a member it outlives those
    // made on a test's stack.
    QWidget m_owner;
};

void TestPopups::initTestCase()
{
    UiFont_Install();
    m_owner.resize(600, 400);
    m_owner.show();
}

void TestPopups::modalTipButtons_data()
{
    QTest::addColumn<int>("hideCancel");
    QTest::addColumn<QPoint>("okPos");
    QTest::addColumn<bool>("cancelShown");
    // The first column is a mode, not a flag: 1 hides the cancel button, 2 shows it. OK then
    // stands at x 20 instead of 100, on the same height.
    QTest::newRow("1: one button, moved to the middle") << 1 << QPoint(100, 140) << false;
    QTest::newRow("2: both buttons") << 2 << QPoint(20, 140) << true;
}

void TestPopups::modalTipButtons()
{
    QFETCH(int, hideCancel);
    QFETCH(QPoint, okPos);
    QFETCH(bool, cancelShown);

    auto *tip = new CModalTipWnd(QStringLiteral("确定要退出登录吗？"), 5, hideCancel, QStringLiteral("logoutWnd"),
                                 &m_owner, QString(), QStringLiteral("再想想"));
    // Shown with show(), not exec(), so the checks below run while it is open. It must be on
    // screen for them: isVisible() is false for any child of a hidden window.
    tip->show();
    QCOMPARE(tip->objectName(), QStringLiteral("logoutWndFrm"));
    QVERIFY(tip->findChild<QWidget *>("logoutWnd"));
    auto *ok = tip->findChild<QPushButton *>("okbtn");
    auto *cancel = tip->findChild<QPushButton *>("cancelbtn");
    QCOMPARE(ok->pos(), okPos);
    QCOMPARE(ok->text(), QStringLiteral("确定"));
    QCOMPARE(cancel->text(), QStringLiteral("再想想"));
    QCOMPARE(cancel->isVisible(), cancelShown);
    // An icon type outside 0..3 keeps the form's hint icon.
    QVERIFY(tip->findChild<QLabel *>("piclabel")->styleSheet().contains("icon_hint.png"));
    QVERIFY(tip->grab().save(artifact(QStringLiteral("mf_modaltipwnd_%1.png").arg(hideCancel))));
    QPointer<CModalTipWnd> guard(tip);
    tip->close();
    // Here the deletion may need the event loop, so the guard is polled until it turns null.
    QTRY_VERIFY(!guard);
}

void TestPopups::modalTipResults_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("result");
    QTest::newRow("ok") << "okbtn" << 1;
    QTest::newRow("cancel") << "cancelbtn" << 0;
    QTest::newRow("close") << "closebtn" << 0;
}

void TestPopups::modalTipResults()
{
    QFETCH(QString, button);
    QFETCH(int, result);
    QPointer<CModalTipWnd> tip(new CModalTipWnd(QStringLiteral("切换企业？"), 1, 0, QStringLiteral("changCorpWnd"),
                                                &m_owner, QStringLiteral("切换企业"), QStringLiteral("放弃切换")));
    // Queued first, as the exec() below blocks until this click ends it.
    clickLater(button);
    QCOMPARE(tip->exec(), result);
    QVERIFY(!tip); // deleted on close
}

void TestPopups::modalMsgResults()
{
    QPointer<CModalMsgWnd> msg(new CModalMsgWnd(QStringLiteral("账户体系已全面升级"), QStringLiteral("TerminalBindWnd"),
                                                &m_owner, QStringLiteral("马上验证")));
    QCOMPARE(msg->findChild<QPushButton *>("okbtn")->text(), QStringLiteral("马上验证"));
    // Shown without blocking for the picture; the same dialog is then run by exec().
    msg->show();
    QVERIFY(msg->grab().save(artifact(QStringLiteral("mf_modalmsgwnd.png"))));
    clickLater(QStringLiteral("closebtn"));
    QCOMPARE(msg->exec(), 0);
    QVERIFY(!msg);
    msg = new CModalMsgWnd(QStringLiteral("text"), QString(), &m_owner);
    clickLater(QStringLiteral("okbtn"));
    QCOMPARE(msg->exec(), 1);
}

void TestPopups::tipReShowExtends()
{
    const int intervalMs = 600;
    // The last argument is false because this tip lives on the stack and must not delete itself;
    // tipDeletesItself passes true for one on the heap.
    CTipMsg tip(QStringLiteral("切换成功"), 3, &m_owner, intervalMs, false);
    tip.show();
    QVERIFY(tip.grab().save(artifact(QStringLiteral("mf_tipmsg.png"))));
    // Half the interval passes before the second show. If that show did not restart the count, the
    // tip would hide about 300 ms later, well under the 540 ms required below.
    QTest::qWait(intervalMs / 2);
    QElapsedTimer sinceReShow;
    tip.ShowTip();
    sinceReShow.start();
    QTRY_VERIFY_WITH_TIMEOUT(!tip.isVisible(), 5000);
    // A full interval from the second show; coarse timers may fire 5 % early.
    QVERIFY2(sinceReShow.elapsed() >= intervalMs * 0.9, qPrintable(QString::number(sinceReShow.elapsed())));
    // Shown again, the same tip counts again.
    tip.SetTipText(QStringLiteral("again"));
    tip.ShowTip();
    QVERIFY(tip.isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!tip.isVisible(), 5000);
}

void TestPopups::tipDeletesItself()
{
    QPointer<CTipMsg> tip(new CTipMsg(QStringLiteral("bye"), 2, &m_owner, 100, true));
    tip->show();
    QTRY_VERIFY(!tip);
}

void TestPopups::menuClosesSilentlyOnDeactivation()
{
    CSysCenWnd menu(&m_owner);
    // Both spies watch from before the first show, so their counts cover the deactivation as well
    // as the later click.
    QSignalSpy about(&menu, &CSysCenWnd::ShowVerWndSig);
    QSignalSpy logout(&menu, &CSysCenWnd::LogoutSig);
    menu.show();
    QVERIFY(menu.grab().save(artifact(QStringLiteral("mf_syscenwnd.png"))));
    // Each entry's icon stands apart from its text.
    for (const char *name : {"tipBtn", "logoutBtn"}) {
        auto *entry = menu.findChild<QPushButton *>(name);
        const QImage img = entry->grab().toImage();
        // One entry per pixel column, true when the column has at least one dark, mostly opaque
        // pixel.
        QList<bool> ink;
        for (int x = 0; x < img.width(); ++x) {
            bool any = false;
            for (int y = 0; y < img.height() && !any; ++y) {
                const QColor c = img.pixelColor(x, y);
                any = c.alpha() > 128 && c.lightness() < 200;
            }
            ink << any;
        }
        // The first blank column after the first inked one ends the icon, and the next inked one
        // starts the text. With ink in columns 2 to 15 and from 21 on, iconEnd is 16, textStart 21
        // and the gap 5. This relies on the icon having no blank column inside it. With no text,
        // textStart is -1 and the gap check fails.
        const int iconEnd = ink.indexOf(false, ink.indexOf(true));
        const int textStart = ink.indexOf(true, iconEnd);
        QVERIFY2(iconEnd > 0 && iconEnd <= 18, name);
        QVERIFY2(textStart - iconEnd >= 3, qPrintable(QStringLiteral("%1: %2 %3").arg(name).arg(iconEnd).arg(textStart)));
    }
    // sendEvent delivers the event before it returns, so the menu's state can be checked at once
    // without waiting.
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(&menu, &deactivate);
    QVERIFY(!menu.isVisible());
    QCOMPARE(about.size() + logout.size(), 0);

    // Kept for the next click; a choice closes it with its signal.
    menu.show();
    menu.findChild<QPushButton *>("logoutBtn")->click();
    QVERIFY(!menu.isVisible());
    QCOMPARE(logout.size(), 1);
    QCOMPARE(about.size(), 0);
}

void TestPopups::shadowRings()
{
    CBgShadowWnd shadow(nullptr);
    shadow.resize(100, 60);
    const QImage image = shadow.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(image.size(), QSize(100, 60));
    // Maps the distance from the window's edge to the alpha expected there. Distances left out,
    // such as 5 or 9, must be transparent, so the shade is a set of separate one-pixel rings,
    // strongest on the inside.
    const QMap<int, int> rings{{10, 31}, {8, 14}, {6, 8}, {4, 4}, {2, 1}};
    const int midX = 50;
    const int midY = 30;
    for (int inset = 0; inset <= 11; ++inset) {
        const int alpha = rings.value(inset, 0);
        // The same inset is probed at the middle of all four sides; 99 and 59 are the last column
        // and row. Inset 4 reads x 4 and 95 in row 30, and y 4 and 55 in column 50, each expecting
        // alpha 4 give or take 1.
        for (const QPoint &p : {QPoint(inset, midY), QPoint(99 - inset, midY), QPoint(midX, inset),
                                QPoint(midX, 59 - inset)}) {
            QVERIFY2(qAbs(qAlpha(image.pixel(p)) - alpha) <= 1,
                     qPrintable(QStringLiteral("inset %1 at %2,%3: alpha %4").arg(inset).arg(p.x()).arg(p.y())
                                    .arg(qAlpha(image.pixel(p)))));
        }
    }
    // Everything at least 12 pixels from each edge, columns 12 to 87 and rows 12 to 47, must be
    // fully transparent, here with no tolerance.
    for (int y = 12; y < 48; ++y) {
        for (int x = 12; x < 88; ++x)
            QVERIFY(qAlpha(image.pixel(x, y)) == 0);
    }
}

QTEST_MAIN(TestPopups)
#include "tst_mf_popups.moc"
