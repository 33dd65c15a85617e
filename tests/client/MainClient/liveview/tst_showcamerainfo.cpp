/*
 * Checks the box that shows a camera's name and its place, either an organisation path or group
 * names. setCameraInfo() ties the box to a window index and a camera; a later updateCameraInfo()
 * may fill in the place only if both still match. The tests fill a camera record, pass it in and
 * read the labels back by object name, mostly without showing the box.
 */
#include "showcamerainfo.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

class TestShowCameraInfo : public QObject
{
    Q_OBJECT

private:
    // Sets only the fields that the name line and the matching of answers need; a test adds
    // srcType and the place texts itself.
    static CAMERA_INFORMATION camera(int id, const char* name, const char* remarks = "")
    {
        CAMERA_INFORMATION cam;
        cam.dvcDeviceId = id;
        cam.channelName = name;
        cam.remarks = remarks;
        return cam;
    }
    static QString nameText(ShowCameraInfo& box) { return box.findChild<QLabel*>("CameraNameLab")->text(); }
    static QString placeText(ShowCameraInfo& box) { return box.findChild<QLabel*>("OrgGrpInfoLab")->text(); }

private slots:
    void texts_data()
    {
        QTest::addColumn<QString>("remarks");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("place");

        QTest::newRow("no remarks, no answer yet") << "" << -1 << "C1" << "";
        // With remarks the channel name moves into brackets: "Lobby" and "C1" give "Lobby(C1)".
        QTest::newRow("remarks first") << "Lobby" << -1 << "Lobby(C1)" << "";
        QTest::newRow("organisation path") << "" << 1 << "C1" << "HQ/East/Gate";
        QTest::newRow("groups") << "" << 2 << "C1" << "g1;g2;";
    }

    void texts()
    {
        QFETCH(QString, remarks);
        QFETCH(int, kind);
        QFETCH(QString, name);
        QFETCH(QString, place);

        CAMERA_INFORMATION cam = camera(7, "C1", remarks.toUtf8().constData());
        // The kind decides which field is shown as the place: 1 takes the organisation path, 2 the
        // group names.
        cam.srcType = kind;
        if (kind == 1)
            cam.strFullOrgPath = "HQ/East/Gate";
        if (kind == 2)
            cam.strGrpNames = "g1;g2;";
        ShowCameraInfo box;
        box.setCameraInfo(3, cam);
        QCOMPARE(nameText(box), name);
        QCOMPARE(placeText(box), place);
    }

    void groupTimeoutTextShows()
    {
        CAMERA_INFORMATION cam = camera(7, "C1");
        // Kind -1 still shows strGrpNames if it holds text, which is how a failure message gets
        // into the place line.
        cam.srcType = -1;
        cam.strGrpNames = QString::fromUtf8("分组信息获取失败，请检查网络");
        ShowCameraInfo box;
        box.setCameraInfo(0, cam);
        QCOMPARE(placeText(box), cam.strGrpNames);
    }

    void longTextsElideWithPlainToolTip()
    {
        // 120 wide letters overflow the label, and the tags reveal whether the name is taken for
        // markup.
        const std::string longName = "<i>" + std::string(120, 'W') + "</i>";
        ShowCameraInfo box;
        box.setCameraInfo(0, camera(7, longName.c_str()));
        auto* label = box.findChild<QLabel*>("CameraNameLab");
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QVERIFY(label->text().endsWith(QChar(0x2026)));
        QVERIFY(label->text().startsWith("<i>"));
        // The label is plain text and shows the tags as they are, but a tool tip detects rich text
        // by itself, so the name must be escaped there. It also carries the whole name.
        QVERIFY(label->toolTip().contains("&lt;i&gt;"));
        QVERIFY(label->toolTip().contains(QString(120, 'W')));
    }

    void refreshOnlyForSameWindowAndCamera()
    {
        ShowCameraInfo box;
        box.setCameraInfo(3, camera(7, "C1"));

        CAMERA_INFORMATION answer = camera(7, "C1");
        answer.srcType = 1;
        answer.strFullOrgPath = "HQ/East";
        // Right camera, wrong window: the box was set for index 3, so the answer for 5 must leave
        // the place empty.
        box.updateCameraInfo(5, answer);
        QCOMPARE(placeText(box), QString());

        CAMERA_INFORMATION other = answer;
        other.dvcDeviceId = 8;
        // Right window, but camera 8 instead of 7, as when the window has changed cameras before
        // the answer came.
        box.updateCameraInfo(3, other);
        QCOMPARE(placeText(box), QString());

        // Also while closed: the hidden texts follow.
        box.updateCameraInfo(3, answer);
        QCOMPARE(placeText(box), QString("HQ/East"));
    }

    void closeButtonHides()
    {
        ShowCameraInfo box;
        box.setCameraInfo(0, camera(7, "C1"));
        box.show();
        QVERIFY(box.isModal());
        QTest::mouseClick(box.findChild<QPushButton*>("closeBtn"), Qt::LeftButton);
        QVERIFY(!box.isVisible());
        // Closing only hides the box; the window index stays readable.
        QCOMPARE(box.WndIndex(), 0);
    }
};

QTEST_MAIN(TestShowCameraInfo)
#include "tst_showcamerainfo.moc"
