// The LAN module's device lists against the simulator: all devices paged by
// the cloud, LAN devices only through one ownership check, search, switch,
// refresh and the form's pages.
#include "cloudsimprocess.h"
#include "testpaths.h"
#include "devitemwnd.h"
#include "localdevmanager.h"
#include "tavlodevicediscover.h"
#include "xlogr.h"

#include <QSignalSpy>
#include <QTest>

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

class TestLanList : public QObject
{
    Q_OBJECT

    QTemporaryDir m_logDir;
    QScopedPointer<CloudSimProcess> m_sim;
    // Shared by the rows of listFailures: only its first organisation waits 2 s.
    QScopedPointer<CLocalDevManager> m_failModule;

    QByteArray logText()
    {
        xlogr_Flush();
        QFile file(QString::fromLocal8Bit(xlogr_CurrentFile()));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Pages of the module's tab widget.
    enum { Grid = 0, Search, Blank, Loading, ListFail, SearchFail, Empty };

    static int page(CLocalDevManager& m) { return m.findChild<QTabWidget*>("devTabWidget")->currentIndex(); }
    static QString text(CLocalDevManager& m, const char* name) { return m.findChild<QLabel*>(name)->text(); }
    template <class T> static T* child(CLocalDevManager& m, const char* name) { return m.findChild<T*>(name); }
    static QStringList cards(CLocalDevManager& m, int grid)
    {
        QStringList serials;
        for (int k = 0; k < 8; ++k)
            serials << (m.CardAt(grid, k) ? QString::fromStdString(m.CardAt(grid, k)->GetDevItemInfo().deviceSerial) : "-");
        while (!serials.isEmpty() && serials.last() == "-")
            serials.removeLast();
        return serials;
    }
    // The card's look on the local network: its network button shows and works.
    static bool onLan(CDevItemWnd* card)
    {
        auto* button = card->findChild<QPushButton*>("netConfigBtn");
        return !button->isHidden() && button->isEnabled();
    }
    static ORGA_INFO org(int id)
    {
        ORGA_INFO o;
        o.id = id;
        return o;
    }
    // The chooser head reports a choice (it lives in the module's library).
    static void choose(CLocalDevManager& m, int orgId)
    {
        QVERIFY(QMetaObject::invokeMethod(child<QWidget>(m, "leftTitleWidget"), "sigSelOrg", Q_ARG(ORGA_INFO, org(orgId)),
                                          Q_ARG(int, 0)));
    }
    // The module after its first organisation (1001) was loaded, so later choices go at once.
    QString cmdLine() const { return "Token:t;ServerUrl:" + m_sim->httpUrl().toString(); }
    static bool present(const char* shortSerial) { return DDiscover_DeviceIsExist(shortSerial) != 0; }
    static bool allPresent(const QStringList& serials)
    {
        for (const QString& s : serials)
            if (!present(s.toLatin1().constData()))
                return false;
        return true;
    }

private slots:
    void initTestCase()
    {
        xlogr_SetLogDir(m_logDir.path().toLocal8Bit().constData());
        m_sim.reset(new CloudSimProcess);
        QVERIFY2(m_sim->start(), qPrintable(m_sim->errorString()));
        QVERIFY(!m_sim->issueTokens({{"token", "t"}}).isEmpty()); // the module's, as a sign-in issues it
        const QString targets = m_sim->get("/__admin/lan").json()["data"].toObject()["targets"].toString();
        qputenv("NDQP_TARGETS", targets.toLatin1());
        qputenv("NDQP_INTERVAL_MS", "500");
        // 256 devices at 200 ms each would take 51 s.
        qputenv("DDISCOVER_RESULT_PAUSE_MS", "10");
    }

    void init();
    // First: it needs the discovery engine started afresh with its own LAN.
    void tooManyForOneCheck();
    void formPages();
    void searchBoxInOnePiece_data();
    void searchBoxInOnePiece();
    void allDevicesList();
    void listFailures_data();
    void listFailures();
    void lanOnlyList();
    void searchBox();
    void refreshBeforeAnyChoice();
    void firstChoiceByItself();
    void cleanupTestCase() { m_failModule.reset(); }
};

void TestLanList::init()
{
    QVERIFY(m_sim->reset());
}

// More than 255 LAN devices cannot go into one ownership check: the failure
// page without a request; with 255 the check goes out with all of them.
void TestLanList::tooManyForOneCheck()
{
    QJsonObject data = CloudSimProcess::demoData();
    QVERIFY(!data.isEmpty());
    QJsonArray lan;
    for (int i = 0; i < 256; ++i) {
        lan.append(QJsonObject{{"serial", QString("Z317%1").arg(i, 5, 10, QChar('0'))},
                               {"ip", QString("127.0.%1.%2").arg(1 + i / 200).arg(1 + i % 200)},
                               {"mac", QString("02:52:00:00:%1:%2").arg(i / 256, 2, 16, QChar('0')).arg(i % 256, 2, 16, QChar('0'))},
                               {"mask", "255.0.0.0"}, {"gateway", "127.0.0.1"}, {"model", "C6N"},
                               {"password", "Big@2026"}, {"company", "demo"}});
    }
    data.insert("lan", lan);
    CloudSimProcess sim(data);
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    QVERIFY(!sim.issueTokens({{"token", "t"}}).isEmpty()); // the module's, as a sign-in issues it
    const QByteArray targets = qgetenv("NDQP_TARGETS");
    qputenv("NDQP_TARGETS", sim.get("/__admin/lan").json()["data"].toObject()["targets"].toString().toLatin1());
    {
        CLocalDevManager m("Token:t;ServerUrl:" + sim.httpUrl().toString());
        QTRY_COMPARE_WITH_TIMEOUT(DDiscover_GetDevCount(), 256, 15000);
        choose(m, 1311);
        QTRY_COMPARE_WITH_TIMEOUT(page(m), int(Grid), 10000);
        auto* box = child<QCheckBox>(m, "filterCheckBox");
        box->setChecked(true);
        QTRY_COMPARE(page(m), int(ListFail));
        QCOMPARE(int(m.LanSerials().size()), 256);
        auto checks = [&sim] {
            QStringList bodies;
            for (const QJsonObject& r : sim.requestsTo("/api/resource/device/check/list"))
                bodies << r["body"].toString();
            return bodies;
        };
        QVERIFY(checks().isEmpty());

        QVERIFY(sim.post("/__admin/lan/leave", R"({"serial":"Z31700255"})").status == 200);
        QTRY_COMPARE_WITH_TIMEOUT(DDiscover_GetDevCount(), 255, 15000);
        child<QPushButton>(m, "updateBtn")->click();
        QTRY_COMPARE_WITH_TIMEOUT(checks().size(), 1, 10000);
        QCOMPARE(int(m.LanSerials().size()), 255);
        QCOMPARE(checks().first().count("Z317"), 255);
        QVERIFY(!checks().first().contains("Z31700255"));
    }
    qputenv("NDQP_TARGETS", targets);
}

void TestLanList::searchBoxInOnePiece_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("form's width") << 953;
    QTest::newRow("1366x768 screen") << 1296;
    QTest::newRow("wide") << 1850;
}

// The search box's field and its button stay joined (their borders one line)
// whatever the module's width: the row's room left over goes to its end.
void TestLanList::searchBoxInOnePiece()
{
    QFETCH(int, width);
    CLocalDevManager m(cmdLine());
    m.resize(width, 704);
    m.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m));
    const QRect field = child<QLineEdit>(m, "searchline_edit")->geometry();
    const QRect button = child<QPushButton>(m, "searchbtn")->geometry();
    QCOMPARE(button.left(), field.right() + 1);
    QCOMPARE(button.top(), field.top());
    // The chooser, the switch and the box keep their spacing.
    QCOMPARE(child<QCheckBox>(m, "filterCheckBox")->geometry().right() + 1 + 40, field.left());
}

// The seven pages in the order the module switches them by; no tab bar shows.
void TestLanList::formPages()
{
    CLocalDevManager m(cmdLine());
    m.resize(953, 704);
    m.show();
    auto* tabs = child<QTabWidget>(m, "devTabWidget");
    const QStringList names = {"orgCamTab", "searchResultTab", "searchingNullPage", "loadingPage",
                               "orgCamTimerOutPage", "searchingTimerOutPage", "emptyPage"};
    QCOMPARE(tabs->count(), names.size());
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(tabs->widget(i)->objectName(), names[i]);
    QVERIFY(tabs->tabBar()->isHidden() || tabs->tabBar()->height() == 0);
    QCOMPARE(page(m), int(Loading));
    QVERIFY(!child<QPushButton>(m, "searchCancelBtn")->isVisible());
    QVERIFY(child<QPushButton>(m, "updateBtn")->isVisible());
    QVERIFY(!child<QCheckBox>(m, "filterCheckBox")->isChecked());
    QCOMPARE(child<QLineEdit>(m, "searchline_edit")->placeholderText(), QString("搜索设备名/序列号"));
    // The search box takes 50 characters; its clear button is an 8 x 8 cross inside it.
    auto* edit = child<QLineEdit>(m, "searchline_edit");
    QCOMPARE(edit->maxLength(), 50);
    QTest::keyClicks(edit, QString(60, QChar('a')));
    QCOMPARE(edit->text().size(), 50);
    auto* clear = child<QPushButton>(m, "searchClearBtn");
    QCOMPARE(clear->parentWidget(), static_cast<QWidget*>(edit));
    QCOMPARE(clear->geometry(), QRect(117, 10, 8, 8));
    QVERIFY(clear->styleSheet().contains(":/PubSkin/image/CamListImage/menu_icon_close_default.png"));
    QVERIFY(!QPixmap(":/PubSkin/image/CamListImage/menu_icon_close_hover.png").isNull());
    QCOMPARE(clear->focusPolicy(), Qt::NoFocus);
    QMovie* loading = child<QLabel>(m, "loadingLabel")->movie();
    QVERIFY(loading && loading->isValid());
    QCOMPARE(loading->fileName(), QString(":/landevices/PubSkin/image/icon_loading.gif"));
}

// All devices: the first organisation's list goes 2 s after the choice, the
// next at once; the cloud pages it; a late reply of an earlier choice is dropped.
void TestLanList::allDevicesList()
{
    CLocalDevManager m(cmdLine());
    QCOMPARE(page(m), int(Loading));
    QElapsedTimer clock;
    clock.start();
    choose(m, 1311);
    QCOMPARE(page(m), int(Loading));
    QVERIFY(!child<QCheckBox>(m, "filterCheckBox")->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(page(m), int(Grid), 10000);
    const qint64 firstMs = clock.elapsed();
    QVERIFY(firstMs >= 1900);
    QCOMPARE(cards(m, 0), QStringList({"F31640814", "F31640851", "F31640888", "F31640925"}));
    QCOMPARE(text(m, "pageLab"), QString("1/1"));
    QVERIFY(child<QCheckBox>(m, "filterCheckBox")->isEnabled());

    // 1001: the whole company, several pages; paging asks the cloud. Without
    // the first choice's 2 s it comes that much sooner than the first did,
    // however long a list takes on this machine.
    clock.restart();
    choose(m, 1001);
    QTRY_COMPARE_WITH_TIMEOUT(page(m), int(Grid), 10000);
    QVERIFY2(clock.elapsed() < firstMs - 1000,
             qPrintable(QStringLiteral("%1 ms, the first %2 ms").arg(clock.elapsed()).arg(firstMs)));
    QCOMPARE(cards(m, 0).size(), 8);
    const QString label = text(m, "pageLab");
    QVERIFY(label.startsWith("1/") && label != "1/1");
    QVERIFY(!child<QPushButton>(m, "prePageBtn")->isEnabled());
    child<QPushButton>(m, "lastPageBtn")->click();
    QCOMPARE(page(m), int(Loading));
    QTRY_COMPARE(page(m), int(Grid));
    const QString last = label.mid(2);
    QCOMPARE(text(m, "pageLab"), last + "/" + last);
    QVERIFY(!child<QPushButton>(m, "nextPageBtn")->isEnabled());
    QVERIFY(child<QPushButton>(m, "firstPageBtn")->isEnabled());

    // A slow reply for 1311, overtaken by the choice of 1301.
    QVERIFY(m_sim->fail(QJsonObject{{"path", "/api/resource/device/list/page"}, {"delayMs", 1500}, {"times", 1}}));
    choose(m, 1311);
    choose(m, 1301);
    QTRY_COMPARE(page(m), int(Grid));
    const QStringList of1301 = cards(m, 0);
    QCOMPARE(of1301.size(), 8);
    QCOMPARE(text(m, "pageLab"), QString("1/2"));
    QTest::qWait(2000);
    QCOMPARE(cards(m, 0), of1301);
}

// Failure and empty pages of the all-devices view and of its search.
void TestLanList::listFailures_data()
{
    QTest::addColumn<bool>("group");
    QTest::addColumn<QJsonObject>("rule");
    QTest::addColumn<int>("expectedPage");
    QTest::addColumn<QString>("emptyText");
    const QString org = "/api/resource/device/list/page";
    const QString grp = "/api/resource/v2/group/device/list/page";
    QTest::newRow("group 60002") << true << QJsonObject{{"path", grp}, {"code", "60002"}} << int(Empty) << "无权查看分组下设备";
    QTest::newRow("organisation 60002") << false << QJsonObject{{"path", org}, {"code", "60002"}} << int(ListFail) << "";
    QTest::newRow("organisation unreadable") << false << QJsonObject{{"path", org}, {"body", "{\"code\":"}} << int(ListFail) << "";
    QTest::newRow("group total 0")
        << true << QJsonObject{{"path", grp}, {"body", R"({"code":"200","data":[],"page":{"total":0,"page":0}})"}}
        << int(Empty) << "分组下无设备";
    QTest::newRow("organisation total 0")
        << false << QJsonObject{{"path", org}, {"body", R"({"code":"200","data":[],"page":{"total":0,"page":0}})"}}
        << int(Empty) << "该组织下无设备";
}

void TestLanList::listFailures()
{
    QFETCH(bool, group);
    QFETCH(QJsonObject, rule);
    QFETCH(int, expectedPage);
    QFETCH(QString, emptyText);
    if (!m_failModule)
        m_failModule.reset(new CLocalDevManager(cmdLine()));
    CLocalDevManager& m = *m_failModule;
    QVERIFY(m_sim->fail(rule));
    if (group) {
        GROUP_INFO g;
        g.groupSerial = "GS0202300001";
        QVERIFY(QMetaObject::invokeMethod(child<QWidget>(m, "leftTitleWidget"), "sigSelGrp", Q_ARG(GROUP_INFO, g),
                                          Q_ARG(int, 0)));
    } else {
        choose(m, 1311);
    }
    QTRY_COMPARE_WITH_TIMEOUT(page(m), expectedPage, 10000);
    if (!emptyText.isEmpty())
        QCOMPARE(text(m, "emptyPageText"), emptyText);
    QVERIFY(child<QCheckBox>(m, "filterCheckBox")->isEnabled());
}

// LAN devices only: the discovered serials without "R1"/"R2" models go in one
// check; the owned ones are paged here, without requests.
void TestLanList::lanOnlyList()
{
    const QStringList of1301 = {"F31640777", "F31640814", "F31640851", "F31640888", "F31640925",
                                "F31640962", "F31640999", "F31641036", "F31641073"};
    // F31641073 is absent at the start.
    QVERIFY(m_sim->post("/__admin/lan/arrive", R"({"serial":"F31641073"})").status == 200);
    CLocalDevManager m(cmdLine());
    QTRY_VERIFY_WITH_TIMEOUT(allPresent(of1301 + QStringList{"F31640037", "F31640074", "F31640259"}), 15000);
    choose(m, 1301);
    QTRY_COMPARE_WITH_TIMEOUT(page(m), int(Grid), 10000);
    child<QCheckBox>(m, "filterCheckBox")->setChecked(true);
    QTRY_COMPARE(page(m), int(Grid));
    QTRY_VERIFY(child<QCheckBox>(m, "filterCheckBox")->isEnabled());
    // "R1" and "R2" are left out, "r1" is not.
    std::vector<std::string> sent = m.LanSerials();
    QVERIFY(std::find(sent.begin(), sent.end(), "F31640259") != sent.end());
    QVERIFY(std::find(sent.begin(), sent.end(), "F31640037") == sent.end());
    QVERIFY(std::find(sent.begin(), sent.end(), "F31640074") == sent.end());
    // Nine owned: two pages, the second with one card in row 0, column 0.
    QCOMPARE(text(m, "pageLab"), QString("1/2"));
    QStringList shown = cards(m, 0);
    QCOMPARE(shown.size(), 8);
    QVERIFY(onLan(m.CardAt(0, 0)));
    child<QPushButton>(m, "nextPageBtn")->click();
    QCOMPARE(page(m), int(Grid)); // no request, no loading page
    QCOMPARE(text(m, "pageLab"), QString("2/2"));
    QCOMPARE(cards(m, 0).size(), 1);
    shown += cards(m, 0);
    shown.sort();
    QCOMPARE(shown, of1301);
    m.resize(1200, 704); // as wide as the host gives it: four whole cards a row
    child<QPushButton>(m, "prePageBtn")->click();
    QDir().mkpath(tavloTestDir() + QStringLiteral("/artifacts"));
    QVERIFY(m.grab().save(tavloTestDir() + QStringLiteral("/artifacts/lan_module_lanonly.png")));
    child<QPushButton>(m, "nextPageBtn")->click();

    // A departure reaches the card shown; eight owned make one page.
    const QString lastOne = cards(m, 0).first();
    QVERIFY(m_sim->post("/__admin/lan/leave", QJsonDocument(QJsonObject{{"serial", lastOne}}).toJson()).status == 200);
    QTRY_VERIFY_WITH_TIMEOUT(m.CallLog().contains("LocalDevUpdate(1," + lastOne + ")"), 15000);
    QVERIFY(!onLan(m.CardAt(0, 0)));
    child<QPushButton>(m, "updateBtn")->click();
    QTRY_COMPARE(page(m), int(Grid));
    QTRY_COMPARE(text(m, "pageLab"), QString("1/1"));
    QCOMPARE(cards(m, 0).size(), 8);

    // The switch off again: the cloud's list.
    child<QCheckBox>(m, "filterCheckBox")->setChecked(false);
    QTRY_COMPARE(page(m), int(Grid));
    QTRY_COMPARE(text(m, "pageLab"), QString("1/2"));
}

// The LAN-only search matches device names, case-sensitively; focus and
// cancel of the search box.
void TestLanList::searchBox()
{
    const QStringList of1311 = {"F31640814", "F31640851", "F31640888", "F31640925"};
    CLocalDevManager m(cmdLine());
    m.show();
    QTRY_VERIFY_WITH_TIMEOUT(allPresent(of1311), 15000);
    choose(m, 1311);
    QTRY_COMPARE_WITH_TIMEOUT(page(m), int(Grid), 10000);
    auto* box = child<QCheckBox>(m, "filterCheckBox");
    box->setChecked(true);
    QTRY_VERIFY(box->isEnabled());
    QCOMPARE(page(m), int(Grid));
    // The owned devices as the check answers them, with names to search in.
    const QByteArray owned = R"({"code":"200","msg":"","page":{"total":3,"page":1},"data":[)"
        R"({"deviceName":"Lobby Gate","deviceSerial":"F31640814","model":"C6N","status":1,"isEncrypt":0,"validateCode":""},)"
        R"({"deviceName":"lobby yard","deviceSerial":"F31640851","model":"C6N","status":1,"isEncrypt":0,"validateCode":""},)"
        R"({"deviceName":"仓库 Lobby","deviceSerial":"F31640888","model":"C6N","status":0,"isEncrypt":0,"validateCode":""}]})";
    QVERIFY(m_sim->fail(QJsonObject{{"path", "/api/resource/device/check/list"}, {"body", QString::fromUtf8(owned)}}));

    auto* edit = child<QLineEdit>(m, "searchline_edit");
    auto* cancel = child<QPushButton>(m, "searchCancelBtn");
    m.activateWindow();
    edit->setFocus(Qt::MouseFocusReason);
    QTRY_COMPARE(page(m), int(Blank));
    QVERIFY(cancel->isVisible());
    QVERIFY(!child<QPushButton>(m, "updateBtn")->isVisible());

    // Name only, byte-wise and case-sensitive; an empty text keeps all.
    const QList<QPair<QString, QStringList>> cases = {
        {"Lobby", {"F31640814", "F31640888"}}, {"lobby", {"F31640851"}}, {"LOBBY", {}},
        {"F3164", {}}, {"仓库", {"F31640888"}}, {"", {"F31640814", "F31640851", "F31640888"}}};
    for (const auto& c : cases) {
        edit->setText(c.first);
        child<QPushButton>(m, "searchbtn")->click();
        QTRY_VERIFY(page(m) == int(Search) || page(m) == int(Empty));
        QCOMPARE(page(m) == int(Search) ? cards(m, 1) : QStringList(), c.second);
        if (c.second.isEmpty())
            QCOMPARE(text(m, "emptyPageText"), QString("未搜索到相关内容"));
        else
            QCOMPARE(text(m, "pageLab_2"), QString("1/1"));
    }
    // A discovery event reaches the cards of the search grid too.
    QVERIFY(m.CardAt(1, 2) && m.CardAt(1, 2)->GetDevItemInfo().deviceSerial == "F31640888");
    // Offline in the cloud: the offline look until the LAN reports it.
    QVERIFY(!onLan(m.CardAt(1, 2)));
    m.DeviceDiscoverHandler(0, "F31640888");
    QTRY_VERIFY(onLan(m.CardAt(1, 2)));
    m.DeviceDiscoverHandler(1, "F31640888");
    QTRY_VERIFY(!onLan(m.CardAt(1, 2)));
    QVERIFY(onLan(m.CardAt(1, 0)));
    QVERIFY(m_sim->reset());

    cancel->click();
    QVERIFY(!cancel->isVisible());
    QVERIFY(edit->text().isEmpty());
    QTRY_COMPARE(page(m), int(Grid));
    QTRY_VERIFY(box->isEnabled());
    QCOMPARE(cards(m, 0), of1311);
}

// Before any organisation was chosen, the refresh reloads the chooser and
// shows the loading page.
void TestLanList::refreshBeforeAnyChoice()
{
    CLocalDevManager m(cmdLine());
    QVERIFY(m_sim->fail(QJsonObject{{"path", "/api/resource/device/list/page"}, {"code", "60002"}}));
    choose(m, 1311); // fails: page 4 with its retry
    QTRY_COMPARE_WITH_TIMEOUT(page(m), int(ListFail), 10000);
    QVERIFY(m_sim->reset());
    child<QPushButton>(m, "orgCamRetryBtn")->click();
    QTRY_COMPARE(page(m), int(Grid));
    QCOMPARE(cards(m, 0).size(), 4);

    CLocalDevManager fresh(cmdLine());
    child<QPushButton>(fresh, "updateBtn")->click();
    QTRY_VERIFY(logText().contains("set loadingPage"));
    QCOMPARE(page(fresh), int(Loading));
}

// Nothing chosen: once the module has settled, its chooser loads the
// organisation tree and reports the company, whose devices fill the grid;
// the loading page animates meanwhile.
void TestLanList::firstChoiceByItself()
{
    CLocalDevManager m(cmdLine());
    QWidget* head = child<QWidget>(m, "leftTitleWidget");
    QVERIFY(!head->isEnabled());
    QCOMPARE(page(m), int(Loading));
    // From the start until the first list, the loading page animates and the
    // switch takes no click.
    QMovie* loading = child<QLabel>(m, "loadingLabel")->movie();
    auto* filter = child<QCheckBox>(m, "filterCheckBox");
    QCOMPARE(loading->state(), QMovie::Running);
    QVERIFY(!filter->isEnabled());
    QTest::mouseClick(filter, Qt::LeftButton);
    QVERIFY(!filter->isChecked());
    QSignalSpy frames(loading, &QMovie::frameChanged);
    int samples = 0;
    QStringList faults;
    QTimer probe;
    connect(&probe, &QTimer::timeout, [&] {
        if (page(m) != Loading)
            return;
        ++samples;
        if (filter->isEnabled())
            faults << QString("switch enabled at sample %1").arg(samples);
        if (loading->state() != QMovie::Running)
            faults << QString("animation stopped at sample %1").arg(samples);
    });
    probe.start(20);
    QTRY_COMPARE_WITH_TIMEOUT(page(m), int(Grid), 15000);
    probe.stop();
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join("; ")));
    QVERIFY(samples > 10);
    QVERIFY(frames.count() > 2);
    QVERIFY(filter->isEnabled());
    QVERIFY(loading->state() != QMovie::Running);
    QVERIFY(head->isEnabled());
    QCOMPARE(cards(m, 0).size(), 8);
    QVERIFY(text(m, "pageLab").startsWith("1/"));
    // The head names the company (elided, then whole in the tool tip).
    auto* name = head->findChild<QPushButton*>("expPushBut");
    QVERIFY((name->text() + name->toolTip()).contains(QString::fromUtf8("华东智造科技有限公司")));
}

QTEST_MAIN(TestLanList)
#include "tst_lan_list.moc"
