// The panel's small rules: cover file names, key marking in names from the
// server, the organisation-mode search outcome, page counts, how many row
// widgets a view makes in one go.

#include "camlistvirtualizer.h"
#include "campageloader.h"
#include "coverimgfile.h"
#include "paneltext.h"
#include "searchmarks.h"

#include <QDir>
#include <QLabel>
#include <QTest>
#include <QTextDocument>

// Calls the panel's helper rules directly, with no panel, window or server behind them. Where a
// test has a twin ending in _data, Qt Test fills the table from the twin and runs the test once
// per row, which fetches its columns by name and type. The other tests build their cases in place.
// No test leaves state for another: each makes its own marks, documents and row sets.
class TestPanelHelpers : public QObject
{
    Q_OBJECT

private slots:
    void coverFileNames_data();
    void coverFileNames();
    void coverNamesNeverShared();
    void markKey_data();
    void markKey();
    void markedNameRendersLiterally();
    void searchOutcome_data();
    void searchOutcome();
    void searchMarksRefuseWhilePending();
    void pageCount();
    void rowsMadePerTurn();
};

void TestPanelHelpers::coverFileNames_data()
{
    QTest::addColumn<QByteArray>("serial");
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << QByteArray("ABC123") << 1 << "ABC123_1.jpg";
    QTest::newRow("X1 + 1") << QByteArray("X1") << 1 << "X1_1.jpg";
    // Joined without a separator, this row and the one above would both read X11; the underscore
    // keeps them apart.
    QTest::newRow("X + 11") << QByteArray("X") << 11 << "X_11.jpg";
    QTest::newRow("dash kept") << QByteArray("F-3") << 2 << "F-3_2.jpg";
    QTest::newRow("parent dir") << QByteArray("../../etc/x") << 1 << "%2E%2E%2F%2E%2E%2Fetc%2Fx_1.jpg";
    // An underscore within the serial is escaped, so the one before the channel number is the only
    // plain one in the name.
    QTest::newRow("underscore") << QByteArray("A_1") << 1 << "A%5F1_1.jpg";
    // Bytes are escaped, not characters: this single character is three bytes in UTF-8 and gives
    // three escapes.
    QTest::newRow("utf-8") << QByteArray("门") << 3 << "%E9%97%A8_3.jpg";
    QTest::newRow("empty") << QByteArray() << 1 << "_1.jpg";
}

void TestPanelHelpers::coverFileNames()
{
    QFETCH(QByteArray, serial);
    QFETCH(int, channel);
    QFETCH(QString, name);
    const QString path = CCoverImgFile::filePath(serial.toStdString(), channel);
    QCOMPARE(path, CCoverImgFile::folder() + "/" + name);
    // A slash left unescaped in the serial would move the file to another directory and fail here,
    // even if the text matched.
    QCOMPARE(QFileInfo(path).absolutePath(), QDir(CCoverImgFile::folder()).absolutePath());
    QVERIFY(CCoverImgFile::folder().endsWith("/KVF/CoverImg"));
}

void TestPanelHelpers::coverNamesNeverShared()
{
    // Pairs chosen to collide under a careless rule. If the percent sign were kept as it is, the
    // serial X%5F1 would get the same name as X_1, whose underscore becomes %5F.
    const std::vector<std::pair<std::string, int>> channels = {
        {"X1", 1}, {"X", 11}, {"X_1", 1}, {"X", 1}, {"X%5F1", 1}, {"x1", 1}, {"X/1", 1}, {"X.1", 1}};
    QSet<QString> names;
    for (const auto &c : channels)
        names.insert(CCoverImgFile::filePath(c.first, c.second));
    // The set drops duplicates, so two channels sharing a file name make it smaller than the list.
    QCOMPARE(names.size(), int(channels.size()));
}

void TestPanelHelpers::markKey_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("html");
    const QString o = "<span style=\"color:#6186ff;\">";
    const QString c = "</span>";
    QTest::newRow("twice, any case") << "Door door" << "DOOR" << o + "Door" + c + " " + o + "door" + c;
    QTest::newRow("not found") << "大门" << "后门" << "大门";
    // The search goes on behind a match: "aa" is taken at 0, the next try starts at 2, and the
    // single "a" left stays unmarked.
    QTest::newRow("no overlap") << "aaa" << "aa" << o + "aa" + c + "a";
    QTest::newRow("markup escaped") << "<b>gate</b> & co" << "gate" << "&lt;b&gt;" + o + "gate" + c + "&lt;/b&gt; &amp; co";
    // The key is matched against the raw name and the pieces are escaped afterwards; the span tags
    // are the only live markup in the result.
    QTest::newRow("key with markup") << "a<i>b" << "<i>" << "a" + o + "&lt;i&gt;" + c + "b";
    QTest::newRow("cut off by elision") << QString("Entrance gat") + QChar(0x2026) << "gate"
                                        << QString("Entrance gat") + QChar(0x2026);
    // An empty key marks nothing, but the name is still escaped, since the result is shown as HTML
    // either way.
    QTest::newRow("empty key") << "x<y" << "" << "x&lt;y";
}

void TestPanelHelpers::markKey()
{
    QFETCH(QString, name);
    QFETCH(QString, key);
    QFETCH(QString, html);
    QCOMPARE(CPanelText::markKey(name, key), html);
}

void TestPanelHelpers::markedNameRendersLiterally()
{
    QTextDocument doc;
    doc.setHtml(CPanelText::markKey("<img src=x onerror=1>门", "门"));
    // Were the name not escaped, the document would parse the img part as a tag and it would be
    // missing from the plain text.
    QCOMPARE(doc.toPlainText(), QString("<img src=x onerror=1>门"));
    QTextDocument tip;
    tip.setHtml(CPanelText::plainToolTip("<b>bold</b>"));
    QCOMPARE(tip.toPlainText(), QString("<b>bold</b>"));
}

void TestPanelHelpers::searchOutcome_data()
{
    QTest::addColumn<bool>("devOk");
    QTest::addColumn<bool>("orgOk");
    QTest::addColumn<int>("devTotal");
    QTest::addColumn<int>("orgTotal");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("devList");
    QTest::addColumn<QString>("summary"); // empty: the summary line is hidden
    const int dev = CSearchMarks::Devices;
    const int org = CSearchMarks::Departments;
    // With both totals 0 the wording is the same for either kind; when only the shown kind is
    // empty, the summary names that kind.
    QTest::newRow("both empty, devices") << true << true << 0 << 0 << dev << 2 << true << "没搜索到相关内容";
    QTest::newRow("both empty, departments") << true << true << 0 << 0 << org << 2 << false << "没搜索到相关内容";
    QTest::newRow("devices found") << true << true << 4 << 0 << dev << 2 << true << "";
    QTest::newRow("only departments, devices shown") << true << true << 0 << 3 << dev << 2 << true << "没有搜索到相关设备";
    QTest::newRow("only devices, departments shown") << true << true << 5 << 0 << org << 2 << false << "没有搜索到相关部门";
    QTest::newRow("both found, departments") << true << true << 5 << 3 << org << 2 << false << "";
    // One failed search is enough for page 4, whatever the other found. The summary still follows
    // the total of the shown kind, here 0 devices.
    QTest::newRow("device search failed") << false << true << 0 << 3 << dev << 4 << true << "没有搜索到相关设备";
    QTest::newRow("department search failed") << true << false << 2 << 0 << dev << 4 << true << "";
}

void TestPanelHelpers::searchOutcome()
{
    QFETCH(bool, devOk);
    QFETCH(bool, orgOk);
    QFETCH(int, devTotal);
    QFETCH(int, orgTotal);
    QFETCH(int, kind);
    QFETCH(int, page);
    QFETCH(bool, devList);
    QFETCH(QString, summary);

    CSearchMarks marks;
    marks.startDevices();
    marks.startDepartments();
    marks.devicesDone(devOk, devTotal);
    // Both searches were started above, so the device reply alone must not complete the outcome.
    QVERIFY(!marks.complete());
    marks.departmentsDone(orgOk, orgTotal);
    QVERIFY(marks.complete());
    QCOMPARE(marks.outcomePage(), page);
    const CSearchMarks::KindView view = marks.kindView(CSearchMarks::Kind(kind));
    QCOMPARE(view.devListShown, devList);
    QCOMPARE(view.orgListShown, !devList);
    QCOMPARE(view.summaryShown, !summary.isEmpty());
    QCOMPARE(view.summary, summary);
}

void TestPanelHelpers::searchMarksRefuseWhilePending()
{
    CSearchMarks marks;
    QVERIFY(marks.canStart());
    marks.startDevices();
    marks.startDepartments();
    QVERIFY(!marks.canStart());
    marks.devicesDone(true, 1);
    QVERIFY(!marks.canStart());
    marks.departmentsDone(false, 9);
    QVERIFY(marks.canStart());
    // A failed search counts as 0 found: the 9 passed with the failure is dropped.
    QCOMPARE(marks.orgTotal(), 0);
    // A further department page pends on its own.
    marks.startDepartments();
    QVERIFY(!marks.canStart());
}

void TestPanelHelpers::pageCount()
{
    QCOMPARE(CCamPageLoader::pagesFor(0), 0);
    QCOMPARE(CCamPageLoader::pagesFor(1), 1);
    QCOMPARE(CCamPageLoader::pagesFor(20), 1);
    // Pages hold 20 cameras and a started page counts in full, so 21 need 2, while 0 need none.
    QCOMPARE(CCamPageLoader::pagesFor(21), 2);
    QCOMPARE(CCamPageLoader::pagesFor(10000), 500);
}

void TestPanelHelpers::rowsMadePerTurn()
{
    // Reach rows 0-9, rows 3-6 on screen; each call is one turn of the view.
    auto turn = [](QSet<int> &rows, QVector<int> &made, int budgetMs, int shownBudgetMs) {
        // The set carries over from turn to turn and tells which rows already have a widget; the
        // list records the order in which they were made.
        return CCamListVirtualizer::syncRows(
            rows, 0, 9, 3, 6, 2, budgetMs, [](int) {},
            [&made](int row) {
                made.append(row);
                return true;
            },
            shownBudgetMs);
    };
    // Unbounded: the whole screen at once, nothing off it without a budget.
    QSet<int> rows;
    QVector<int> made;
    // True means rows in reach are still without a widget: here 0-2 and 7-9, after the four on
    // screen were made.
    QVERIFY(turn(rows, made, 0, -1));
    QCOMPARE(made, QVector<int>({3, 4, 5, 6}));

    // A spent budget for the screen: one row of it per turn, then the rows
    // nearest to it, until every row in reach has its widget.
    rows.clear();
    made.clear();
    for (int n = 1; n <= 4; ++n) {
        QVERIFY(turn(rows, made, 0, 0));
        QCOMPARE(made.size(), n);
    }
    QCOMPARE(made, QVector<int>({3, 4, 5, 6}));
    int turns = 0;
    // Six rows are left, so even one per turn ends well under the limit, which stops the test if
    // the view never reports that it is done.
    while (turn(rows, made, 1, 0))
        QVERIFY(++turns < 10);
    QCOMPARE(made.size(), 10);
    // Rows 7 and 2 each lie one step off the screen's edges, 6 and 3; the one below goes first.
    QCOMPARE(made.mid(4, 2), QVector<int>({7, 2}));
}

QTEST_MAIN(TestPanelHelpers)
#include "tst_panelhelpers.moc"
