// The camera table of the selection dialog against the simulator: the reply
// parser, the request of each mode and kind, plan cameras under select-all,
// single selection across pages, the not-found note, failures and late replies.

#include "httpclient.h"
#include "orgcamtablewgt.h"
#include "treesim.h"
#include "uifont.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QCheckBox>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableWidget>

namespace {

// The tests use these two paths both to count and read requests and to tell the simulator which
// reply to fail or delay.
const QString kCamPath = QStringLiteral("/api/resource/v2/camera/list/page");
const QString kGrpCamPath = QStringLiteral("/api/resource/group/camera/list/page");

// The table shows its state as one page of a stacked widget: loadPage, norPage with the rows,
// nonePage, failPage or chgUpPage. The page's object name is what the tests compare.
QString pageOf(OrgCamTableWgt &t)
{
    return t.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"))->currentWidget()->objectName();
}

QTableWidget *tableOf(OrgCamTableWgt &t)
{
    return t.findChild<QTableWidget *>(QStringLiteral("tableWidget"));
}

// Column 0 holds a cell widget with the button inside it: a check box normally, a radio button in
// single selection. Gives null if the row has no such widget or the button is of the other type.
template <class Button>
Button *rowButton(OrgCamTableWgt &t, int row)
{
    QWidget *cell = tableOf(t)->cellWidget(row, 0);
    return cell ? cell->findChild<Button *>() : nullptr;
}

QCheckBox *selAll(OrgCamTableWgt &t)
{
    return t.findChild<QCheckBox *>(QStringLiteral("selAllChkBx"));
}

// Runs the event loop in steps of 20 ms for up to 15 s. It returns at once if the page is already
// showing, so after a reload the caller must be sure that the old page has gone.
bool waitForPage(OrgCamTableWgt &t, const QString &page)
{
    QElapsedTimer timer;
    timer.start();
    while (pageOf(t) != page && timer.elapsed() < 15000)
        QTest::qWait(20);
    return pageOf(t) == page;
}

// Calls the slot by its name with the page size of 8 that the table itself uses. The name and
// argument types are matched at run time, so renaming the slot breaks this without a compile
// error.
void requestPage(OrgCamTableWgt &t, int page)
{
    QMetaObject::invokeMethod(&t, "slot_getOrgGrpOnePageCamInf", Q_ARG(int, page), Q_ARG(int, 8));
}

// Sets just the fields these tests need; serial and channel together form the selection key.
camera_information camera(const char *serial, int channel, int srcType)
{
    camera_information c;
    c.deviceSerial = serial;
    c.channelNo = channel;
    c.srcType = srcType;
    return c;
}

} // namespace

// Runs real OrgCamTableWgt objects against a local simulator. A test first arms any failure or
// delay, then calls setOrgInf or setGrpInf, which sends the request, and waits for the page that
// the reply brings up before it looks at rows, selection or signals. Mode, kind and plan cameras
// have to be set before that call. One simulator serves the whole class and is reset before each
// test, and each widget test builds its own table.
class TestOrgCamTableWgt : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void parser_data();
    void parser();
    void requestPerModeAndKind_data();
    void requestPerModeAndKind();
    void planCamerasLockedUnderSelectAll();
    void singleSelectionAcrossPages();
    void notFoundNote_data();
    void notFoundNote();
    void failuresAndRetry();
    void replyToAnEarlierRequestIgnored();
    void overtakenRequestTimesOut();
    void loadingAnimationOnlyInSight();
    void atMostOnePageOfRows();
    void switchingOrganisationHandsOverSelection();

private:
    // Started once in initTestCase and shared by the tests, so what one of them arms or counts
    // must be cleared in init().
    treesim::Sim m_sim;
};

void TestOrgCamTableWgt::initTestCase()
{
    QVERIFY(!UiFont_Install().isEmpty());
    treesim::registerTypes();
    QVERIFY(m_sim.start());
}

// Also runs before each data row. Tests wait for request number 1 and read body 0, which works
// only if the counts start from zero.
void TestOrgCamTableWgt::init()
{
    QVERIFY(m_sim.reset());
}

void TestOrgCamTableWgt::parser_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("total");
    QTest::addColumn<QString>("code");

    // The array ends in a bare 3, which is not a camera object and must be skipped, so two cameras
    // are expected and not three.
    const QByteArray cams = R"("data":[{"deviceSerial":"D01","channelNo":2,"channelName":"门口","isTrust":1,"orgId":7},
                                     {"deviceSerial":"D02","channelNo":1,"isTrust":true,"status":2},3])";
    QTest::newRow("text code 200") << QByteArray(R"({"code":"200","msg":"","page":{"total":12,"page":2,"size":8},)" + cams + "}")
                                   << true << 2 << 12 << "200";
    // The code must be a text: the number 200 counts as a failure, and the code handed out stays
    // empty.
    QTest::newRow("numeric code 200") << QByteArray(R"({"code":200,"msg":"",)" + cams + "}") << false << 0 << 0 << "";
    // Null data with a good code is a success without cameras, not an error.
    QTest::newRow("null data") << QByteArray(R"({"code":"200","msg":"","data":null})") << true << 0 << 0 << "200";
    QTest::newRow("error code") << QByteArray(R"({"code":"30007","msg":"gone"})") << false << 0 << 0 << "30007";
    // Not JSON at all, as a failed request may deliver it; no code can be read from it.
    QTest::newRow("time-out text") << QByteArray("timerout error") << false << 0 << 0 << "";
}

void TestOrgCamTableWgt::parser()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, ok);
    QFETCH(int, count);
    QFETCH(int, total);
    QFETCH(QString, code);

    // Starts with an old camera in the list. The rows that expect a count of 0 therefore show that
    // the parser empties the list even when it returns false.
    QList<camera_information> list{camera("OLD", 1, 1)};
    int nTotal = 0, nSize = 0, nPage = 0;
    QString msg, strCode;
    // The last argument, 2, is the source type that the parser writes into each camera; the JSON
    // does not carry it.
    QCOMPARE(OrgCamTableWgt::parseOrgCamLstInf(json, list, nTotal, nSize, nPage, msg, strCode, 2), ok);
    QCOMPARE(list.size(), count);
    QCOMPARE(nTotal, total);
    QCOMPARE(strCode, code);
    if (count == 2) {
        QCOMPARE(list.at(0).srcType, 2);
        QVERIFY(list.at(0).isTrust);
        QVERIFY(!list.at(1).isTrust); // only the integer 1 marks a trusted camera
        QCOMPARE(QString::fromUtf8(list.at(0).channelName.c_str()), QStringLiteral("门口"));
        // The key is the serial followed by the channel number: "D01" and 2 give "D012".
        QCOMPARE(OrgCamTableWgt::camKey(list.at(0)), QStringLiteral("D012"));
    }
    // Empty input leaves the list alone.
    QList<camera_information> kept{camera("OLD", 1, 1)};
    QVERIFY(!OrgCamTableWgt::parseOrgCamLstInf(QByteArray(), kept, nTotal, nSize, nPage, msg, strCode, 1));
    QCOMPARE(kept.size(), 1);
}

void TestOrgCamTableWgt::requestPerModeAndKind_data()
{
    QTest::addColumn<int>("searchMode");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");

    // Search mode 0 browses and 1 searches; kind 1 is an organisation and 2 a group. Fields that
    // do not apply must be missing from the request, not sent empty.
    QTest::newRow("browse organisation") << 0 << 1 << kCamPath << QStringList{"orgId", "isCurrentOrg"}
                                         << QStringList{"deviceSerialOrName", "status", "isTrust"};
    QTest::newRow("browse group") << 0 << 2 << kGrpCamPath << QStringList{"groupSerial"}
                                  << QStringList{"deviceSerialOrName", "status"};
    QTest::newRow("search organisation") << 1 << 1 << kCamPath
                                         << QStringList{"orgId", "isCurrentOrg", "deviceSerialOrName"}
                                         << QStringList{"status"};
    QTest::newRow("search group") << 1 << 2 << kGrpCamPath << QStringList{"groupSerial", "deviceSerialOrName"}
                                  << QStringList{"status"};
}

void TestOrgCamTableWgt::requestPerModeAndKind()
{
    QFETCH(int, searchMode);
    QFETCH(int, kind);
    QFETCH(QString, path);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);

    OrgCamTableWgt table;
    table.show();
    // Mode and kind come first, because the request goes out from setOrgInf or setGrpInf and is
    // built from them.
    table.setSearchMode(searchMode);
    table.setOrgOrGrp(kind);
    if (kind == 1)
        table.setOrgInf(1211, {}, searchMode ? QStringLiteral("F") : QString());
    else
        table.setGrpInf(QStringLiteral("GS0202300001"), {}, searchMode ? QStringLiteral("F") : QString());
    QVERIFY(m_sim.waitForCount(path, 1));
    const QJsonObject body = m_sim.body(path, 0);
    for (const QString &key : present)
        QVERIFY2(body.contains(key), qPrintable(key));
    for (const QString &key : absent)
        QVERIFY2(!body.contains(key), qPrintable(key));
    QCOMPARE(body.value("pageNo").toInt(), 1);
    QCOMPARE(body.value("pageSize").toInt(), 8);
    // A new table asks for the organisation's own level only.
    if (kind == 1)
        QCOMPARE(body.value("isCurrentOrg").toInt(), 1);
    QVERIFY(waitForPage(table, "norPage"));
}

void TestOrgCamTableWgt::planCamerasLockedUnderSelectAll()
{
    OrgCamTableWgt table;
    table.show();
    // Org 1211 lists four cameras; the first one is already in the plan.
    table.setOrgInf(1211, {}, QString());
    QVERIFY(waitForPage(table, "norPage"));
    QCOMPARE(tableOf(table)->rowCount(), 4);
    // The cameras as the table read them: tick all, read the selection, start afresh.
    selAll(table)->click();
    // The values come in the order of the map, which need not be that of the rows. That is why the
    // loop below looks for the locked row instead of taking row 0.
    const QList<camera_information> list = table.selByKey().values();
    QCOMPARE(list.size(), 4);
    // Needed because loading the same organisation again keeps its selection.
    table.clearSelData();

    table.setSeltedCamLst({list.at(0)});
    table.setOrgInf(1211, {}, QString());
    // setOrgInf goes to loadPage at once, so this wait cannot be met by the rows of the first
    // load.
    QVERIFY(waitForPage(table, "norPage"));
    QCheckBox *locked = nullptr;
    for (int r = 0; r < 4; ++r) {
        QCheckBox *box = rowButton<QCheckBox>(table, r);
        if (!box->isEnabled()) {
            // Fails on a second disabled box: exactly one row may be locked.
            QVERIFY(!locked);
            locked = box;
        }
    }
    QVERIFY(locked && locked->isChecked());
    // The plan camera counts as checked although it is not part of the selection. After select-all
    // the two numbers are 4 and 3.
    QCOMPARE(table.checkedCount(), 1);

    QSignalSpy unsel(&table, &OrgCamTableWgt::sigUnSelOrgCam);
    selAll(table)->click();
    QCOMPARE(table.selByKey().size(), 3);
    QVERIFY(!table.selByKey().contains(OrgCamTableWgt::camKey(list.at(0))));
    QCOMPARE(table.checkedCount(), 4);

    selAll(table)->click(); // unchecked: one signal per selected row, none for the plan camera
    QCOMPARE(unsel.count(), 3);
    QVERIFY(locked->isChecked());
    QVERIFY(table.selByKey().isEmpty());

    // A page of plan cameras only shows select-all checked.
    table.clearSelData();
    table.setSeltedCamLst(list);
    table.setOrgInf(1211, {}, QString());
    QVERIFY(waitForPage(table, "norPage"));
    // Nobody clicked here: with all four cameras in the plan, each row is checked already.
    QVERIFY(selAll(table)->isChecked());
}

void TestOrgCamTableWgt::singleSelectionAcrossPages()
{
    OrgCamTableWgt table;
    table.show();
    table.setSelMode(1);
    // Includes the lower levels, which gives enough cameras to fill more than one page of 8.
    table.setOnlyCurLevel(false, false);
    QSignalSpy only(&table, &OrgCamTableWgt::sigOnlySelCam);
    table.setOrgInf(1001, {}, QString()); // 36 cameras with the lower levels
    QVERIFY(waitForPage(table, "norPage"));
    QCOMPARE(tableOf(table)->rowCount(), 8);
    rowButton<QRadioButton>(table, 0)->click();
    QCOMPARE(only.count(), 1);
    // The third signal argument is the index over all pages, here (1 - 1) * 8 + 0 = 0.
    QCOMPARE(only.at(0).at(2).toInt(), 0);

    requestPage(table, 2);
    // Waits for the page number first, since norPage alone could still be the one of page 1.
    QTRY_COMPARE_WITH_TIMEOUT(table.curPage(), 2, 5000);
    QVERIFY(waitForPage(table, "norPage"));
    rowButton<QRadioButton>(table, 1)->click();
    QCOMPARE(only.count(), 2);
    QCOMPARE(only.at(1).at(2).toInt(), 9); // (page - 1) * 8 + row
    QCOMPARE(only.at(1).at(0).toInt(), 1001);
    // The second pick replaces the first, even though that one was on another page.
    QCOMPARE(table.selByKey().size(), 1);

    requestPage(table, 1);
    QTRY_VERIFY_WITH_TIMEOUT(pageOf(table) == "norPage" && tableOf(table)->rowCount() == 8, 15000);
    // The pick now lies on page 2, so row 0, which was chosen first, must not come back checked.
    for (int r = 0; r < 8; ++r)
        QVERIFY(!rowButton<QRadioButton>(table, r)->isChecked());
}

void TestOrgCamTableWgt::notFoundNote_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QString>("shown");
    // Nine characters are shown whole. With ten, the note keeps the first nine and adds three
    // dots, while the tool tip keeps the full keyword.
    QTest::newRow("9 characters") << "ZZZZZZZZ9" << "ZZZZZZZZ9";
    QTest::newRow("10 characters") << "ZZZZZZZZZ0" << "ZZZZZZZZZ...";
}

void TestOrgCamTableWgt::notFoundNote()
{
    QFETCH(QString, keyword);
    QFETCH(QString, shown);
    OrgCamTableWgt table;
    table.show();
    table.setSearchMode(1);
    table.setOrgInf(1001, {}, keyword);
    QVERIFY(waitForPage(table, "nonePage"));
    QLabel *note = table.findChild<QLabel *>(QStringLiteral("noneNtLbl"));
    QCOMPARE(note->text(), QStringLiteral("未找到“%1”的相关内容").arg(shown));
    QCOMPARE(note->toolTip(), keyword);
}

void TestOrgCamTableWgt::failuresAndRetry()
{
    OrgCamTableWgt table;
    table.show();
    QSignalSpy chg(&table, &OrgCamTableWgt::sigOrgGrpChgUp);

    // Armed for one reply only, so the next request is answered normally unless another failure is
    // armed.
    QVERIFY(m_sim.fail({{"path", kCamPath}, {"code", "30007"}, {"times", 1}}));
    table.setOrgInf(1211, {}, QString());
    QVERIFY(waitForPage(table, "chgUpPage"));
    // This code means that the organisation has changed: the table shows the reload note and tells
    // its owner by signal. Code 500 below leads to the plain failure page and must not raise the
    // signal again.
    QCOMPARE(chg.count(), 1);

    QVERIFY(m_sim.fail({{"path", kCamPath}, {"code", "500"}, {"times", 1}}));
    requestPage(table, 1);
    QVERIFY(waitForPage(table, "failPage"));
    QCOMPARE(table.findChild<QLabel *>("loadFailNtLbl")->text(), QStringLiteral("设备列表加载失败，"));
    QCOMPARE(chg.count(), 1);

    // The two failed requests have been counted as well, so the retry is measured from here.
    const int before = m_sim.count(kCamPath);
    table.findChild<QPushButton *>("loadFailRetryPshBut")->click();
    QVERIFY(m_sim.waitForCount(kCamPath, before + 1));
    QVERIFY(waitForPage(table, "norPage"));
    QCOMPARE(tableOf(table)->rowCount(), 4);

    // Group kind: the reload note names the group.
    table.setOrgOrGrp(2);
    QVERIFY(m_sim.fail({{"path", kGrpCamPath}, {"code", "60035"}, {"times", 1}}));
    table.setGrpInf("GS0202300001", {}, QString());
    QVERIFY(waitForPage(table, "chgUpPage"));
    QCOMPARE(table.findChild<QLabel *>("chgOrgPicLbl")->text(),
             QStringLiteral("您所在的分组发生变动，正在重新获取分组信息，请稍候..."));
}

void TestOrgCamTableWgt::replyToAnEarlierRequestIgnored()
{
    OrgCamTableWgt table;
    table.show();
    // Organisation 1001 (two cameras on its own level) answers first, but late:
    // the table already waits for 1211 (four cameras), whose answer comes later.
    QVERIFY(m_sim.fail({{"path", kCamPath}, {"delayMs", 800}, {"times", 1}}));
    table.setOrgInf(1001, {}, QString());
    // The first request must have used up its 800 ms delay before the second delay is armed.
    QVERIFY(m_sim.waitForCount(kCamPath, 1));
    QVERIFY(m_sim.fail({{"path", kCamPath}, {"delayMs", 2500}, {"times", 1}}));
    table.setOrgInf(1211, {}, QString());
    QVERIFY(m_sim.waitForCount(kCamPath, 2));
    // 1500 ms lies between the two replies, due about 800 and 2500 ms after their requests. If the
    // table took the first one, it would already show norPage with two rows.
    QTest::qWait(1500); // the first reply has come and gone
    QCOMPARE(pageOf(table), QStringLiteral("loadPage"));
    QVERIFY(waitForPage(table, "norPage"));
    QCOMPARE(tableOf(table)->rowCount(), 4);
}

// The client waits for one camera list at a time: a list asked for by somebody
// else while the table's is out makes it drop the table's reply. The table's
// own time-out reports the failure, and a retry loads the page.
void TestOrgCamTableWgt::overtakenRequestTimesOut()
{
    OrgCamTableWgt table;
    // Longer than the 800 ms delay, so the failure comes from the dropped reply and not from a
    // slow one.
    table.setReplyTimeOut(1500);
    table.show();
    QVERIFY(m_sim.fail({{"path", kCamPath}, {"delayMs", 800}, {"times", 1}}));
    table.setOrgInf(1211, {}, QString());
    QVERIFY(m_sim.waitForCount(kCamPath, 1));
    // Goes through the same client but not through the table, and so takes the place of the
    // table's pending request.
    QVERIFY(CHttpClient::getInstance()->HttpGetOrgCam(1001, 1, 20, -1, -1, 0) != 0);
    QVERIFY(waitForPage(table, "failPage"));
    QCOMPARE(table.findChild<QLabel *>("loadFailNtLbl")->text(), QStringLiteral("设备列表加载失败，"));
    table.findChild<QPushButton *>("loadFailRetryPshBut")->click();
    QVERIFY(waitForPage(table, "norPage"));
    QCOMPARE(tableOf(table)->rowCount(), 4);
    // Longer than the 1500 ms time-out, so a timer left running after the good reply would have
    // fired by now and brought up failPage.
    QTest::qWait(2000); // no late time-out of the retried request
    QCOMPARE(pageOf(table), QStringLiteral("norPage"));
}

// The loading animation runs only while the table can be seen: one asked for
// out of sight (the live view's table) waits paused, and ends with the load.
void TestOrgCamTableWgt::loadingAnimationOnlyInSight()
{
    // Not shown yet, so the load below starts out of sight. The window owns the table and deletes
    // it.
    QWidget window;
    auto *table = new OrgCamTableWgt(&window);
    table->setReplyTimeOut(1500);
    QMovie *movie = table->findChild<QLabel *>(QStringLiteral("ldingPicLbl"))->movie();
    QVERIFY(movie);
    // The delay keeps the table loading while the window is shown, hidden and shown again.
    QVERIFY(m_sim.fail({{"path", kCamPath}, {"delayMs", 800}, {"times", 1}}));
    table->setOrgInf(1211, {}, QString());
    QCOMPARE(pageOf(*table), QStringLiteral("loadPage"));
    QCOMPARE(movie->state(), QMovie::Paused);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(movie->state(), QMovie::Running);
    window.hide();
    // Hiding pauses the movie and does not stop it, since the load is still going on.
    QCOMPARE(movie->state(), QMovie::Paused);
    window.show();
    QCOMPARE(movie->state(), QMovie::Running);
    QVERIFY(waitForPage(*table, "norPage"));
    QCOMPARE(movie->state(), QMovie::NotRunning);
    window.hide();
    window.show();
    // Once the load has ended, showing the window again must not restart the movie.
    QCOMPARE(movie->state(), QMovie::NotRunning);
}

// A reply with more cameras than a page holds draws one page: the selection
// index of every row stays unique.
void TestOrgCamTableWgt::atMostOnePageOfRows()
{
    // Ten cameras, X0 to X9, each on channel 1: two more than a page holds.
    QJsonArray cams;
    for (int i = 0; i < 10; ++i)
        cams.append(QJsonObject{{"id", 900 + i}, {"channelNo", 1}, {"orgId", 1211}, {"status", 1},
                                {"deviceSerial", QStringLiteral("X%1").arg(i)}, {"channelName", QStringLiteral("通道%1").arg(i)}});
    const QJsonObject reply{{"code", "200"}, {"msg", ""}, {"page", QJsonObject{{"total", 10}, {"page", 2}, {"size", 8}}},
                            {"data", cams}};
    // The given body replaces the simulator's own answer for one request.
    QVERIFY(m_sim.fail({{"path", kCamPath}, {"body", QString::fromUtf8(QJsonDocument(reply).toJson())}, {"times", 1}}));
    OrgCamTableWgt table;
    table.show();
    table.setOrgInf(1211, {}, QString());
    QVERIFY(waitForPage(table, "norPage"));
    QCOMPARE(tableOf(table)->rowCount(), 8);
    selAll(table)->click();
    QCOMPARE(table.checkedCount(), 8);
    // The index is (page - 1) * 8 + row, so a ninth row would get 8, the index of the first row on
    // page 2.
    QCOMPARE(table.selByIdx().keys(), (QList<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    QCOMPARE(table.selByKey().size(), 8);
    // "X81" is camera X8 on channel 1, the ninth of the reply, which must be neither drawn nor
    // selected.
    QVERIFY(!table.selByKey().contains(QStringLiteral("X81")));
}

void TestOrgCamTableWgt::switchingOrganisationHandsOverSelection()
{
    OrgCamTableWgt table;
    table.show();
    QSignalSpy saved(&table, &OrgCamTableWgt::sigChgOrgSvSeltedCam);
    table.setOrgInf(1211, {}, QString());
    QVERIFY(waitForPage(table, "norPage"));
    rowButton<QCheckBox>(table, 1)->click();
    QCOMPARE(table.selByIdx().keys(), QList<int>{1});

    // The same organisation again: the selection stays and the handed-in camera joins it.
    QMap<QString, camera_information> extra{{"X991", camera("X99", 1, 1)}};
    table.setOrgInf(1211, extra, QString());
    // Two calls of setOrgInf so far, and one hand-over in all.
    QCOMPARE(saved.count(), 1);
    // The camera ticked in row 1 and the handed-in X99.
    QCOMPARE(table.selByKey().size(), 2);
    QVERIFY(waitForPage(table, "norPage"));

    // Another organisation replaces it, after handing the old one over.
    table.setOrgInf(1212, {}, QString());
    QCOMPARE(saved.count(), 2);
    // The signal names the organisation being left, 1211, and not the new one, 1212.
    QCOMPARE(saved.at(1).at(0).toInt(), 1211);
    QVERIFY(table.selByKey().isEmpty());
    QVERIFY(waitForPage(table, "norPage"));
}

// Creates the application object that the widgets, timers and network replies need.
QTEST_MAIN(TestOrgCamTableWgt)
#include "tst_orgcamtablewgt.moc"
