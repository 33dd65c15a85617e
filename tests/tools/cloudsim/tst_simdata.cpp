/*
 * Checks how SimData loads a company from JSON, fills in counts and names, refuses inconsistent
 * data and rewrites picture addresses and names. Most tests start from smallCompany(), change a
 * copy of it, turn that into bytes with json() and load it, then look records up by index. Loading
 * comes first, since the lookups and resolveUrls() work on what was loaded. The last test loads
 * the demo file instead and holds it to the minimum contents other tests need.
 */
#include "simdata.h"
#include "testpaths.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTest>

namespace {

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A parentId of 0 marks a top organisation; any other value has to be the id of an organisation in
// the same file.
QJsonObject org(int id, int parentId, const QString &name)
{
    return {{"id", id}, {"parentId", parentId}, {"name", name}};
}

// Only status 1 counts as online in the derived numbers; 0 and 2 do not.
QJsonObject camera(int id, const QString &serial, int channelNo, int orgId, int status)
{
    return {{"id", id}, {"deviceSerial", serial}, {"channelNo", channelNo}, {"orgId", orgId}, {"status", status}};
}

// Names a camera by serial and channel together, as one serial can have several channels.
QJsonObject member(const QString &serial, int channelNo)
{
    return {{"deviceSerial", serial}, {"channelNo", channelNo}};
}

// A chain top > middle > leaf, a side branch without cameras, and one group.
QJsonObject smallCompany()
{
    // Serial B00000001 appears with channels 1 and 2, so a lookup by serial alone would not tell
    // the two apart. The statuses cover 0, 1 and 2, so online counts differ from totals.
    return {
        {"company", QJsonObject{{"id", 1}, {"name", "测试公司"}}},
        {"organisations", QJsonArray{org(10, 0, "总部"), org(20, 10, "分部"), org(30, 20, "车间"), org(40, 10, "空部门")}},
        {"cameras", QJsonArray{camera(1, "A00000001", 1, 10, 1), camera(2, "B00000001", 1, 30, 2),
                               camera(3, "B00000001", 2, 30, 1), camera(4, "C00000001", 1, 20, 0)}},
        {"groups", QJsonArray{QJsonObject{{"groupSerial", "G1"}, {"groupName", "一组"},
                                          {"members", QJsonArray{member("A00000001", 1), member("B00000001", 1)}}}}},
    };
}

} // namespace

class TestSimData : public QObject
{
    Q_OBJECT
private slots:
    void fillsWhatThePlatformDerives();
    void keepsValuesTheFileGives();
    void refusesBrokenData_data();
    void refusesBrokenData();
    void resolvesPictureAddresses();
    void marksNames();
    void demoCompanyHasWhatTestsRelyOn();
};

void TestSimData::fillsWhatThePlatformDerives()
{
    SimData data;
    QString error;
    QVERIFY2(data.loadJson(json(smallCompany()), &error), qPrintable(error));

    struct Expected { int id; int isParent; int total; int online; };
    // Counts take in the whole subtree. Organisation 30 has cameras 2 and 3, one of them online: 2
    // and 1. Organisation 20 adds camera 4, offline: 3 and 1. Organisation 10 adds camera 1,
    // online: 4 and 2.
    const Expected expected[] = {{10, 1, 4, 2}, {20, 1, 3, 1}, {30, 0, 2, 1}, {40, 0, 0, 0}};
    for (const Expected &e : expected) {
        const QJsonObject o = data.organisations().at(data.organisationIndex(e.id));
        QCOMPARE(o.value("isParent").toInt(), e.isParent);
        QCOMPARE(o.value("dvcCnt").toInt(), e.total);
        QCOMPARE(o.value("onlineDvcCnt").toInt(), e.online);
    }
    QCOMPARE(data.cameras().at(data.cameraIndex("B00000001", 2)).value("orgName").toString(), QStringLiteral("车间"));
    const QJsonObject group = data.groups().at(data.groupIndex("G1"));
    // The members have status 1 and 2, so two devices are counted and one is online.
    QCOMPARE(group.value("deviceNum").toInt(), 2);
    QCOMPARE(group.value("onlineDeviceNum").toInt(), 1);
    QCOMPARE(data.treeDepth(), 3);
    // A subtree starts with the organisation itself; an unknown id gives an empty list rather than
    // an error.
    QCOMPARE(data.subtreeIds(20), (QVector<int>{20, 30}));
    QCOMPARE(data.subtreeIds(99), QVector<int>());
    // Channel 3 does not exist. The -1 is no valid position, so a caller unsure of the camera must
    // test the index before passing it to at().
    QCOMPARE(data.cameraIndex("B00000001", 3), -1);
}

void TestSimData::keepsValuesTheFileGives()
{
    QJsonObject company = smallCompany();
    // toArray() and toObject() return copies, so the changed organisation has to be put back into
    // the array, and the array into the company.
    QJsonArray orgs = company.value("organisations").toArray();
    QJsonObject top = orgs.at(0).toObject();
    top.insert("dvcCnt", 99);
    orgs.replace(0, top);
    company.insert("organisations", orgs);

    SimData data;
    QString error;
    QVERIFY2(data.loadJson(json(company), &error), qPrintable(error));
    // 99 contradicts the 4 cameras counted, which shows the given value wins. The online count was
    // not given and is still derived, so the choice is made for each field, not for the whole
    // record.
    QCOMPARE(data.organisations().at(data.organisationIndex(10)).value("dvcCnt").toInt(), 99);
    QCOMPARE(data.organisations().at(data.organisationIndex(10)).value("onlineDvcCnt").toInt(), 2);
}

// Apart from the first row, each takes the company that loads and alters one top-level key.
void TestSimData::refusesBrokenData_data()
{
    QTest::addColumn<QByteArray>("file");
    const QJsonObject good = smallCompany();
    auto with = [&good](const char *key, const QJsonValue &value) {
        QJsonObject changed = good;
        changed.insert(key, value);
        return json(changed);
    };
    auto withExtra = [&good](const char *key, const QJsonObject &extra) {
        QJsonObject changed = good;
        QJsonArray list = changed.value(key).toArray();
        list.append(extra);
        changed.insert(key, list);
        return json(changed);
    };

    QTest::newRow("not JSON") << QByteArray("{\"cameras\": [");
    // A default QJsonValue is null, so the key stays in the file with null in place of the array.
    QTest::newRow("cameras missing") << with("cameras", QJsonValue());
    QTest::newRow("unknown parent") << withExtra("organisations", org(50, 77, "孤儿"));
    QTest::newRow("duplicate organisation") << withExtra("organisations", org(20, 10, "重复"));
    QTest::newRow("cycle") << with("organisations", QJsonArray{org(10, 20, "甲"), org(20, 10, "乙")});
    // This row repeats serial and channel under a new id, the next one repeats the id under a new
    // serial: each must be unique by itself.
    QTest::newRow("duplicate camera") << withExtra("cameras", camera(9, "A00000001", 1, 10, 1));
    QTest::newRow("duplicate camera id") << withExtra("cameras", camera(1, "Z00000001", 1, 10, 1));
    QTest::newRow("camera in unknown organisation") << withExtra("cameras", camera(9, "Z00000001", 1, 77, 1));
    QTest::newRow("camera without serial") << withExtra("cameras", camera(9, "", 1, 10, 1));
    // The serial is known but has no channel 2, so matching members by serial alone would let this
    // through.
    QTest::newRow("group with unknown camera")
        << withExtra("groups", QJsonObject{{"groupSerial", "G2"}, {"members", QJsonArray{member("A00000001", 2)}}});
    QTest::newRow("duplicate group serial") << withExtra("groups", QJsonObject{{"groupSerial", "G1"}});
    QTest::newRow("name markup not a text") << with("nameMarkup", 1);
}

void TestSimData::refusesBrokenData()
{
    QFETCH(QByteArray, file);
    SimData data;
    QString error;
    // The good load comes first so that there is something to lose. Had a refused file with an
    // added camera replaced it, the count below would be 5, not 4.
    QVERIFY(data.loadJson(json(smallCompany()), &error));
    QVERIFY(!data.loadJson(file, &error));
    QVERIFY(!error.isEmpty());
    // A refused file leaves what was loaded before.
    QCOMPARE(data.cameras().size(), 4);
}

void TestSimData::resolvesPictureAddresses()
{
    QJsonObject company = smallCompany();
    QJsonArray cameras = company.value("cameras").toArray();
    QJsonObject first = cameras.at(0).toObject();
    first.insert("picUrl", "/pictures/a.jpg");
    QJsonObject second = cameras.at(1).toObject();
    second.insert("picUrl", "https://elsewhere.example/b.jpg");
    cameras.replace(0, first);
    cameras.replace(1, second);
    company.insert("cameras", cameras);

    SimData data;
    QString error;
    QVERIFY(data.loadJson(json(company), &error));
    // The base carries no trailing slash because the stored path begins with one. An address that
    // already has a scheme and host stays as it is.
    data.resolveUrls("http://127.0.0.1:8123");
    QCOMPARE(data.cameras().at(0).value("picUrl").toString(), QStringLiteral("http://127.0.0.1:8123/pictures/a.jpg"));
    QCOMPARE(data.cameras().at(1).value("picUrl").toString(), QStringLiteral("https://elsewhere.example/b.jpg"));
}

// Later tests count on the demo company's shape; keep it from eroding.
// Every name gets the markup once, derived ones included; serials, ids and
// other texts stay as written.
void TestSimData::marksNames()
{
    QJsonObject company = smallCompany();
    // The markup is part of the file and is applied while loading; no further call is needed.
    company.insert("nameMarkup", "<b>x</b>");
    QJsonArray cameras = company.value("cameras").toArray();
    QJsonObject first = cameras.at(0).toObject();
    first.insert("channelName", "大门");
    first.insert("remarks", "值守");
    cameras.replace(0, first);
    company.insert("cameras", cameras);
    SimData data;
    QString error;
    QVERIFY2(data.loadJson(json(company), &error), qPrintable(error));
    QCOMPARE(data.nameMarkup(), QStringLiteral("<b>x</b>"));
    QCOMPARE(data.company().value("name").toString(), QStringLiteral("测试公司<b>x</b>"));
    QCOMPARE(data.organisations().at(data.organisationIndex(30)).value("name").toString(), QStringLiteral("车间<b>x</b>"));
    QCOMPARE(data.groups().at(data.groupIndex("G1")).value("groupName").toString(), QStringLiteral("一组<b>x</b>"));
    const QJsonObject camera = data.cameras().at(data.cameraIndex("A00000001", 1));
    QCOMPARE(camera.value("channelName").toString(), QStringLiteral("大门<b>x</b>"));
    // orgName is derived from the organisation's name, which gets the markup too. One suffix here
    // shows it was not added again to the copy.
    QCOMPARE(camera.value("orgName").toString(), QStringLiteral("总部<b>x</b>"));
    QCOMPARE(camera.value("deviceSerial").toString(), QStringLiteral("A00000001"));
    QCOMPARE(camera.value("remarks").toString(), QStringLiteral("值守"));

    // markNames() also works without a loaded company, on any JSON value. It goes down through the
    // object and the array to reach appName and leaves the address and the number alone.
    const QJsonValue launcher = SimData::markNames(
        QJsonObject{{"apps", QJsonArray{QJsonObject{{"appName", "视频"}, {"appId", 1}, {"routeUrl", "/web"}}}}},
        QStringLiteral("<i>"));
    const QJsonObject app = launcher.toObject().value("apps").toArray().at(0).toObject();
    QCOMPARE(app.value("appName").toString(), QStringLiteral("视频<i>"));
    QCOMPARE(app.value("routeUrl").toString(), QStringLiteral("/web"));
    QCOMPARE(app.value("appId").toInt(), 1);
}

// Most limits are lower bounds, so the demo data may grow without breaking this test; exact
// comparisons mark what must not change.
void TestSimData::demoCompanyHasWhatTestsRelyOn()
{
    SimData data;
    QString error;
    QVERIFY2(data.load(tavloSourceDir() + "/tools/cloudsim/data/demo.json", &error), qPrintable(error));

    QVERIFY(data.treeDepth() >= 3);
    QVERIFY(data.groups().size() >= 25);
    QVERIFY(data.cameras().size() >= 30);

    // Checked after loading, so a field that loading derives, such as orgName, need not be written
    // in the file.
    const QStringList cameraFields{"id", "dvcDeviceId", "deviceSerial", "channelNo", "ipcSerial", "channelName",
                                   "model", "orgId", "orgName", "status", "defence", "videoLevel", "isEncrypt",
                                   "isTrust", "isNvr", "serviceStatus", "cloudStatus", "expireTime",
                                   "ipcValidateCode", "remarks", "picUrl", "resolution"};
    QSet<int> statuses;
    QSet<int> cloudStates;
    QSet<int> cameraOrgs;
    int encrypted = 0;
    int trusted = 0;
    int recorderChannels = 0;
    QMap<QString, int> resolutions;
    for (const QJsonObject &c : data.cameras()) {
        for (const QString &field : cameraFields)
            QVERIFY2(c.contains(field), qPrintable(c.value("channelName").toString() + " lacks " + field));
        statuses.insert(c.value("status").toInt());
        cloudStates.insert(c.value("cloudStatus").toInt());
        cameraOrgs.insert(c.value("orgId").toInt());
        // An encrypted camera without a code could not be opened by a test, so each must bring
        // one.
        if (c.value("isEncrypt").toInt() == 1) {
            ++encrypted;
            QVERIFY(!c.value("ipcValidateCode").toString().isEmpty());
        }
        // The comparison is a bool and adds 1 or 0.
        trusted += c.value("isTrust").toInt() == 1;
        recorderChannels += c.value("isNvr").toInt() == 1;
        ++resolutions[c.value("resolution").toString()];
    }
    // Statuses must be exactly these three, so a new value fails here. Cloud states need only
    // include theirs and may have others.
    QCOMPARE(statuses, (QSet<int>{0, 1, 2}));
    QVERIFY(cloudStates.contains(0) && cloudStates.contains(1) && cloudStates.contains(2));
    QVERIFY(cameraOrgs.size() >= 8);
    QVERIFY(encrypted >= 3);
    QVERIFY(trusted >= 2);
    QVERIFY(recorderChannels >= 2);
    QVERIFY(resolutions.value("1280x720") >= 1);
    QVERIFY(resolutions.value("1920x1080") >= 1);
    // The three counts add up to the number of cameras only if each camera has one of these
    // resolutions; a missing or different one leaves the sum short.
    QCOMPARE(resolutions.value("640x360") + resolutions.value("1280x720") + resolutions.value("1920x1080"),
             data.cameras().size());

    int groupsOf25 = 0;
    int labels = 0;
    for (const QJsonObject &g : data.groups()) {
        QVERIFY(!g.value("groupName").toString().isEmpty());
        groupsOf25 += g.value("members").toArray().size() == 25;
        for (const QJsonValue &label : g.value("labelList").toArray()) {
            const QJsonObject l = label.toObject();
            // Above 32 bits, yet exact in a JSON number.
            const double id = l.value("id").toDouble();
            QVERIFY(id > 4294967295.0 && id < 9007199254740992.0);
            QVERIFY(l.value("createTime").toDouble() > 0 && l.value("updateTime").toDouble() > 0);
            QVERIFY(!l.value("labelName").toString().isEmpty());
            ++labels;
        }
    }
    // Exactly one group may have 25 members; a second one fails the test just as none does.
    QCOMPARE(groupsOf25, 1);
    // Without this, a file with no labels would pass, as the checks in the inner loop would never
    // run.
    QVERIFY(labels > 0);
}

QTEST_GUILESS_MAIN(TestSimData)
#include "tst_simdata.moc"
