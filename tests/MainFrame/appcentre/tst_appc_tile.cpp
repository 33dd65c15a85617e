// The application tile: which request a click makes (one table over install
// state, opened mark, platform marks, application id, member type and host
// permission), the platform marks, the install-progress shade as painted, and
// a logo broadcast reaching only the tile that asked for it.

#include "appitemwnd.h"
#include "testpaths.h"
#include "globalparam.h"
#include "httpclient.h"

#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

QString artifactsDir()
{
    return tavloTestDir() + QStringLiteral("/artifacts");
}

// Builds the smallest record a tile needs. kinds is the comma-separated list of platform codes, as
// in "1,2"; the name is made from the id, so two tiles differ in name unless a test sets them
// equal.
AppInfo app(int id, const QString &kinds, const QString &logo = QString())
{
    AppInfo a;
    a.appId = id;
    a.appName = QStringLiteral("应用%1").arg(id);
    a.appBrief = QStringLiteral("应用说明");
    a.supportClientType = kinds;
    a.appLogo = logo;
    return a;
}

// The tile's requests in the order they were made.
struct Recorder
{
    // The handlers hold this, so a recorder must not be copied or moved and has to live for as
    // long as its tile can send requests. With the tile as context the connections end when the
    // tile does. What the tile sends before the recorder is built is not in the list.
    explicit Recorder(CAppItemWnd *tile)
    {
        QObject::connect(tile, &CAppItemWnd::AppClickOpenSig, tile,
                         [this](AppInfo, int type) { events.append(QStringLiteral("open:%1").arg(type)); });
        QObject::connect(tile, &CAppItemWnd::AppCheckedClickedSig, tile,
                         [this](AppInfo, int type) { events.append(QStringLiteral("checked:%1").arg(type)); });
        QObject::connect(tile, &CAppItemWnd::NotPCAppSig, tile,
                         [this](int type) { events.append(QStringLiteral("notpc:%1").arg(type)); });
        QObject::connect(tile, &CAppItemWnd::sigRetryUp, tile,
                         [this](AppInfo, int nNew) { events.append(QStringLiteral("retry:%1").arg(nNew)); });
    }
    // One entry for each signal with its number, such as "open:1" or "notpc:-1"; comparing the
    // whole list checks the order and that nothing else was sent.
    QStringList events;
};

// Grabs the widget together with its children, so a shade lying over the logo is in the picture. x
// and y count pixels of the grabbed image, which match the widget's coordinates at a device pixel
// ratio of 1.
QColor pixel(QWidget *w, int x, int y)
{
    return w->grab().toImage().pixelColor(x, y);
}

} // namespace

class TestAppcTile : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void clickDecision_data();
    void clickDecision();
    void platformMarks_data();
    void platformMarks();
    void longBriefElidedNameKept();
    void serviceTextsShownAsTyped_data();
    void serviceTextsShownAsTyped();
    void shadeSteps();
    void installAnimationHoldsAtSeven();
    void logoReachesOnlyItsTile();
    void screenshot();
};

// Both globals feed the click decision and outlive a test, so each test function and each table
// row starts without a permission and with member type 0.
void TestAppcTile::init()
{
    CGlobalParam::g_UserInfo.memberType = 0;
    CGlobalParam::g_MonitorPermittion.clear();
}

// Each row gives the tile's condition before one click, then the requests expected in order and
// the state and opened mark afterwards. An empty list means that the click is swallowed.
void TestAppcTile::clickDecision_data()
{
    QTest::addColumn<int>("appId");
    QTest::addColumn<QString>("kinds");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<int>("memberType");
    QTest::addColumn<bool>("permitted");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("stateAfter");
    QTest::addColumn<int>("openedAfter");

    const QStringList none;
    QTest::newRow("installing blocks") << 5 << "4" << 3 << false << 0 << true << none << 3 << 0;
    QTest::newRow("installing blocks an open tile") << 5 << "4" << 3 << true << 0 << true << none << 3 << 1;
    // The retry puts the tile back to state 3, so a second click right after it would be blocked
    // like the first row's.
    QTest::newRow("failed install retries") << 5 << "4" << 4 << false << 0 << true << QStringList{"retry:1"} << 3 << 0;
    QTest::newRow("plain open") << 5 << "4" << 0 << false << 0 << true << QStringList{"open:0"} << 0 << 1;
    // The number in the open request is the install state at the click: 0, 1 and 5 give open:0,
    // open:1 and open:5. The state itself stays as it was, and the opened mark is set.
    QTest::newRow("open with update") << 5 << "4" << 1 << false << 0 << true << QStringList{"open:1"} << 1 << 1;
    QTest::newRow("still install does not block") << 5 << "4" << 5 << false << 0 << true << QStringList{"open:5"} << 5 << 1;
    // A tile that is already open asks to be brought up instead of opened; the number is then 0
    // even though the state is 1.
    QTest::newRow("opened again") << 5 << "4" << 1 << true << 0 << true << QStringList{"checked:0"} << 1 << 1;
    QTest::newRow("no PC mark") << 5 << "1,2" << 0 << false << 0 << true << QStringList{"notpc:-1"} << 0 << 0;
    // The missing PC mark does not end the decision for an opened tile: the notice goes out first,
    // then the request for the open one.
    QTest::newRow("no PC mark, opened") << 5 << "2" << 0 << true << 0 << true << QStringList{"notpc:-1", "checked:0"} << 0 << 1;
    // Id 2 is exempt from the PC mark check, and one click both opens it and brings it up.
    QTest::newRow("id 2 without PC mark") << 2 << "1" << 0 << false << 0 << true << QStringList{"open:0", "checked:0"} << 0 << 1;
    // Id 1009 is opened anew although it is open already; compare "opened again", which has the
    // same state and only the second request.
    QTest::newRow("id 1009 opened") << 1009 << "4" << 1 << true << 0 << true << QStringList{"open:1", "checked:0"} << 1 << 1;
    // The permission is granted in this row, so the refusal comes from the member type alone. It
    // carries 2, the missing permission in the next row carries 1, and neither refusal sets the
    // opened mark.
    QTest::newRow("host, member type 1") << 1 << "4" << 0 << false << 1 << true << QStringList{"notpc:2"} << 0 << 0;
    QTest::newRow("host, no permission") << 1 << "4" << 0 << false << 0 << false << QStringList{"notpc:1"} << 0 << 0;
    QTest::newRow("host permitted") << 1 << "4,2" << 1 << false << 0 << true << QStringList{"open:1"} << 1 << 1;
    // The opened mark stays 0 after the open, which is what lets the next click open the entry
    // again.
    QTest::newRow("built-in entry never opened") << -2 << "" << 0 << false << 0 << true << QStringList{"open:0"} << 0 << 0;
}

void TestAppcTile::clickDecision()
{
    QFETCH(int, appId);
    QFETCH(QString, kinds);
    QFETCH(int, state);
    QFETCH(bool, opened);
    QFETCH(int, memberType);
    QFETCH(bool, permitted);
    QFETCH(QStringList, expected);
    QFETCH(int, stateAfter);
    QFETCH(int, openedAfter);

    CGlobalParam::g_UserInfo.memberType = memberType;
    if (permitted)
        CGlobalParam::g_MonitorPermittion.insert(1, QStringLiteral("menu"));
    QWidget window;
    auto *tile = new CAppItemWnd(&window);
    tile->SetAppInfo(app(appId, kinds));
    tile->SetInstallState(state);
    tile->setNeedInstall(1);
    tile->SetCheckState(opened);
    // Attached after the set-up calls, so only what the click causes is recorded.
    Recorder recorder(tile);
    // A click on the tile's surface, as the user makes it.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The clickable surface carries the application id as its object name, so it can be found only
    // after SetAppInfo.
    auto *surface = tile->findChild<QPushButton *>(QString::number(appId));
    QVERIFY(surface);
    // The point lies to the right of the logo, whose centre is at (55, 52), and so tests the
    // tile's surface there.
    QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(300, 60));
    QCOMPARE(recorder.events, expected);
    QCOMPARE(tile->installState(), stateAfter);
    QCOMPARE(tile->checkState(), openedAfter);
    if (appId < 0) {
        // Built-in entries open on every click.
        tile->TriggerOpen();
        // The list still holds the request of the mouse click; TriggerOpen adds the second.
        QCOMPARE(recorder.events, (QStringList{"open:0", "open:0"}));
    }
}

void TestAppcTile::platformMarks_data()
{
    QTest::addColumn<QString>("kinds");
    QTest::addColumn<bool>("pc");
    QTest::addColumn<bool>("phone");
    QTest::addColumn<bool>("web");
    QTest::newRow("desktop only") << "4" << true << false << false;
    QTest::newRow("web and phone") << "1,2" << false << true << true;
    // No codes at all means no restriction, which is different from codes that match nothing, as
    // in the last row.
    QTest::newRow("empty: all three") << "" << true << true << true;
    QTest::newRow("empty parts ignored") << ",,4," << true << false << false;
    // Split at the commas this gives 14, 41 and a 4 with a blank before it. None equals a known
    // code: a search for the digit inside the text would find a match, and so would trimming the
    // parts.
    QTest::newRow("exact codes only") << "14,41, 4" << false << false << false;
}

void TestAppcTile::platformMarks()
{
    QFETCH(QString, kinds);
    QFETCH(bool, pc);
    QFETCH(bool, phone);
    QFETCH(bool, web);
    QWidget window;
    auto *tile = new CAppItemWnd(&window);
    tile->SetAppInfo(app(6, kinds));
    // The window is never shown, so isVisible() would be false for every label; isVisibleTo(tile)
    // tells whether the mark would show along with the tile.
    QCOMPARE(tile->findChild<QLabel *>("pcLab")->isVisibleTo(tile), pc);
    QCOMPARE(tile->findChild<QLabel *>("appLab")->isVisibleTo(tile), phone);
    QCOMPARE(tile->findChild<QLabel *>("webLab")->isVisibleTo(tile), web);
    QCOMPARE(tile->hasDesktopMark(), pc);
}

void TestAppcTile::longBriefElidedNameKept()
{
    QWidget window;
    auto *tile = new CAppItemWnd(&window);
    AppInfo a = app(10, "4");
    a.appName = QStringLiteral("非常非常非常非常非常长的应用名称");
    // Sixty wide characters, far more than the 380 pixels checked below can hold.
    a.appBrief = QString(60, QChar(0x8bf4));
    tile->SetAppInfo(a);
    const QString brief = tile->findChild<QLabel *>("appInfo")->text();
    // The cut brief ends in the single ellipsis character, not in three dots, and its width is
    // measured with that character included.
    QVERIFY(brief.endsWith(QChar(0x2026)));
    QVERIFY(QFontMetrics(tile->findChild<QLabel *>("appInfo")->font()).horizontalAdvance(brief) <= 380);
    // Only the brief is shortened; the name label keeps the full text however long it is.
    QCOMPARE(tile->findChild<QLabel *>("appName")->text(), a.appName);
    // A short one is shown whole; an empty one leaves the label as it was.
    a.appBrief = QStringLiteral("报修与工单流转");
    tile->SetAppInfo(a);
    QCOMPARE(tile->findChild<QLabel *>("appInfo")->text(), a.appBrief);
    // An empty brief does not clear the label, so a tile that is given a new record without one
    // keeps showing the former text.
    a.appBrief.clear();
    tile->SetAppInfo(a);
    QCOMPARE(tile->findChild<QLabel *>("appInfo")->text(), QStringLiteral("报修与工单流转"));
}

void TestAppcTile::serviceTextsShownAsTyped_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("text");
    QTest::newRow("name") << "appName" << "<b>工单</b><img src=\"file:///etc/x.png\">";
    QTest::newRow("brief") << "appInfo" << "<h1>报修</h1>";
}

// Markup in a name or brief from the service is shown, not interpreted: the
// label needs the room of every character.
void TestAppcTile::serviceTextsShownAsTyped()
{
    QFETCH(QString, label);
    QFETCH(QString, text);
    QWidget window;
    auto *tile = new CAppItemWnd(&window);
    AppInfo a = app(10, "4");
    (label == QLatin1String("appName") ? a.appName : a.appBrief) = text;
    tile->SetAppInfo(a);
    auto *shown = tile->findChild<QLabel *>(label);
    QCOMPARE(shown->text(), text);
    // text() returns the markup in both cases and cannot tell them apart. The width can:
    // interpreted tags take no room, so the label would ask for less than the plain characters
    // need.
    QVERIFY(shown->sizeHint().width() >= QFontMetrics(shown->font()).horizontalAdvance(text));
}

// Points over the logo: centre (55, 52) of the tile; one just left of
// 12 o'clock (in the last eighth, still shaded at step 7) and one at 3 o'clock.
void TestAppcTile::shadeSteps()
{
    QWidget window;
    auto *tile = new CAppItemWnd(&window);
    tile->SetAppInfo(app(7, "4"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Taken before there is any shade, to show that the area around the logo is light. The later
    // checks use below 170 for shaded and above 200 for clear, with a gap between them so that
    // small drawing differences do not matter.
    const QColor clear = pixel(tile, 40, 52 - 20);
    QVERIFY(clear.lightness() > 200);

    // State 5 shows the shade in full, so both points are dark.
    tile->SetInstallState(5);
    QVERIFY(tile->findChild<QLabel *>("shadeLab")->isVisible());
    QVERIFY(pixel(tile, 55 - 8, 52 - 20).lightness() < 170);
    QVERIFY(pixel(tile, 55 + 20, 52).lightness() < 170);

    // Each step clears one eighth, 45 degrees, clockwise from the top, so step 7 clears 315. The
    // points at 3 and 6 o'clock, 90 and 180 degrees, are clear by then; the one 8 left and 20 up
    // lies at about 338 degrees and is still dark.
    tile->ShowInstallProgress(7);
    QVERIFY(pixel(tile, 55 - 8, 52 - 20).lightness() < 170);
    QVERIFY(pixel(tile, 55 + 20, 52).lightness() > 200);
    QVERIFY(pixel(tile, 55, 52 + 20).lightness() > 200);

    // Step 8 completes the circle: the shade is hidden and the counter goes back to 0, ready for
    // another installation.
    tile->ShowInstallProgress(8);
    QVERIFY(!tile->findChild<QLabel *>("shadeLab")->isVisible());
    QCOMPARE(tile->progressStep(), 0);
    QVERIFY(pixel(tile, 55 - 8, 52 - 20).lightness() > 200);

    // State 4: red badge, no shade, no dot.
    tile->SetInstallState(3);
    // Going through state 3 first puts the shade up, so the check below shows that a failure takes
    // it down again.
    tile->SetInstallState(4);
    QCOMPARE(tile->badgeText(), QStringLiteral("安装失败"));
    QVERIFY(!tile->findChild<QLabel *>("shadeLab")->isVisible());
    QVERIFY(!tile->findChild<QLabel *>("newDotLab")->isVisible());
    tile->SetInstallState(0);
    QCOMPARE(tile->badgeText(), QString());
}

// A step every 1.5 s from 0 to 7, then the shade holds at seven eighths uncovered.
void TestAppcTile::installAnimationHoldsAtSeven()
{
    QWidget window;
    auto *tile = new CAppItemWnd(&window);
    tile->SetAppInfo(app(9, "4"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    tile->SetInstallState(3);
    QCOMPARE(tile->progressStep(), 0);
    // The first limit leaves room for one step of 1.5 seconds. The six steps that remain take 9
    // seconds, within the 12 of the next line.
    QTRY_COMPARE_WITH_TIMEOUT(tile->progressStep(), 1, 2500);
    QTRY_COMPARE_WITH_TIMEOUT(tile->progressStep(), 7, 12000);
    // Longer than one step, so an animation that ran on would have reached step 8 and hidden the
    // shade.
    QTest::qWait(1700);
    QCOMPARE(tile->progressStep(), 7);
    QVERIFY(tile->findChild<QLabel *>("shadeLab")->isVisible());
    QVERIFY(pixel(tile, 55 + 20, 52).lightness() > 200);
    QVERIFY(pixel(tile, 55 - 8, 52 - 20).lightness() < 170);
    // A click while installing does nothing.
    Recorder recorder(tile);
    tile->TriggerOpen();
    QVERIFY(recorder.events.isEmpty());
}

void TestAppcTile::logoReachesOnlyItsTile()
{
    QWidget window;
    auto *a = new CAppItemWnd(&window);
    auto *b = new CAppItemWnd(&window);
    auto *builtIn = new CAppItemWnd(&window);
    // Same name: a picture is matched by application id, not by name.
    AppInfo first = app(7, "4", QStringLiteral("http://127.0.0.1:9/a.png"));
    AppInfo second = app(8, "4", QStringLiteral("http://127.0.0.1:9/b.png"));
    second.appName = first.appName;
    a->SetAppInfo(first);
    b->SetAppInfo(second);
    builtIn->SetAppInfo(app(-2, "", QStringLiteral("http://127.0.0.1:9/c.png")));
    const auto logo = [](CAppItemWnd *tile) { return tile->findChild<QLabel *>("appLogo")->pixmap(Qt::ReturnByValue); };
    QVERIFY(logo(a).isNull());
    // A built-in entry has its icon from the start, while an ordinary tile stays empty until its
    // picture comes.
    QVERIFY(!logo(builtIn).isNull());
    const QImage builtInIcon = logo(builtIn).toImage();

    QPixmap red(10, 10);
    red.fill(Qt::red);
    QPixmap blue(10, 10);
    blue.fill(Qt::blue);
    CHttpClient *client = CHttpClient::getInstance();
    // The name that both tiles share is sent first: had either tile taken it, tile b would not be
    // empty below.
    emit client->GetPicContentSig(red, first.appName);
    emit client->GetPicContentSig(red, CAppItemWnd::logoPictureName(7));
    QCOMPARE(logo(a).toImage().pixelColor(5, 5), QColor(Qt::red));
    QVERIFY(logo(b).isNull());
    // A tile that has its picture ignores later broadcasts.
    emit client->GetPicContentSig(blue, CAppItemWnd::logoPictureName(7));
    QCOMPARE(logo(a).toImage().pixelColor(5, 5), QColor(Qt::red));
    // Even a picture sent under its own key does not replace a built-in entry's icon.
    emit client->GetPicContentSig(blue, CAppItemWnd::logoPictureName(-2));
    QCOMPARE(logo(builtIn).toImage(), builtInIcon);
}

void TestAppcTile::screenshot()
{
    QWidget window;
    window.setObjectName(QStringLiteral("workbench"));
    window.setStyleSheet(QStringLiteral("#workbench{background:#f5f6fa;}"));
    auto *grid = new QGridLayout(&window);
    // Pairs of application id and install state: states 0 to 4 each appear at least once, and -1
    // stands for a built-in entry.
    const QList<QPair<int, int>> tiles{{1, 0}, {2001, 1}, {2002, 2}, {1008, 3}, {1003, 4}, {-1, 0}};
    int n = 0;
    for (const auto &t : tiles) {
        auto *tile = new CAppItemWnd(&window);
        tile->SetAppInfo(app(t.first, t.first == 2001 ? "1" : t.first == 1003 ? "4,2" : ""));
        tile->SetInstallState(t.second);
        // Three tiles to a row: the fifth, n = 4, goes to row 1, column 1.
        grid->addWidget(tile, n / 3, n % 3);
        ++n;
    }
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // save() does not create folders, so the path is made first; mkpath also succeeds when it
    // exists. The picture is only written, not compared with another.
    QDir().mkpath(artifactsDir());
    QVERIFY(window.grab().save(artifactsDir() + "/appc_tiles.png"));
}

QTEST_MAIN(TestAppcTile)
#include "tst_appc_tile.moc"
