// Renders the common dialogs on the X server and keeps the pictures in
// <build>/tests/artifacts/ for a look by eye; checks that the message box's
// Chinese text is drawn with a font that has its glyphs.

#include "esctipwnd.h"
#include "testpaths.h"
#include "hintwnd.h"
#include "modaltipwnd.h"
#include "moduleowner.h"
#include "msgbox.h"
#include "passwdinputwnd.h"
#include "tipmsg.h"
#include "uifont.h"
#include "unmanagedwindow.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTest>

#include <X11/Xlib.h>

namespace {

// Shows each dialog on a live X display, waits until it is exposed, grabs it into a PNG and
// asserts what a program can judge: the font in use, glyph coverage, the number of dark pixels and
// the stacking order. initTestCase() has to pass first, because it installs the font whose family
// the message box test compares with and creates the directory that save() writes into;
// QImage::save() does not create one. The tests share nothing else: each builds its own parent
// widget and shows the dialogs over it.
QString artifactDir()
{
    return tavloTestDir() + QStringLiteral("/artifacts");
}

// A null image counts as a failure, so a grab that yields nothing fails the calling test. The
// format follows from the extension in name.
bool save(const QImage& img, const QString& name)
{
    return !img.isNull() && img.save(artifactDir() + "/" + name);
}

// Pixels clearly darker than the white card: text strokes.
int darkPixels(const QImage& img, const QRect& rect)
{
    // rect is in image pixels and must lie inside the image. The callers pass widget coordinates,
    // which match only at a device pixel ratio of 1.
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // A fully transparent pixel usually has RGB 0 and would pass as black, so the alpha
            // test comes first and keeps the area around a translucent window out of the count.
            if (c.alpha() > 200 && qGray(c.rgb()) < 128)
                ++n;
        }
    return n;
}

// True when window a is above window b among the root's children (no window
// manager: the X server's own stacking).
bool stackedAbove(WId a, WId b)
{
    // This is a connection of its own, apart from Qt's, so it sees only what the server has
    // already processed. A caller that has just shown a window should poll.
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // -1 means not found. Only direct children of the root are searched, so a window that a window
    // manager has put into a frame gives false.
    int at = -1, bt = -1;
    // XQueryTree lists the children from bottom to top: with b at index 3 and a at index 4, a is
    // above b.
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) {
            if (children[i] == a)
                at = int(i);
            if (children[i] == b)
                bt = int(i);
        }
    }
    // The list is allocated by Xlib and belongs to the caller; it stays null when there are no
    // children.
    if (children)
        XFree(children);
    XCloseDisplay(display);
    return at >= 0 && bt >= 0 && at > bt;
}

void settle(QWidget* w)
{
    // A failing QVERIFY returns from this helper only: the test is marked as failed, but the
    // caller carries on.
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QTest::qWait(150);
}

} // namespace

class TestDialogShots : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void messageBoxChineseLegible_data();
    void messageBoxChineseLegible();
    void toasts();
    void tipsAndPasswordDialog();

private:
    // Family name returned by UiFont_Install(); set once in initTestCase() and read by the message
    // box test.
    QString m_cjkFamily;
};

void TestDialogShots::initTestCase()
{
    // winId() is an X window id only on the xcb platform, and stackedAbove() hands it to Xlib.
    QVERIFY2(QGuiApplication::platformName() == "xcb", "needs the X server (xvfb-run)");
    m_cjkFamily = UiFont_Install();
    QVERIFY2(!m_cjkFamily.isEmpty(), "no CJK font installed");
    QVERIFY(QDir().mkpath(artifactDir()));
}

void TestDialogShots::messageBoxChineseLegible_data()
{
    QTest::addColumn<int>("btnType");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("file");
    QTest::newRow("question") << 0 << "确定要删除方案吗？" << "msgbox_question";
    QTest::newRow("notice") << 1 << "组织变动请重新选择组织" << "msgbox_notice";
}

void TestDialogShots::messageBoxChineseLegible()
{
    QFETCH(int, btnType);
    QFETCH(QString, text);
    QFETCH(QString, file);

    QWidget parent;
    parent.setObjectName("page");
    // The selector names the page itself, since a plain rule would cascade into the box, which has
    // the page as parent.
    parent.setStyleSheet("#page{background:#eef1f6;}");
    parent.setGeometry(100, 100, 600, 400);
    parent.show();
    settle(&parent);

    CMsgBox box(&parent, btnType, 0, text, "确定");
    box.show();
    box.move(parent.mapToGlobal(QPoint((600 - box.width()) / 2, (400 - box.height()) / 2)));
    settle(&box);

    QLabel* label = box.findChild<QLabel*>("textLabel");
    const QFont font = label->font();
    // QFontInfo tells which font was really matched, whereas QFont::family() would only repeat the
    // name that was asked for.
    QVERIFY2(QFontInfo(font).family() == m_cjkFamily, qPrintable(QFontInfo(font).family()));
    const QFontMetrics fm(font);
    for (const QChar ch : text)
        QVERIFY2(fm.inFont(ch), qPrintable(QString("no glyph for ") + ch));
    QVERIFY(fm.horizontalAdvance(text) <= label->width());

    const QImage shot = box.grab().toImage();
    QVERIFY(save(shot, file + ".png"));
    // Both pictures start at the top left corner of the box, so one rectangle in box coordinates
    // serves for both.
    const QRect textRect(label->mapTo(&box, QPoint(0, 0)), label->size());
    // Roughly a dozen stroke pixels per 14-pixel glyph at the least.
    QVERIFY2(darkPixels(shot, textRect) > 12 * text.size(), qPrintable(QString::number(darkPixels(shot, textRect))));

    // What the X server shows: the text must be on the screen, too.
    const QImage screen = box.screen()->grabWindow(0, box.x(), box.y(), box.width(), box.height()).toImage();
    QVERIFY(save(screen, file + "_screen.png"));
    // The 9 characters of the question row need more than 108 dark pixels, the 11 of the notice
    // row more than 132.
    QVERIFY(darkPixels(screen, textRect) > 12 * text.size());
}

void TestDialogShots::toasts()
{
    // Declared first and so destroyed last: bar below is a stack object with owner as parent and
    // must be gone before owner deletes its children.
    ModuleOwner owner;
    owner.setStyleSheet("ModuleOwner{background:#2b2f38;}");
    owner.setGeometry(100, 100, 700, 320);
    const struct
    {
        int type;
        const char* text;
        bool shadow;
    } toasts[] = {
        {0, "抓图成功", false},
        {0, "录像保存成功", true},
        {1, "网络异常，请稍后再试", true},
    };
    QList<CTipMsg*> tips;
    int y = 20;
    for (const auto& t : toasts) {
        auto* tip = new CTipMsg(&owner, t.type, QString::fromUtf8(t.text), false);
        if (t.shadow)
            tip->SetShadow();
        tip->move(40, y);
        y += 90;
        tips << tip;
    }
    owner.show();
    for (CTipMsg* tip : tips)
        tip->show();
    settle(&owner);
    QVERIFY(save(owner.grab().toImage(), "tipmsg.png"));

    CEscTipWnd esc(&owner);
    esc.show();
    settle(&esc);
    QVERIFY(save(esc.grab().toImage(), "esctipwnd.png"));

    // A window shown over it while it shows (the tool bar of the play window
    // under the pointer, a hover window of the same owner as the program
    // makes it) stays below it.
    QWidget bar(&owner, Qt::Tool | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint
                            | Qt::WindowDoesNotAcceptFocus);
    bar.setAttribute(Qt::WA_ShowWithoutActivating);
    new UnmanagedWindow(&bar, &owner);
    // 20 pixels wider on each side and 10 taller at top and bottom, so bar would cover the tip
    // completely if it were stacked above.
    bar.setGeometry(esc.geometry().adjusted(-20, -10, 20, 10));
    bar.show();
    settle(&bar);
    // Polled, because restacking reaches the X server asynchronously.
    QTRY_VERIFY(stackedAbove(esc.winId(), bar.winId()));
}

void TestDialogShots::tipsAndPasswordDialog()
{
    ModuleOwner owner;
    owner.setStyleSheet("ModuleOwner{background:#eef1f6;}");
    owner.setGeometry(100, 100, 700, 500);
    owner.show();
    settle(&owner);

    for (int type : {0, 1, 2}) {
        auto* tip = new CModalTipWnd(&owner, type, type == 2 ? "当前设备已在窗口中打开" : type ? "设备不在线" : "保存成功");
        tip->show();
        settle(tip);
        QVERIFY(save(tip->grab().toImage(), QString("modaltipwnd_%1.png").arg(type)));
        // Closed before the next type is shown, so the tips do not pile up over the owner.
        tip->close();
    }

    HintWnd hint("删除成功", 244, 32, 1, 0, 0, &owner);
    hint.setAlignMode(3, 0);
    hint.show();
    settle(&hint);
    QVERIFY(save(hint.grab().toImage(), "hintwnd.png"));

    HintWnd arrow("保存成功", 244, 32, 0, 0, 1, &owner);
    arrow.show();
    settle(&arrow);
    QVERIFY(save(arrow.grab().toImage(), "hintwnd_arrow.png"));

    CPasswdInputWnd dlg(&owner, &owner);
    dlg.show();
    settle(&dlg);
    QVERIFY(save(dlg.grab().toImage(), "passwdinputwnd.png"));
    QTest::keyClicks(dlg.findChild<QLineEdit*>("codeEdit"), "ABCDEF");
    QTest::qWait(50);
    QVERIFY(save(dlg.grab().toImage(), "passwdinputwnd_typed.png"));
    dlg.reject();
}

QTEST_MAIN(TestDialogShots)
#include "tst_dialogshots.moc"
