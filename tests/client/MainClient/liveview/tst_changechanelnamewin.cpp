/*
 * Drives the channel rename dialog through its child widgets, found by object name, and checks
 * what it emits and shows. Each test builds its own dialog, loads a camera with setCameraInfo and
 * then types, clicks or calls the module's show and hide slots. Results are read from the
 * ChanelName signal, the colour of the hint and showFlag. That flag records that the dialog counts
 * as open, which is separate from whether it is visible at the moment.
 */
#include "changechanelnamewin.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>

class TestChangeChanelNameWin : public QObject
{
    Q_OBJECT

private:
    // The serial and channel are fixed so that confirm() can recognise the same camera in the
    // emitted signal; tests vary just the name, trust and remarks.
    static CAMERA_INFORMATION camera(const char* name, bool trusted = false, const char* remarks = "")
    {
        CAMERA_INFORMATION cam;
        cam.deviceSerial = "AB1234567";
        cam.channelNo = 2;
        cam.channelName = name;
        cam.isTrust = trusted;
        cam.remarks = remarks;
        return cam;
    }

private slots:
    // QSignalSpy can record an argument of a custom type only when the meta-type system knows it,
    // so registration has to come before the first spy.
    void initTestCase() { registerResourceMetaTypes(); }

    void confirm_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("emitted");
        QTest::addColumn<QString>("name");

        // Fifty characters is the longest name accepted; a longer one cannot be set up here
        // because the edit field cuts it, as editTakesNoFiftyFirstCharacter shows.
        const QString fifty(50, QLatin1Char('n'));
        QTest::newRow("plain") << "Gate 1" << true << "Gate 1";
        QTest::newRow("exactly 50") << fifty << true << fifty;
        QTest::newRow("blanks only") << "   " << false << "";
        QTest::newRow("trimmed") << "  abc  " << true << "abc";
        // Only U+0020 counts as a blank; other white space passes and trims away.
        QTest::newRow("ideographic blanks") << QString(2, QChar(0x3000)) << true << "";
        // Trimming touches the ends alone, so an ideographic space between two characters stays in
        // the name.
        QTest::newRow("full-width inside") << QString::fromUtf8("门\u3000口") << true << QString::fromUtf8("门\u3000口");
    }

    void confirm()
    {
        QFETCH(QString, typed);
        QFETCH(bool, emitted);
        QFETCH(QString, name);

        ChangeChanelNameWin dlg(nullptr);
        dlg.setCameraInfo(camera("old"));
        // Set beforehand so that the outcome shows: an accepted name clears the flag, a refused
        // one leaves it set.
        dlg.setShowFlag(true);
        QSignalSpy spy(&dlg, &ChangeChanelNameWin::ChanelName);
        dlg.findChild<QLineEdit*>("ChanelName_Label")->setText(typed);
        QTest::mouseClick(dlg.findChild<QPushButton*>("confirm_btn"), Qt::LeftButton);

        QCOMPARE(spy.count(), emitted ? 1 : 0);
        auto* hint = dlg.findChild<QTextEdit*>("hintInof_Label");
        // The hint has the same text in both cases; a refusal shows in its colour.
        QCOMPARE(hint->toPlainText(), QString::fromUtf8("设备名称不能大于50个字符,不能是全空格"));
        if (emitted) {
            QCOMPARE(spy.at(0).at(0).toString(), name);
            const auto cam = spy.at(0).at(1).value<camera_information>();
            QCOMPARE(cam.deviceSerial, std::string("AB1234567"));
            QCOMPARE(cam.channelNo, 2);
            QVERIFY(!dlg.showFlag());
            QVERIFY(!hint->styleSheet().contains("#FB4848"));
        } else {
            QVERIFY(dlg.showFlag());
            QVERIFY(hint->styleSheet().contains("#FB4848"));
        }
    }

    // In the name: Enter (either key) confirms as the button does, Esc closes.
    void keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("emitted");
        QTest::newRow("Return") << int(Qt::Key_Return) << true;
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << true;
        QTest::newRow("Esc") << int(Qt::Key_Escape) << false;
    }

    void keys()
    {
        QFETCH(int, key);
        QFETCH(bool, emitted);
        ChangeChanelNameWin dlg(nullptr);
        dlg.setCameraInfo(camera("old"));
        dlg.setShowFlag(true);
        // Esc is checked by the dialog being hidden, which would hold from the start if it were
        // never shown.
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QSignalSpy spy(&dlg, &ChangeChanelNameWin::ChanelName);
        auto* edit = dlg.findChild<QLineEdit*>("ChanelName_Label");
        edit->setText("Gate 1");
        QTest::keyClick(edit, Qt::Key(key));
        QCOMPARE(spy.count(), emitted ? 1 : 0);
        if (emitted)
            QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("Gate 1"));
        else
            QVERIFY(!dlg.isVisible());
        QVERIFY(!dlg.showFlag());
    }

    void editTakesNoFiftyFirstCharacter()
    {
        ChangeChanelNameWin dlg(nullptr);
        // The temporary string lives until the end of this full statement, so its c_str() stays
        // valid during the call.
        dlg.setCameraInfo(camera(std::string(60, 'x').c_str()));
        auto* edit = dlg.findChild<QLineEdit*>("ChanelName_Label");
        QCOMPARE(edit->text().length(), 50);
        // The field is already full at 50, so it must be emptied for the typed keys to be tested:
        // 51 are sent and the last is dropped.
        edit->clear();
        QTest::keyClicks(edit, QString(51, QLatin1Char('y')));
        QCOMPARE(edit->text().length(), 50);
    }

    void errorLookResetsOnReopen()
    {
        ChangeChanelNameWin dlg(nullptr);
        dlg.setCameraInfo(camera("old"));
        dlg.findChild<QLineEdit*>("ChanelName_Label")->setText("  ");
        QTest::mouseClick(dlg.findChild<QPushButton*>("confirm_btn"), Qt::LeftButton);
        auto* hint = dlg.findChild<QTextEdit*>("hintInof_Label");
        QVERIFY(hint->styleSheet().contains("#FB4848"));
        // Loading a camera again stands for reopening, and must bring back the grey hint.
        dlg.setCameraInfo(camera("old"));
        QVERIFY(hint->styleSheet().contains("#666666"));
    }

    void emptyNameDisablesConfirmUnlessTrusted()
    {
        ChangeChanelNameWin dlg(nullptr);
        auto* edit = dlg.findChild<QLineEdit*>("ChanelName_Label");
        auto* confirm = dlg.findChild<QPushButton*>("confirm_btn");
        dlg.setCameraInfo(camera("old"));
        edit->clear();
        QVERIFY(!confirm->isEnabled());

        // The button is disabled at this point, so loading a trusted camera has to enable it
        // again.
        dlg.setCameraInfo(camera("hosted", true));
        QVERIFY(confirm->isEnabled());
        edit->clear();
        QVERIFY(confirm->isEnabled());
        QSignalSpy spy(&dlg, &ChangeChanelNameWin::ChanelName);
        QTest::mouseClick(confirm, Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), QString());
    }

    void remarksOnlyForTrustedAndPlain()
    {
        ChangeChanelNameWin dlg(nullptr);
        // A child of a hidden dialog is never visible, so without this the first check would prove
        // nothing and the later one would fail.
        dlg.show();
        auto* remark = dlg.findChild<QLabel*>("m_remarkLab");
        dlg.setCameraInfo(camera("c", false, "hall"));
        QVERIFY(!remark->isVisible());

        // 87 characters with the tags: too long for the label, which ends in an ellipsis while the
        // tooltip carries the escaped text.
        const std::string longRemark = "<b>" + std::string(80, 'r') + "</b>";
        dlg.setCameraInfo(camera("c", true, longRemark.c_str()));
        QVERIFY(remark->isVisible());
        QCOMPARE(remark->textFormat(), Qt::PlainText);
        QVERIFY(remark->text().endsWith(QChar(0x2026)));
        QVERIFY(remark->toolTip().contains("&lt;b&gt;"));

        // A short remark after a long one must also clear the old tooltip.
        dlg.setCameraInfo(camera("c", true, "hall"));
        QCOMPARE(remark->text(), QString("hall"));
        QVERIFY(remark->toolTip().isEmpty());
    }

    void followsTheModuleOnlyWhileOpen()
    {
        ChangeChanelNameWin dlg(nullptr);
        dlg.setCameraInfo(camera("c"));
        dlg.slot_changeWorkPageShowFunc();
        QVERIFY(!dlg.isVisible());

        dlg.setShowFlag(true);
        dlg.slot_changeWorkPageShowFunc();
        QVERIFY(dlg.isVisible());
        // Hiding with the module keeps the flag, so the next show brings the dialog back; the
        // close button clears it, and the same slot then does nothing.
        dlg.slot_changeWorkPageHideFunc();
        QVERIFY(!dlg.isVisible());
        QVERIFY(dlg.showFlag());
        dlg.slot_changeWorkPageShowFunc();
        QVERIFY(dlg.isVisible());

        QTest::mouseClick(dlg.findChild<QPushButton*>("close_btn"), Qt::LeftButton);
        QVERIFY(!dlg.isVisible());
        QVERIFY(!dlg.showFlag());
        dlg.slot_changeWorkPageShowFunc();
        QVERIFY(!dlg.isVisible());
    }

    void tipIsOwnedByTheDialog()
    {
        // QPointer turns null when its object is destroyed, so leaving the inner block shows
        // whether the tip went with the dialog.
        QPointer<HintWnd> tip;
        {
            ChangeChanelNameWin dlg(nullptr);
            tip = dlg.getSucTipWnd();
            QVERIFY(tip);
        }
        QVERIFY(!tip);
    }
};

QTEST_MAIN(TestChangeChanelNameWin)
#include "tst_changechanelnamewin.moc"
