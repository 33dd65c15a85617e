// The pane grid and its commands without a playing pane: layouts, selection,
// enlarging, full screen and Esc, opening a camera (calendar, hint), the
// download dialog's list, the time-line host's reports, names, heights,
// widths, and reopening a pane on a day by the camera's state.

#include "calendarwnd.h"
#include "childwndplay.h"
#include "clddownwnd.h"
#include "esctipwnd.h"
#include "modaltipwnd.h"
#include "orgcamwnd.h"
#include "recalltipmsg.h"
#include "recallview.h"
#include "splitwnd.h"
#include "markbesidestext.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QQuickItem>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// Walks the visual tree depth first and returns the first item with the name, the start item
// included. It follows childItems() because an item's visual parent need not be its QObject
// parent, so findChild() can miss items. A null start item or a name that is not found gives null.
QQuickItem* findItem(QQuickItem* item, const QString& name)
{
    if (!item || item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findItem(child, name))
            return found;
    return nullptr;
}

// The defaults describe a camera that is online. The channel is fixed at 1, so the key that
// reports must carry is the serial with a "1" behind it: "C12345678" becomes "C123456781".
CAMERA_INFORMATION camera(int id, const char* serial, int status = 1, int cloudStatus = 1, const char* name = "Gate")
{
    CAMERA_INFORMATION cam;
    cam.id = id;
    cam.deviceSerial = serial;
    cam.channelNo = 1;
    cam.channelName = name;
    cam.status = status;
    cam.cloudStatus = cloudStatus;
    return cam;
}

QVariant camVariant(const CAMERA_INFORMATION& cam)
{
    return QVariant::fromValue<camera_information>(cam);
}

} // namespace

// Signals are public in Qt, so the tests emit the view's own signals to set off the handlers
// connected to them, just as a click or a report would. Panes are counted from 0 while the rows of
// the time line are counted from 1, so pane 2 belongs to row 3. Both countings appear side by side
// in the calls and checks below.
class TstRecallViewGrid : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void layouts_data();
    void layouts();
    void splitChooser();
    void enlargeAndRestore();
    void fullScreenAndEsc();
    void openCameraOpensCalendarOfItsRow();
    void cameraAlreadyPlayingGivesHint();
    void downloadListsOnlyPlayingCameras();
    void recordReportsAndKeys();
    void selectedNames_data();
    void selectedNames();
    void scaleWidths_data();
    void scaleWidths();
    void reopenByStatus_data();
    void reopenByStatus();
    void oneKeyFillRefused();

private:
    // Takes the row number, 1 to 4; there is no check against other values.
    QQuickItem* face(int row) const;
    QQuickItem* row(int n) const { return findItem(m_module->TimeLineRoot(), QStringLiteral("row%1").arg(n)); }
    // Selects a pane as a click on it does. The index counts from 0 and the camera is left empty.
    void select(int index) { emit m_module->WhichPlayWndClickedSig(camera_information(), index); }

    // Created in init() and deleted in cleanup(), so layout, selection and playing state start
    // afresh for each case.
    CRecallView* m_module = nullptr;
};

void TstRecallViewGrid::init()
{
    m_module = new CRecallView(QString{});
    m_module->resize(1360, 768);
    // The view has to be on screen because many checks use isVisible(), which is false for a child
    // as long as its window is hidden.
    m_module->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_module));
    // Without the pause after the query button, confirming a day does not hold up a test.
    m_module->CalendarWnd()->SetConfirmPauseMs(0);
}

void TstRecallViewGrid::cleanup()
{
    delete m_module;
    m_module = nullptr;
}

QQuickItem* TstRecallViewGrid::face(int n) const
{
    // The item names follow no pattern that could be built from the number, hence the table.
    static const char* names[] = {"noteAndSldFir", "noteAndSldSec", "noteAndSldThi", "noteAndSldFour"};
    return findItem(m_module->TimeLineRoot(), QLatin1String(names[n - 1]));
}

// A layout text may hold several steps joined by ">", applied from left to right. In cells, 10
// means second row, first column, so the four panes of a 2x2 grid stand at 0, 1, 10 and 11. The
// height is that of the time line: 60 with one pane, 137 with four.
void TstRecallViewGrid::layouts_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<int>("selectedBefore");
    QTest::addColumn<int>("shown");
    QTest::addColumn<int>("selectedAfter");
    QTest::addColumn<int>("height");
    QTest::addColumn<QList<int>>("cells"); // row*10+column of panes 0..n-1

    QTest::newRow("1x1 keeps pane 0") << "1x1" << 0 << 1 << 0 << 60 << QList<int>{0};
    QTest::newRow("2x2 keeps pane 2") << "2x2" << 2 << 4 << 2 << 137 << QList<int>{0, 1, 10, 11};
    // Pane 2 is hidden by the smaller layout, so the selection falls back to pane 0 instead of
    // staying on a pane nobody can see.
    QTest::newRow("2x2 to 1x1 selects 0") << "2x2>1x1" << 2 << 1 << 0 << 60 << QList<int>{0};
}

void TstRecallViewGrid::layouts()
{
    QFETCH(QString, layout);
    QFETCH(int, selectedBefore);
    QFETCH(int, shown);
    QFETCH(int, selectedAfter);
    QFETCH(int, height);
    QFETCH(QList<int>, cells);
    const QStringList steps = layout.split(QLatin1Char('>'));
    // Four panes first, so that the pane to be selected is on screen whichever layout is tested.
    emit m_module->SpltWndSig(QStringLiteral("2x2"));
    select(selectedBefore);
    // Created after the preparation, so it counts the size changes of the tested steps and not
    // that of the 2x2 above.
    QSignalSpy resized(m_module, &CRecallView::WndSizeChangedSignal);
    for (const QString& step : steps)
        emit m_module->SpltWndSig(step);
    QVERIFY(resized.count() >= 1);
    QCOMPARE(m_module->SplitMode(), steps.last());
    QCOMPARE(m_module->findChild<QCheckBox*>(QStringLiteral("splitwindow_btn"))->text(), steps.last());
    QCOMPARE(m_module->ShownWndNum(), shown);
    QCOMPARE(m_module->CurrentWnd(), selectedAfter);
    QCOMPARE(m_module->TimeLineRoot()->height(), double(height));
    auto* grid = qobject_cast<QGridLayout*>(m_module->findChild<QWidget*>(QStringLiteral("videoarea_widget"))->layout());
    for (int i = 0; i < 4; ++i) {
        CChildWndPlay* pane = m_module->Pane(i);
        QCOMPARE(pane->isVisible(), i < shown);
        // Checked for hidden panes as well: one pane of the four is selected, and the others must
        // have dropped their mark.
        QCOMPARE(pane->IsSelected(), i == selectedAfter);
        if (i < shown) {
            int r = -1, c = -1, rs = 0, cs = 0;
            grid->getItemPosition(grid->indexOf(pane), &r, &c, &rs, &cs);
            QCOMPARE(r * 10 + c, cells.at(i));
        }
    }
    // The time line counts its selected row from 1, so pane 0 is reported as 1.
    QCOMPARE(m_module->TimeLineRoot()->property("nCurSelIdx").toInt(), selectedAfter + 1);
    // Without a playing pane the play-all buttons stay off.
    QVERIFY(!m_module->findChild<QCheckBox*>(QStringLiteral("allPlayBtn"))->isEnabled());
}

// The chooser offers each layout twice, as an icon and as a text, in two button groups that must
// stay in step. Id 0 is 1x1 and id 1 is 2x2.
void TstRecallViewGrid::splitChooser()
{
    m_module->OnSplitWindowBtnClicked();
    CSplitWnd* chooser = m_module->SplitWnd();
    QVERIFY(chooser && chooser->isVisible());
    // Within the window, though its button sits close to the right edge.
    const QWidget* top = m_module->window();
    // The geometry of a window is given in screen coordinates, so the rectangle of the main window
    // is built in them too.
    const QRect window(top->mapToGlobal(QPoint(0, 0)), top->size());
    QVERIFY2(window.contains(chooser->geometry().topRight()),
             qPrintable(QStringLiteral("chooser at x %1..%2, the window ends at %3")
                            .arg(chooser->geometry().left()).arg(chooser->geometry().right()).arg(window.right())));
    QCOMPARE(chooser->IconGroup()->checkedId(), 0);
    QCOMPARE(chooser->TextGroup()->checkedId(), 0);
    // Each name is drawn alone: no indicator dot before it.
    for (const char* name : {"radioLabel1_1", "radioLabel2_2"}) {
        auto* label = chooser->findChild<QRadioButton*>(QLatin1String(name));
        QVERIFY2(!markBesidesText(label), qPrintable(label->text() + QStringLiteral(" has a mark besides its text")));
        QVERIFY2(label->sizeHint().width() <= label->width(), qPrintable(label->text() + QStringLiteral(" is cut")));
    }
    chooser->findChild<QRadioButton*>(QStringLiteral("radioLabel2_2"))->click();
    QVERIFY(!chooser->isVisible());
    // The click was on the text, yet the icon group has to follow it to the same id.
    QCOMPARE(chooser->IconGroup()->checkedId(), 1);
    QCOMPARE(m_module->SplitMode(), QStringLiteral("2x2"));
    // The checked entry again rebuilds the same grid.
    m_module->OnSplitWindowBtnClicked();
    QSignalSpy picked(m_module, &CRecallView::SpltWndSig);
    // Clicking a radio button that is already checked emits clicked but not toggled. The choice
    // must therefore be reported on the click, or picking the current layout again would do
    // nothing.
    chooser->findChild<QRadioButton*>(QStringLiteral("radioBtn2_2"))->click();
    QCOMPARE(picked.count(), 1);
    QCOMPARE(m_module->ShownWndNum(), 4);
}

// The first double click leaves its pane alone on screen. The next one brings back the whole grid
// and selects the pane it names, here 3, which need not be the one that was enlarged.
void TstRecallViewGrid::enlargeAndRestore()
{
    emit m_module->SpltWndSig(QStringLiteral("2x2"));
    emit m_module->WhichPlayWndDoubleClickedSig(camera_information(), 1);
    QVERIFY(m_module->IsOneWndFull());
    QCOMPARE(m_module->CurrentWnd(), 1);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(m_module->Pane(i)->isVisible(), i == 1);
    emit m_module->WhichPlayWndDoubleClickedSig(camera_information(), 3);
    QVERIFY(!m_module->IsOneWndFull());
    QCOMPARE(m_module->CurrentWnd(), 3);
    for (int i = 0; i < 4; ++i)
        QVERIFY(m_module->Pane(i)->isVisible());
}

// Full screen can be left by the button or by Esc pressed in a pane, and both must end in the same
// state: button unchecked, resource panel back, Esc tip gone. One report goes out for each change.
void TstRecallViewGrid::fullScreenAndEsc()
{
    auto* full = m_module->findChild<QCheckBox*>(QStringLiteral("fullsrreenbtn"));
    QSignalSpy fullScreen(m_module, &CRecallView::sig_FullScreen);
    // Esc outside full screen is swallowed.
    QTest::keyClick(m_module, Qt::Key_Escape);
    QCOMPARE(fullScreen.count(), 0);
    full->click();
    QCOMPARE(fullScreen.last(), (QList<QVariant>{true, 2}));
    QCOMPARE(full->text(), QStringLiteral("取消全屏"));
    QVERIFY(!m_module->ResourcePanel()->isVisible());
    QVERIFY(m_module->EscWnd()->isVisible());
    // Key presses in a pane reach the view through this signal, so it stands in for a real Esc
    // there.
    emit m_module->Pane(0)->sigEscPressedSSignal();
    QCOMPARE(fullScreen.count(), 2);
    QCOMPARE(fullScreen.last(), (QList<QVariant>{false, 2}));
    QVERIFY(!full->isChecked());
    QVERIFY(m_module->ResourcePanel()->isVisible());
    QVERIFY(!m_module->EscWnd()->isVisible());
    // While the host disposes of a full-window change the toggle waits.
    m_module->slot_FullWinDisposeSignal();
    // The button can still be clicked while the change is being dealt with, but no further report
    // may go out, so the count stays at 2.
    full->click();
    QCOMPARE(fullScreen.count(), 2);
    // Lifts the block set by slot_FullWinDisposeSignal().
    m_module->setFullWinFlagInitFun();
}

void TstRecallViewGrid::openCameraOpensCalendarOfItsRow()
{
    emit m_module->SpltWndSig(QStringLiteral("2x2"));
    select(3); // a drag entering pane 3 selects it
    QSignalSpy note(m_module->CalendarWnd(), &CCalendarWnd::sigConfDate);
    m_module->OnDevItemDbClicked(camVariant(camera(11, "C12345678", 1, 1, "Front door")), 3);
    QVERIFY(m_module->CalendarWnd()->isVisible());
    // Pane index 3 is row 4, and the title shows the row number.
    QCOMPARE(m_module->CalendarWnd()->findChild<QLabel*>(QStringLiteral("idxAnddevNameLbl"))->text(),
             QStringLiteral("4#Front door"));
    QCOMPARE(m_module->CalendarWnd()->SelectedDate(), QDate::currentDate());
    // A variant without a camera is ignored.
    m_module->CalendarWnd()->hide();
    m_module->OnDevItemDbClicked(QVariant(42), 0);
    QVERIFY(!m_module->CalendarWnd()->isVisible());
}

// A camera already playing in one pane must not be opened in another: a tip appears in place of
// the calendar.
void TstRecallViewGrid::cameraAlreadyPlayingGivesHint()
{
    // Enters camera 21 as playing in pane 2 without starting any video, so the refusal has to come
    // from this map alone.
    m_module->chgIsPlayingMap(21, 2, 1, 0);
    m_module->OnDevItemDbClicked(camVariant(camera(21, "C00000021")), -1);
    QVERIFY(!m_module->CalendarWnd()->isVisible());
    CModalTipWnd* tip = m_module->findChild<CModalTipWnd*>();
    QVERIFY(tip);
    QVERIFY(tip->isVisible());
    QVERIFY(!m_module->Pane(0)->IsVideoStarted());
}

// With nothing playing the dialog gives a notice instead of a list. Otherwise it lists the cameras
// that the playing map still holds, not simply those a pane was last given.
void TstRecallViewGrid::downloadListsOnlyPlayingCameras()
{
    m_module->slot_clkDownCldVd();
    QVERIFY(m_module->DownloadWnd()->NoticeShown());
    QCOMPARE(m_module->DownloadWnd()->NoticeText(), QStringLiteral("无回放中设备，无法进行下载操作"));
    // Closes the notice, so that the second request starts from a closed dialog.
    emit m_module->DownloadWnd()->sigClsClk();
    emit m_module->SpltWndSig(QStringLiteral("2x2"));
    const CAMERA_INFORMATION a = camera(31, "C00000031", 1, 1, "Alpha");
    const CAMERA_INFORMATION b = camera(33, "C00000033", 1, 1, "Bravo");
    select(0);
    m_module->OnDevItemDbClicked(camVariant(a), 0);
    m_module->OnReopenInOneWndSlot(1, QDate::currentDate().addDays(-1), QStringLiteral("Alpha"), 5); // no pane: nothing
    // Gives the pane its camera directly, with no video behind it.
    m_module->Pane(0)->SetCameraInfo(a, "2020-01-01");
    select(2);
    m_module->OnDevItemDbClicked(camVariant(b), 2);
    m_module->Pane(2)->SetCameraInfo(b, "2020-01-01");
    // The map now holds camera 31 for pane 0 and has no entry for camera 33. Pane 2 still carries
    // Bravo, but Bravo must not be listed.
    m_module->chgIsPlayingMap(31, 0, 1, 0); // pane 2's camera stopped since
    m_module->slot_clkDownCldVd();
    QVERIFY(m_module->DownloadWnd()->isVisible());
    QCOMPARE(m_module->DownloadWnd()->Layout(), QStringLiteral("2x2"));
    QCOMPARE(m_module->DownloadWnd()->ListedRows(), QStringList{QStringLiteral("Alpha")});
    // The dialog is made a little larger than the view: 1360 by 768 gives 1431 by 770.
    QCOMPARE(m_module->DownloadWnd()->size(), QSize(m_module->width() + 71, m_module->height() + 2));
}

// Reports name both a pane and a camera key, and both must fit. A late report for a camera that
// was replaced would otherwise draw its records in the new camera's row.
void TstRecallViewGrid::recordReportsAndKeys()
{
    const CAMERA_INFORMATION cam = camera(41, "C12345678");
    m_module->Pane(0)->SetCameraInfo(cam, "2020-01-01");
    const QString json = QStringLiteral("[{\"startTime\":100,\"stopTime\":900,\"recdType\":1}]");
    // A report for the camera the pane no longer shows changes nothing.
    emit m_module->sigShowRecordLabl(0, json, std::string("C123456782"), QString());
    // Nothing is expected to change, so there is no condition to wait for. The short wait lets a
    // wrongly accepted report take effect before the check.
    QTest::qWait(20);
    QVERIFY(!face(1)->isVisible());
    emit m_module->sigShowRecordLabl(0, json, std::string("C123456781"), QString());
    QTRY_VERIFY(face(1)->isVisible());
    QCOMPARE(face(1)->property("segCount").toInt(), 1);
    // A position for a pane that does not play is dropped; an empty time clears the row.
    emit m_module->sigSetPlyingPos(0, std::string("2019-03-13 10:05:09"), std::string("C123456781"));
    QTest::qWait(20);
    // Still the startTime of the segment reported above; the position of 10:05:09 has not moved
    // it.
    QCOMPARE(face(1)->property("vTm").toInt(), 100);
    emit m_module->sigSetPlyingPos(0, std::string(), std::string("C123456781"));
    QTRY_VERIFY(!face(1)->isVisible());
    // An end text comes with an empty list whatever the key.
    emit m_module->sigShowRecordLabl(0, QString(), std::string(), QStringLiteral("您的录像播完了"));
    QTRY_COMPARE(m_module->TimeLineRoot()->property("strFirWrgNt").toString(), QStringLiteral("您的录像播完了"));
    QVERIFY(face(1)->isVisible());
    // Reports for panes that do not exist.
    emit m_module->sigShowRecordLabl(7, json, std::string("C123456781"), QString());
    emit m_module->sigSetPlyingPos(-1, std::string("2019-03-13 10:05:09"), std::string("C123456781"));
    QTest::qWait(20);
    // A seek on a pane that does not play is dropped without harm.
    m_module->slot_tmPtMvOrPres(4000, 1);
    m_module->slot_tmPtMvOrPres(4000, 9);
}

// Fifteen characters are shown whole, and from sixteen on the first fifteen are followed by three
// dots. The Chinese row shows that characters are counted and not bytes.
void TstRecallViewGrid::selectedNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    QTest::newRow("15 characters") << "ABCDEFGHIJKLMNO" << "ABCDEFGHIJKLMNO";
    QTest::newRow("16 characters") << "ABCDEFGHIJKLMNOP" << "ABCDEFGHIJKLMNO...";
    QTest::newRow("Chinese, 16") << QStringLiteral("一二三四五六七八九十一二三四五六")
                                 << QStringLiteral("一二三四五六七八九十一二三四五...");
}

void TstRecallViewGrid::selectedNames()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);
    auto* label = m_module->findChild<QLabel*>(QStringLiteral("selDevNameLbl"));
    auto* retry = m_module->findChild<QWidget*>(QStringLiteral("retryBut"));
    // With 2 as the first argument the organisation text is an error message and the retry button
    // is offered; with 0 it is the real path and the button goes.
    m_module->slot_selWnd(2, name, QStringLiteral("获取组织信息失败，请检查网络"), QString());
    QCOMPARE(label->text(), shown);
    // The tool tip holds the full name even when the label did not have to cut it.
    QCOMPARE(label->toolTip(), name);
    QVERIFY(retry->isVisibleTo(m_module));
    m_module->slot_selWnd(0, name, QStringLiteral("Org/Site"), QString());
    QVERIFY(!retry->isVisibleTo(m_module));
    QCOMPARE(m_module->findChild<QLabel*>(QStringLiteral("selDevOrgLbl"))->text(), QStringLiteral("Org/Site"));
}

// The rows sit on the edges of the steps. On a 1920 screen 1808 still gives 1200 and 1809 already
// 1500, one step of 300 more, while 1508 and below give 900. On 3840 the step of 3300 holds up to
// 3907, and 3908 drops back to 900. A 1366 screen does not follow these steps: 1300 gives 978.
// Full screen has values of its own, 1800 and 1256.
void TstRecallViewGrid::scaleWidths_data()
{
    QTest::addColumn<int>("window");
    QTest::addColumn<int>("screen");
    QTest::addColumn<bool>("full");
    QTest::addColumn<int>("scale");
    QTest::newRow("1800 on 1920") << 1800 << 1920 << false << 1200;
    QTest::newRow("1920 on 1920") << 1920 << 1920 << false << 1500;
    QTest::newRow("1808 on 1920") << 1808 << 1920 << false << 1200;
    QTest::newRow("1809 on 1920") << 1809 << 1920 << false << 1500;
    QTest::newRow("1508 on 1920") << 1508 << 1920 << false << 900;
    QTest::newRow("1400 on 1920") << 1400 << 1920 << false << 900;
    QTest::newRow("3907 on 3840") << 3907 << 3840 << false << 3300;
    QTest::newRow("3908 on 3840") << 3908 << 3840 << false << 900;
    QTest::newRow("full on 1920") << 1920 << 1920 << true << 1800;
    QTest::newRow("1300 on 1366") << 1300 << 1366 << false << 978;
    QTest::newRow("1366 on 1366 full") << 1366 << 1366 << true << 1256;
    QTest::newRow("1000 on 1366") << 1000 << 1366 << false << 900;
}

void TstRecallViewGrid::scaleWidths()
{
    QFETCH(int, window);
    QFETCH(int, screen);
    QFETCH(bool, full);
    QFETCH(int, scale);
    // The function is static and takes the screen width as an argument, so screens that are not
    // attached can be tested.
    QCOMPARE(CRecallView::ScaleWidthFor(window, screen, full), scale);
}

// An online camera starts whatever its cloud state, and an offline one starts if it has cloud
// storage. A camera that never reported is refused even with cloud storage, so that state is not
// just another form of offline.
void TstRecallViewGrid::reopenByStatus_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("cloudStatus");
    QTest::addColumn<QString>("note"); // empty: the pane starts
    QTest::newRow("online") << 1 << -1 << "";
    QTest::newRow("offline, no cloud") << 0 << -1 << "设备已离线，且设备不支持云存储";
    QTest::newRow("offline, cloud") << 2 << 1 << "";
    QTest::newRow("never reported") << -1 << 1 << "设备未上报";
}

void TstRecallViewGrid::reopenByStatus()
{
    QFETCH(int, status);
    QFETCH(int, cloudStatus);
    QFETCH(QString, note);
    emit m_module->SpltWndSig(QStringLiteral("2x2"));
    select(2);
    // Gives pane 2 its camera, which the reopening below relies on. The calendar this opens is not
    // answered; the chosen day is passed in directly.
    m_module->OnDevItemDbClicked(camVariant(camera(51, "C00000051", status, cloudStatus, "Yard")), 2);
    select(0); // the note goes to the reopened pane's own row, not the selected one
    const QDate day = QDate::currentDate().addDays(-2);
    // The row counts from 1, so 3 means pane 2.
    m_module->OnReopenInOneWndSlot(3, day, QStringLiteral("Yard"), 0);
    // The day is taken over by the pane and its row before it matters whether the video may start,
    // so these checks hold for the refused states too.
    QCOMPARE(m_module->Pane(2)->GetPlayDate(), day);
    QCOMPARE(face(3)->property("monDayTxt").toString(), day.toString(QStringLiteral("MM.dd")));
    QCOMPARE(face(3)->property("strDate").toString(), day.toString(QStringLiteral("yyyy.MM.dd")));
    QCOMPARE(m_module->Pane(2)->IsVideoStarted(), note.isEmpty());
    QCOMPARE(m_module->TimeLineRoot()->property("strThiWrgNt").toString(), note);
    // Row 1 belongs to the selected pane 0 and must stay without a note.
    QVERIFY(m_module->TimeLineRoot()->property("strFirWrgNt").toString().isEmpty());
    // Without a note the pane did start, so it is stopped before cleanup() deletes the view.
    if (note.isEmpty())
        m_module->Pane(2)->StopPlay();
}

// Filling all panes from one organisation is not offered for playback. The request must end in a
// tip, with the layout and the panes left as they were.
void TstRecallViewGrid::oneKeyFillRefused()
{
    emit m_module->ResourcePanel()->signalSpreadWithOneKey(true, org_info(), TGrpInf());
    auto* tip = m_module->findChild<recall::CTipMsg*>();
    QVERIFY(tip && tip->isVisible());
    bool found = false;
    // The text is searched among all labels of the tip, so the test does not depend on the name of
    // the one that carries it.
    for (QLabel* label : tip->findChildren<QLabel*>())
        found = found || label->text() == QStringLiteral("回放不支持一键铺满");
    QVERIFY(found);
    QCOMPARE(m_module->ShownWndNum(), 1);
    QVERIFY(!m_module->Pane(0)->IsVideoStarted());
}

// The view is made of widgets, so main() has to create a QApplication; this macro does so and runs
// the class.
QTEST_MAIN(TstRecallViewGrid)
#include "tst_recallview_grid.moc"
