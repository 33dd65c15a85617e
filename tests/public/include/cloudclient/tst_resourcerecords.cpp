/*
 * Pins down what the resource records promise their users: starting values, copies that keep
 * nested lists, meta-type names and the menu permission lookup. The records are local to each
 * test, but the permission table is a global, so the test that fills it also empties it.
 */
#include "moduleglobals.h"
#include "resourcerecords.h"

#include <QTest>
#include <QVariant>

class TestResourceRecords : public QObject
{
    Q_OBJECT
private slots:
    void defaults();
    void copiesCarryEverything();
    void metaTypeNames();
    void permissionTable();
};

void TestResourceRecords::defaults()
{
    // Const without an initializer compiles only while the type brings its own constructor or
    // default values.
    const CAMERA_INFORMATION camera;
    QCOMPARE(camera.status, -1);
    QCOMPARE(camera.channelNo, 1);
    QCOMPARE(camera.videoLevel, 1);
    QVERIFY(!camera.isTrust);
    QVERIFY(camera.deviceSerial.empty());
    // Stricter than isEmpty(): a string set to "" would fail here.
    QVERIFY(camera.strGrpNames.isNull());
    const ORGA_INFO org;
    QCOMPARE(org.id, -1);
    QCOMPARE(org.parentId, -1);
    QVERIFY(GROUP_INFO().groupSerial.isEmpty());
    const recordfile_result_t record;
    QCOMPARE(record.szStartTime[0], '\0');
    QCOMPARE(record.nEndSec, 0);
    DEVICE_DETAIL_INFO detail;
    QCOMPARE(detail.type, 1);
    // Both members are moved off their defaults first, so that reset() has something to undo; type
    // must return to 1, not to 0.
    detail.type = 5;
    detail.videoQualityInfos.resize(2);
    detail.reset();
    QCOMPARE(detail.type, 1);
    QVERIFY(detail.videoQualityInfos.empty());
}

void TestResourceRecords::copiesCarryEverything()
{
    CAMERA_INFORMATION camera;
    camera.deviceSerial = "F1";
    camera.strOrgPath = QStringLiteral("a/b");
    GROUP_INFO group;
    group.groupSerial = QStringLiteral("G1");
    // 2^40 has 32 zero low bits, so an id squeezed into 32 bits anywhere would come back as 0.
    group.labelList.append(GROUP_LABEL{int64_t(1) << 40, 2, 3, QStringLiteral("夜间")});
    camera.grpList.append(group);
    camera.strGrpNames = QStringLiteral("G;");
    const CAMERA_INFORMATION copy = camera;
    QCOMPARE(copy.deviceSerial, std::string("F1"));
    QCOMPARE(copy.strOrgPath, QStringLiteral("a/b"));
    QCOMPARE(copy.grpList.size(), 1);
    QCOMPARE(copy.grpList[0].labelList[0].id, int64_t(1) << 40);
    QCOMPARE(copy.strGrpNames, QStringLiteral("G;"));
}

void TestResourceRecords::metaTypeNames()
{
    // Must precede the lookups by name, since QMetaType::type gives 0 for a name not yet
    // registered.
    registerResourceMetaTypes();
    QCOMPARE(QMetaType::type("camera_information"), qMetaTypeId<CAMERA_INFORMATION>());
    QCOMPARE(QMetaType::type("org_info"), qMetaTypeId<ORGA_INFO>());
    QCOMPARE(QMetaType::type("TGrpInf"), qMetaTypeId<GROUP_INFO>());
    QCOMPARE(QMetaType::type("TRdTrInf"), qMetaTypeId<rdTrInf>());
    CAMERA_INFORMATION camera;
    camera.deviceSerial = "F2";
    const QVariant v = QVariant::fromValue(camera);
    QCOMPARE(v.value<camera_information>().deviceSerial, std::string("F2"));
}

void TestResourceRecords::permissionTable()
{
    // Before the first permission reply nothing is allowed.
    QVERIFY(!hasMenuPermission(MenuId::RenameChannel));
    // An entry with nothing but default values is enough to allow its menu, and only that menu.
    g_mapMenuPermission[MenuId::RenameChannel] = MENU_PERMISSION();
    QVERIFY(hasMenuPermission(MenuId::RenameChannel));
    QVERIFY(!hasMenuPermission(MenuId::Ptz));
    g_mapMenuPermission.clear();
}

QTEST_GUILESS_MAIN(TestResourceRecords)
#include "tst_resourcerecords.moc"
