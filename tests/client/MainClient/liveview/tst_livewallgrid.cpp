// The live view without video: start-up, the fourteen layouts and their
// chooser, selection, one window alone, full screen, the title bar's
// maximise, and the custom-screen bar.

#include "childwndplay.h"
#include "firstpicturetrace.h"
#include "httpclient.h"
#include "livewall.h"
#include "livewallconstants.h"
#include "livewalltestsupport.h"
#include "orgcamwnd.h"
#include "screencfgmgr.h"
#include "screenselbtn.h"
#include "screenselwgt.h"
#include "tavlovistrea.h"
#include "markbesidestext.h"

#include <uifont.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QCursor>
#include <QScreen>
#include <QPushButton>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace LiveWallTest;

namespace {

// "0:0,0,2,2 1:0,2 ..." -> cells by window.
QMap<int, QVector<int>> parseCells(const QString& text)
{
    QMap<int, QVector<int>> cells;
    for (const QString& part : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList head = part.split(QLatin1Char(':'));
        QVector<int> cell;
        for (const QString& n : head.at(1).split(QLatin1Char(',')))
            cell.append(n.toInt());
        if (cell.size() == 2)
            cell << 1 << 1;
        cells.insert(head.at(0).toInt(), cell);
    }
    return cells;
}

// Window i at row r0 + i / width, column c0 + i % width, for windows from..to.
QString run(int from, int to, int r0, int c0, int width)
{
    QStringList parts;
    for (int i = from; i <= to; ++i)
        parts.append(QStringLiteral("%1:%2,%3").arg(i).arg(r0 + (i - from) / width).arg(c0 + (i - from) % width));
    return parts.join(QLatin1Char(' '));
}

} // namespace

class TestLiveWallGrid : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void startUp();
    void layouts_data();
    void layouts();
    void unknownStoredLayoutShowsTwoByTwo();
    void chooserFamiliesAgreeAndStoreTheLayout();
    void chooserLabelsWholeAndOneClickChooses();
    void selectionAndOneWindowAlone();
    void fullScreenAndEsc();
    void maximiseThenRestore();
    void screenBar();
    void tablesOfCameras();
    void panelMarksWaitForStartingWindows();
    void floatingWindowsFollowTheModule_data();
    void floatingWindowsFollowTheModule();
    void handleZoneAtTheBottomEdge_data();
    void handleZoneAtTheBottomEdge();
    void talkFailureTexts_data();
    void talkFailureTexts();
    void toastComingWhileTheChooserIsOpenStaysUnderIt();
    void popUpPlacedBesideThePanelInFullScreen();

private:
    CLiveWall* makeModule(const QString& phone);
    // A widget of the live view's own form (the panel and the windows have names of their own).
    QWidget* child(const char* name) const;
    QGridLayout* grid() const { return qobject_cast<QGridLayout*>(child("videoarea_widget")->layout()); }
    QList<int> visibleWindows() const;

    OwnHome m_home;
    std::unique_ptr<HostWindow> m_host;
    QTemporaryDir m_dir;
    QString m_cfg;
    std::unique_ptr<CLiveWall> m_module;
};

void TestLiveWallGrid::initTestCase()
{
    UiFont_Install();
    registerResourceMetaTypes();
    m_host.reset(new HostWindow);
    QVERIFY(m_host->registered());
    m_cfg = m_dir.filePath(QStringLiteral("global_cfg.cfg"));
    QFile cfg(m_cfg);
    QVERIFY(cfg.open(QIODevice::WriteOnly));
    cfg.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configure><video_level>4</video_level>"
              "<open_ai>5</open_ai><turning_tip_enable>2</turning_tip_enable></Configure>\n");
    cfg.close();
    QDir().mkpath(m_home.stateDir() + QStringLiteral("Custom"));
    QFile brand(m_home.stateDir() + QStringLiteral("Custom/custCfg.xml"));
    QVERIFY(brand.open(QIODevice::WriteOnly));
    brand.write("<custom><a><cmpyName company=\"A\"/></a><cmpyName company=\"\"/></custom>");
}

void TestLiveWallGrid::cleanup()
{
    m_module.reset();
}

CLiveWall* TestLiveWallGrid::makeModule(const QString& phone)
{
    m_module.reset(new CLiveWall(m_host->cmdItem() + QStringLiteral(";CfgPath:%1;Phone:%2;CompanyId:20001").arg(m_cfg, phone)));
    m_module->resize(1200, 780);
    m_module->show();
    return m_module.get();
}

QWidget* TestLiveWallGrid::child(const char* name) const
{
    for (QWidget* candidate : m_module->findChildren<QWidget*>(QLatin1String(name))) {
        bool own = true;
        for (QObject* up = candidate->parent(); up && up != m_module.get(); up = up->parent())
            own = own && !up->inherits("CChildWndPlay") && !up->inherits("COrgCamWnd");
        if (own)
            return candidate;
    }
    return nullptr;
}

QList<int> TestLiveWallGrid::visibleWindows() const
{
    QList<int> shown;
    for (int i = 0; i < 25; ++i) {
        if (m_module->GetPlayWnd(i)->isVisibleTo(m_module.get()))
            shown.append(i);
    }
    return shown;
}

void TestLiveWallGrid::startUp()
{
    TavloVistrea::GetInstance()->SetDefVideoLevel(1);
    CLiveWall* module = makeModule(QStringLiteral("13800000001"));
    QVERIFY(module->IsEmbedded());
    QVERIFY(child("title_widget")->isHidden());
    QVERIFY(child("turningBtn")->isHidden());
    QCOMPARE(module->objectName(), QStringLiteral("LiveWallClass"));
    QCOMPARE(module->getCustCmpyNm(), QStringLiteral("A"));
    QCOMPARE(TavloVistrea::GetInstance()->GetDefVideoLevel(), 2); // 4 is no level
    QVERIFY(module->GetOpenAIFlag());
    QCOMPARE(module->SelectedWndIndex(), 0);
    QVERIFY(module->GetPlayWnd(0)->IsWndSelected());
    QCOMPARE(module->CurrentLayout(), QStringLiteral("2x2"));
    QCOMPARE(qobject_cast<QAbstractButton*>(child("splitwindow_btn"))->text(), QStringLiteral("2x2"));
    QCOMPARE(qobject_cast<QAbstractButton*>(child("fullsrreenbtn"))->text(), QStringLiteral("全屏显示"));
    // The chooser floats hidden in the right-hand area; the video area holds the grid alone.
    QCOMPARE(child("splitwnd")->parentWidget(), child("widget_3"));
    QVERIFY(child("splitwnd")->isHidden());
    QCOMPARE(grid()->count(), 4);
    QVERIFY(qobject_cast<QRadioButton*>(child("radioBtn2_2"))->isChecked());
    QVERIFY(qobject_cast<QRadioButton*>(child("radioLabel2_2"))->isChecked());
    // A first start: the default screen and the quick-preview screen, no request needed.
    const QList<ScreenSelBtn*> buttons = module->GetScreenSelWgt()->buttons();
    QCOMPARE(buttons.size(), 2);
    QCOMPARE(buttons.at(0)->text(), QStringLiteral("默认布局"));
    QVERIFY(buttons.at(0)->isChecked());
    QCOMPARE(buttons.at(1)->text(), QStringLiteral("消息快速预览"));
    QVERIFY(child("BtnAddScreen")->isVisible());

    // The client's report of a sign-in elsewhere goes on to the host.
    QSignalSpy remote(module, &CLiveWall::sigRemoetLogin);
    emit CHttpClient::getInstance()->sigRemoteLogin(QStringLiteral("elsewhere"));
    QCOMPARE(remote.size(), 1);
    QCOMPARE(remote.at(0).at(0).toString(), QStringLiteral("elsewhere"));
}

void TestLiveWallGrid::layouts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("gridSize");
    QTest::addColumn<QString>("cells");

    for (int g = 1; g <= 5; ++g)
        QTest::newRow(qPrintable(QStringLiteral("%1x%1").arg(g))) << QStringLiteral("%1x%1").arg(g) << g << run(0, g * g - 1, 0, 0, g);
    QTest::newRow("1+5") << "1+5" << 3 << "0:0,0,2,2 1:0,2 2:1,2 3:2,0 4:2,1 5:2,2";
    QTest::newRow("3+4") << "3+4" << 4 << "0:0,0,2,2 1:0,2,2,2 2:2,0,2,2 3:2,2 4:2,3 5:3,2 6:3,3";
    QTest::newRow("1+7") << "1+7" << 4 << "0:0,0,3,3 1:0,3 2:1,3 3:2,3 " + run(4, 7, 3, 0, 4);
    QTest::newRow("1+9") << "1+9" << 5 << "0:0,0,4,4 1:0,4 2:1,4 3:2,4 4:3,4 " + run(5, 9, 4, 0, 5);
    QTest::newRow("2+8") << "2+8" << 4 << "0:0,0,2,2 1:0,2,2,2 " + run(2, 9, 2, 0, 4);
    QTest::newRow("1+12") << "1+12" << 4 << "0:0,0,2,2 1:0,2 2:0,3 3:1,2 4:1,3 " + run(5, 12, 2, 0, 4);
    QTest::newRow("4+9") << "4+9" << 5
                         << "0:0,0,2,2 1:0,2,2,2 2:2,0,2,2 3:2,2,2,2 4:0,4 5:1,4 6:2,4 7:3,4 " + run(8, 12, 4, 0, 5);
    QTest::newRow("1+1+12") << "1+1+12" << 5
                            << "0:0,0,3,3 1:0,3 2:0,4 3:1,3 4:1,4 5:2,3 6:2,4 7:3,0,2,2 8:3,2 9:3,3 10:3,4 "
                               "11:4,2 12:4,3 13:4,4";
    QTest::newRow("1+16") << "1+16" << 5 << "0:0,0,3,3 1:0,3 2:0,4 3:1,3 4:1,4 5:2,3 6:2,4 " + run(7, 16, 3, 0, 5);
}

void TestLiveWallGrid::layouts()
{
    QFETCH(QString, name);
    QFETCH(int, gridSize);
    QFETCH(QString, cells);
    CLiveWall* module = makeModule(QStringLiteral("13800000002"));
    QSignalSpy rebuilt(module, &CLiveWall::WndSizeChangedSignal);
    module->UpdateSplitData(name);
    QCOMPARE(rebuilt.size(), 1);
    const QMap<int, QVector<int>> expected = parseCells(cells);
    QCOMPARE(visibleWindows(), expected.keys());
    QCOMPARE(module->SpreadPageSize(), expected.size());
    QCOMPARE(qobject_cast<QAbstractButton*>(child("splitwindow_btn"))->text(), name);
    QGridLayout* layout = grid();
    QCOMPARE(layout->horizontalSpacing(), 1);
    QCOMPARE(layout->contentsMargins(), QMargins(1, 1, 1, 1));
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
        int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
        layout->getItemPosition(layout->indexOf(module->GetPlayWnd(it.key())), &row, &column, &rowSpan, &columnSpan);
        QCOMPARE(QVector<int>({row, column, rowSpan, columnSpan}), it.value());
    }
    for (int k = 0; k < 5; ++k) {
        QCOMPARE(layout->rowStretch(k), k < gridSize ? 1 : 0);
        QCOMPARE(layout->columnStretch(k), k < gridSize ? 1 : 0);
    }
}

// A hand-edited screens file may name a layout that does not exist.
void TestLiveWallGrid::unknownStoredLayoutShowsTwoByTwo()
{
    const QString phone = QStringLiteral("13800000003");
    {
        ScreenCfgMgr* store = ScreenCfgMgr::Instance();
        SCREEN_USER_KEY key;
        key.userName = phone;
        key.companyId = 20001;
        store->InitUserCfg(key);
        int id = 0;
        QCOMPARE(store->AddScreen(QStringLiteral("手改"), QStringLiteral("7x7"), id), 0);
        QCOMPARE(store->SaveCfg(), 0);
    }
    CLiveWall* module = makeModule(phone);
    QCOMPARE(visibleWindows(), (QList<int>{0, 1, 2, 3}));
    QCOMPARE(qobject_cast<QAbstractButton*>(child("splitwindow_btn"))->text(), QStringLiteral("2x2"));
    QCOMPARE(module->SpreadPageSize(), 4);
    m_module.reset(); // writes the file
    QFile file(ScreenCfgMgr::Instance()->screenFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("wndType=\"7x7\""));
}

void TestLiveWallGrid::chooserFamiliesAgreeAndStoreTheLayout()
{
    CLiveWall* module = makeModule(QStringLiteral("13800000004"));
    qobject_cast<QAbstractButton*>(child("splitwindow_btn"))->click();
    QVERIFY(child("splitwnd")->isVisible());
    qobject_cast<QAbstractButton*>(child("radioLabel1_12"))->click();
    QVERIFY(qobject_cast<QRadioButton*>(child("radioBtn1_12"))->isChecked());
    QCOMPARE(module->CurrentLayout(), QStringLiteral("1+12"));
    QCOMPARE(qobject_cast<QAbstractButton*>(child("splitwindow_btn"))->text(), QStringLiteral("1+12"));
    QVERIFY(child("splitwnd")->isHidden());
    SCREEN_INFO screen;
    QCOMPARE(module->GetScreenSelWgt()->GetCurScreenCfg(screen), 0);
    QCOMPARE(screen.layout, QStringLiteral("1+12"));

    // The same layout again still rebuilds the grid; the icons choose too.
    QSignalSpy rebuilt(module, &CLiveWall::WndSizeChangedSignal);
    qobject_cast<QAbstractButton*>(child("radioBtn1_12"))->click();
    QCOMPARE(rebuilt.size(), 1);
    qobject_cast<QAbstractButton*>(child("radioBtn3_3"))->click();
    QVERIFY(qobject_cast<QRadioButton*>(child("radioLabel3_3"))->isChecked());
    QCOMPARE(visibleWindows().size(), 9);

    // The quick-preview screen keeps "1x1": the chooser stays shut.
    module->GetScreenSelWgt()->SelMsgQuickPlayScreen();
    QCOMPARE(module->CurrentLayout(), QStringLiteral("1x1"));
    const QList<QWidget*> before = module->findChildren<QWidget*>(QStringLiteral("TipMsg"));
    qobject_cast<QAbstractButton*>(child("splitwindow_btn"))->click();
    QVERIFY(child("splitwnd")->isHidden());
    QWidget* tip = nullptr;
    for (QWidget* candidate : module->findChildren<QWidget*>(QStringLiteral("TipMsg"))) {
        if (!before.contains(candidate))
            tip = candidate;
    }
    QVERIFY(tip && tip->isVisible());
    QCOMPARE(tip->pos(), QPoint(module->width() / 2, module->height() / 2));
}

// Every layout name fits its label and is drawn alone (no indicator dot
// before it), and one press and release on a label, or in the gap between an
// item's picture and its name, chooses its layout.
void TestLiveWallGrid::chooserLabelsWholeAndOneClickChooses()
{
    CLiveWall* module = makeModule(QStringLiteral("13800000004"));
    qobject_cast<QAbstractButton*>(child("splitwindow_btn"))->click();
    QVERIFY(child("splitwnd")->isVisible());
    QStringList cut;
    QList<QRect> places;
    for (QRadioButton* label : child("splitwnd")->findChildren<QRadioButton*>()) {
        if (!label->objectName().startsWith(QLatin1String("radioLabel")))
            continue;
        if (label->sizeHint().width() > label->width())
            cut << QStringLiteral("%1 (%2 in %3)").arg(label->text()).arg(label->sizeHint().width()).arg(label->width());
        for (const QRect& other : qAsConst(places))
            if (other.intersects(label->geometry()))
                cut << label->text() + QStringLiteral(" overlaps a neighbour");
        if (!label->parentWidget()->rect().contains(label->geometry()))
            cut << label->text() + QStringLiteral(" leaves the pop-up");
        places << label->geometry();
        if (markBesidesText(label))
            cut << label->text() + QStringLiteral(" has a mark besides its text");
    }
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1String(", "))));
    auto* label = qobject_cast<QAbstractButton*>(child("radioLabel1_16"));
    QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier, label->rect().center());
    QCOMPARE(module->CurrentLayout(), QStringLiteral("1+16"));
    QVERIFY(child("splitwnd")->isHidden());

    qobject_cast<QAbstractButton*>(child("splitwindow_btn"))->click();
    QVERIFY(child("splitwnd")->isVisible());
    const QRect icon = child("radioBtn2_8")->geometry();
    const QRect name = child("radioLabel2_8")->geometry();
    QVERIFY(name.top() > icon.bottom() + 1);
    QTest::mouseClick(child("splitwnd"), Qt::LeftButton, Qt::NoModifier,
                      QPoint(icon.center().x(), (icon.bottom() + name.top()) / 2));
    QCOMPARE(module->CurrentLayout(), QStringLiteral("2+8"));
    QVERIFY(child("splitwnd")->isHidden());
}

void TestLiveWallGrid::selectionAndOneWindowAlone()
{
    CLiveWall* module = makeModule(QStringLiteral("13800000005"));
    module->UpdateSplitData(QStringLiteral("3x3"));
    emit module->WhichPlayWndClickedSig(std::string(), -1, 5, true);
    QCOMPARE(module->SelectedWndIndex(), 5);
    QVERIFY(module->GetPlayWnd(5)->IsWndSelected());
    QVERIFY(!module->GetPlayWnd(0)->IsWndSelected());
    // A layout without window 5 selects window 0.
    module->UpdateSplitData(QStringLiteral("1x1"));
    QCOMPARE(module->SelectedWndIndex(), 0);
    QVERIFY(module->GetPlayWnd(0)->IsWndSelected());

    module->UpdateSplitData(QStringLiteral("3x3"));
    emit module->WhichPlayWndClickedSig(std::string(), -1, 3, true);
    emit module->WhichPlayWndDoubleClickedSig(std::string(), -1, 3);
    QVERIFY(module->IsFullScreenOneWnd());
    QCOMPARE(visibleWindows(), QList<int>{3});
    QCOMPARE(grid()->rowStretch(1), 0);
    emit module->WhichPlayWndDoubleClickedSig(std::string(), -1, 3);
    QVERIFY(!module->IsFullScreenOneWnd());
    QCOMPARE(visibleWindows().size(), 9);
    int row = -1, column = -1, rs = 0, cs = 0;
    grid()->getItemPosition(grid()->indexOf(module->GetPlayWnd(3)), &row, &column, &rs, &cs);
    QCOMPARE(QPoint(column, row), QPoint(0, 1));
}

void TestLiveWallGrid::fullScreenAndEsc()
{
    CLiveWall* module = makeModule(QStringLiteral("13800000006"));
    QSignalSpy full(module, &CLiveWall::sig_FullScreen);
    auto* button = qobject_cast<QCheckBox*>(child("fullsrreenbtn"));
    button->click();
    QVERIFY(module->IsFullScreen());
    for (const char* hidden : {"leftwidget", "frame", "botWnd"})
        QVERIFY2(child(hidden)->isHidden(), hidden);
    QCOMPARE(button->text(), QStringLiteral("取消全屏"));
    QCOMPARE(full.size(), 1);
    QCOMPARE(full.at(0), (QList<QVariant>{true, 1}));
    QTest::keyClick(module, Qt::Key_Escape);
    QVERIFY(!module->IsFullScreen());
    for (const char* shown : {"leftwidget", "frame", "botWnd"})
        QVERIFY2(child(shown)->isVisible(), shown);
    QCOMPARE(button->text(), QStringLiteral("全屏显示"));
    QCOMPARE(full.at(1), (QList<QVariant>{false, 1}));

    // While the host holds full screen the button changes nothing but itself.
    module->slot_FullWinDisposeSignal();
    button->click();
    QVERIFY(button->isChecked());
    QVERIFY(child("leftwidget")->isVisible());
    QCOMPARE(full.size(), 2);
    module->setFullWinFlagInitFun();
    button->click();
    QCOMPARE(full.size(), 3);
}

void TestLiveWallGrid::maximiseThenRestore()
{
    CLiveWall* module = makeModule(QStringLiteral("13800000007"));
    module->setGeometry(40, 50, 900, 600);
    const QPoint before = module->geometry().topLeft();
    module->OnMaxNormalClicked();
    QVERIFY(module->size() != QSize(900, 600));
    module->OnMaxNormalClicked();
    QCOMPARE(module->size(), QSize(1360, 768));
    // Its inside back where it was, not a frame lower.
    QCOMPARE(module->geometry().topLeft(), before);
}

void TestLiveWallGrid::screenBar()
{
    CLiveWall* module = makeModule(QStringLiteral("13800000008"));
    ScreenSelWgt* bar = module->GetScreenSelWgt();
    module->UpdateSplitData(QStringLiteral("3x3"));
    // A new screen takes the current layout and is not made current.
    module->OnAddScreenName(QStringLiteral("一号车间东侧全部通道与出口"));
    QCOMPARE(bar->screenCount(), 2);
    ScreenSelBtn* added = bar->buttons().last();
    QVERIFY(!added->isChecked());
    QCOMPARE(added->toolTip(), QStringLiteral("一号车间东侧全部通道与出口"));
    SCREEN_INFO screen;
    QCOMPARE(ScreenCfgMgr::Instance()->GetCustomScreenCfg(added->GetUniqueId(), screen), 0);
    QCOMPARE(screen.layout, QStringLiteral("3x3"));

    // Renamed through the bar's dialog: shown elided again, stored whole.
    emit added->SigModifyScreenName(added->fullName(), added);
    module->OnModifyNewScreenName(QStringLiteral("短名"));
    QCOMPARE(added->text(), QStringLiteral("短名"));
    QVERIFY(added->toolTip().isEmpty());
    QCOMPARE(ScreenCfgMgr::Instance()->GetCustomScreenCfg(added->GetUniqueId(), screen), 0);
    QCOMPARE(screen.name, QStringLiteral("短名"));

    // Nine stored screens: the add button goes, the limit notice comes instead of the dialog.
    for (int i = bar->screenCount(); i < 9; ++i)
        module->OnAddScreenName(QStringLiteral("S%1").arg(i));
    QVERIFY(bar->IsOverLimited());
    QVERIFY(child("BtnAddScreen")->isHidden());
    module->OnAddCustomScreen();
    QVERIFY(module->findChild<QWidget*>(QStringLiteral("ScreenTips"))->isVisible());
    QVERIFY(!module->findChild<QWidget*>(QStringLiteral("NewScreenDialog"))->isVisible());
    module->findChild<QWidget*>(QStringLiteral("ScreenTips"))->hide();

    // Deleting the current screen: the first screen comes back with its layout.
    added->click();
    QCOMPARE(bar->currentButton(), added);
    QCOMPARE(module->CurrentLayout(), QStringLiteral("3x3"));
    emit added->signalDelScreenSelBtn(added);
    QVERIFY(module->findChild<QWidget*>(QStringLiteral("DelScreenDialog"))->isVisible());
    module->OnProcDelScreen();
    QCOMPARE(bar->currentButton(), bar->buttons().first());
    QVERIFY(bar->buttons().first()->isChecked());
    QCOMPARE(module->CurrentLayout(), QStringLiteral("2x2"));
    QCOMPARE(bar->screenCount(), 8);
    QVERIFY(child("BtnAddScreen")->isVisible());
    QVERIFY(child("ScreenSelwnd")->isEnabled());
}

// Which cameras play where, and which the current screen holds.
void TestLiveWallGrid::tablesOfCameras()
{
    CLiveWall* module = makeModule(QStringLiteral("13800000009"));
    QSignalSpy marks(module->GetOrgCamWnd(), &COrgCamWnd::sigPlayingCamState);
    module->UpdatePlayingCam(5, 1, true);
    module->UpdatePlayingCam(5, 3, true); // already playing: stays in window 1
    QCOMPARE(module->PlayingCams().value(5), 1);
    QVERIFY(marks.isEmpty()); // the panel hears of it in the next turn
    QTRY_COMPARE(marks.size(), 1);
    QCOMPARE(marks.at(0), (QList<QVariant>{5, true}));
    module->UpdatePlayingCam(6, 2, true);
    QTRY_COMPARE(marks.size(), 2);
    marks.clear();
    // The answer to the panel's ask for the whole list comes at once.
    emit module->GetOrgCamWnd()->sigEmitPlayingLst();
    QCOMPARE(marks.size(), 2);
    QCOMPARE(marks.at(0), (QList<QVariant>{5, true}));
    QCOMPARE(marks.at(1), (QList<QVariant>{6, true}));
    marks.clear();
    module->UpdatePlayingCam(5, 9, false);
    QVERIFY(!module->PlayingCams().contains(5));
    QTRY_COMPARE(marks.size(), 1);
    QCOMPARE(marks.at(0), (QList<QVariant>{5, false}));

    // The windows started and stopped in one turn: one mark per camera whose
    // state the panel does not know yet, none for one that ends as it was.
    marks.clear();
    module->UpdatePlayingCam(7, 3, true);
    module->UpdatePlayingCam(8, 4, true);
    module->UpdatePlayingCam(6, 2, false);
    module->UpdatePlayingCam(8, 4, false);
    module->UpdatePlayingCam(6, 2, true);
    QVERIFY(marks.isEmpty());
    QTRY_COMPARE(marks.size(), 1);
    QCOMPARE(marks.at(0), (QList<QVariant>{7, true}));
    QCoreApplication::processEvents();
    QCOMPARE(marks.size(), 1);

    // A window holds one camera on the screen: a newer one replaces it there.
    module->UpdateScreenOpenedCam(5, 2, 1, true);
    module->UpdateScreenOpenedCam(7, 4, 2, true);
    module->UpdateScreenOpenedCam(6, 2, 2, true);
    QCOMPARE(module->ScreenOpenedCams().keys(), (QList<int>{6, 7}));
    QCOMPARE(module->ScreenOpenedCams().value(6).playOrgGrp, 2);
    module->UpdateScreenOpenedCam(7, 4, 2, false);
    QCOMPARE(module->ScreenOpenedCams().keys(), QList<int>{6});
}

// The panel's playing marks wait while a window of the process is on its way
// to its first picture, and come once none is.
void TestLiveWallGrid::panelMarksWaitForStartingWindows()
{
    CLiveWall* module = makeModule(QStringLiteral("13800000009"));
    QSignalSpy marks(module->GetOrgCamWnd(), &COrgCamWnd::sigPlayingCamState);
    FirstPictureTrace starting;
    starting.begin();
    module->UpdatePlayingCam(11, 1, true);
    module->UpdatePlayingCam(12, 2, true);
    QTest::qWait(LiveWallConstants::kPanelMarksWaitMs / 10);
    QVERIFY(marks.isEmpty());
    QVERIFY(starting.mark(FirstPictureTrace::FirstPut));
    QTRY_COMPARE(marks.size(), 2);
    QCOMPARE(marks.at(0), (QList<QVariant>{11, true}));
    QCOMPARE(marks.at(1), (QList<QVariant>{12, true}));

    // Nor for ever for a start that never ends.
    marks.clear();
    FirstPictureTrace stuck;
    stuck.begin();
    module->UpdatePlayingCam(11, 1, false);
    QTRY_COMPARE_WITH_TIMEOUT(marks.size(), 1, LiveWallConstants::kPanelMarksWaitMs * 3);
    QCOMPARE(marks.at(0), (QList<QVariant>{11, false}));
    stuck.end();
}

void TestLiveWallGrid::floatingWindowsFollowTheModule_data()
{
    QTest::addColumn<QString>("window");
    for (const char* name : {"ScreenTips", "NewScreenDialog", "ModifyScreenDialog", "DelScreenDialog", "ShowCameraInfo"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// A floating window open when the module is switched away comes back with it;
// one that was closed stays closed, and a return without a leave shows nothing.
void TestLiveWallGrid::floatingWindowsFollowTheModule()
{
    QFETCH(QString, window);
    CLiveWall* module = makeModule(QStringLiteral("13800000010"));
    QWidget* floating = nullptr;
    for (QWidget* w : module->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (QLatin1String(w->metaObject()->className()) == window)
            floating = w;
    }
    QVERIFY(floating);
    QVERIFY(!floating->isVisible());
    module->OnModuleChange(true);
    QVERIFY(!floating->isVisible());
    module->OnModuleChange(false);
    module->OnModuleChange(true);
    QVERIFY(!floating->isVisible());

    floating->show();
    module->OnModuleChange(false);
    QVERIFY(!floating->isVisible());
    module->OnModuleChange(true);
    QVERIFY(floating->isVisible());
    // The mark went with the return: closed by the user, it stays closed.
    floating->hide();
    module->OnModuleChange(false);
    module->OnModuleChange(true);
    QVERIFY(!floating->isVisible());
}

void TestLiveWallGrid::handleZoneAtTheBottomEdge_data()
{
    QTest::addColumn<int>("above");      // pixels above the live view's bottom edge
    QTest::addColumn<bool>("shownBefore");
    QTest::addColumn<bool>("shownAfter");
    QTest::newRow("50 px: shown") << 50 << false << true;
    QTest::newRow("51 px: stays hidden") << 51 << false << false;
    QTest::newRow("51 px: stays shown") << 51 << true << true;
}

// In full screen with the bars hidden, the handle comes up only while the
// cursor is within 50 px of the bottom edge; elsewhere it is left as it is.
void TestLiveWallGrid::handleZoneAtTheBottomEdge()
{
    QFETCH(int, above);
    QFETCH(bool, shownBefore);
    QFETCH(bool, shownAfter);
    CLiveWall* module = makeModule(QStringLiteral("13800000011"));
    module->move(0, 0);
    qobject_cast<QCheckBox*>(child("fullsrreenbtn"))->click();
    QVERIFY(module->IsFullScreen());
    QVERIFY(child("frame")->isHidden() && child("botWnd")->isHidden());
    auto* handle = module->findChild<QPushButton*>(QStringLiteral("toolBarShowBtn"));
    QVERIFY(handle);
    const QRect screen = module->screen()->geometry();
    if (shownBefore) {
        QCursor::setPos(screen.left() + 10, screen.top() + module->height() - 1);
        module->SetToolBarShowBtnVisible(true);
        QVERIFY(handle->isVisible());
    }
    QCursor::setPos(screen.left() + module->width() / 2, screen.top() + module->height() - above);
    QCOMPARE(QCursor::pos().y(), screen.top() + module->height() - above);
    module->SetToolBarShowBtnVisible(true);
    QCOMPARE(handle->isVisible(), shownAfter);
    if (shownAfter)
        QCOMPARE(handle->pos(), QPoint((module->width() - handle->width()) / 2, module->height() - handle->height()));
}

void TestLiveWallGrid::talkFailureTexts_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text"); // empty: no toast
    QTest::newRow("no microphone") << 564001 << 0 << QStringLiteral("对讲失败,未插入麦克风");
    QTest::newRow("microphone not opened") << 560001 << 2 << QStringLiteral("打开麦克风失败");
    QTest::newRow("any other code") << 123 << 3 << QStringLiteral("对讲开启失败");
    QTest::newRow("no window") << 564001 << -1 << QString();
}

// A failed talk is told at its window's top-left corner plus 10, 10.
void TestLiveWallGrid::talkFailureTexts()
{
    QFETCH(int, code);
    QFETCH(int, index);
    QFETCH(QString, text);
    CLiveWall* module = makeModule(QStringLiteral("13800000012"));
    module->OnTalkResponseFunc(code, index);
    QList<QWidget*> toasts;
    for (QWidget* tip : module->findChildren<QWidget*>(QStringLiteral("TipMsg"))) {
        if (tip->isVisible())
            toasts.append(tip);
    }
    if (text.isEmpty()) {
        QVERIFY(toasts.isEmpty());
        return;
    }
    QCOMPARE(toasts.size(), 1);
    QCOMPARE(toasts.first()->findChild<QLabel*>(QStringLiteral("msgLabel"))->text(), text);
    CChildWndPlay* wnd = module->GetPlayWnd(index);
    QCOMPARE(toasts.first()->mapTo(module, QPoint(0, 0)), wnd->mapTo(module, QPoint(0, 0)) + QPoint(10, 10));
}

// A batch snapshot's results may come after the user opened the layout
// chooser: each toast at its window's corner as ever (in the view's own
// pixels, at any scale), the chooser drawn whole over the one that lies under
// it, and the toast still there for the rest of its time.
void TestLiveWallGrid::toastComingWhileTheChooserIsOpenStaysUnderIt()
{
    CLiveWall* module = makeModule(QStringLiteral("13800000014"));
    module->UpdateSplitData(QStringLiteral("3x3"));
    QWidget* chooser = child("splitwnd");
    qobject_cast<QAbstractButton*>(child("splitwindow_btn"))->click();
    QVERIFY(chooser->isVisible());
    const int last = 8;
    CChildWndPlay* wnd = module->GetPlayWnd(last);
    emit module->CapResponseSig(0, last, QString());
    QWidget* toast = nullptr;
    for (QWidget* tip : module->findChildren<QWidget*>(QStringLiteral("TipMsg")))
        if (tip->isVisible())
            toast = tip;
    QVERIFY(toast);
    QCOMPARE(toast->findChild<QLabel*>(QStringLiteral("msgLabel"))->text(), QStringLiteral("抓图成功"));
    QCOMPARE(toast->mapTo(module, QPoint(0, 0)), wnd->mapTo(module, QPoint(0, 0)) + QPoint(10, 10));
    const QRect toastRect(toast->mapTo(module, QPoint(0, 0)), toast->size());
    const QRect chooserRect(chooser->mapTo(module, QPoint(0, 0)), chooser->size());
    const QRect overlap = toastRect & chooserRect;
    QVERIFY2(!overlap.isEmpty(), "the toast of the last window lies where the chooser opens");

    // As drawn: where both lie, the view shows the chooser's own pixels.
    const QImage view = module->grab().toImage();
    const QImage own = chooser->grab().toImage();
    const qreal ratio = view.devicePixelRatio();
    QCOMPARE(own.devicePixelRatio(), ratio);
    const QRect inView(overlap.topLeft() * ratio, overlap.size() * ratio);
    const QPoint shift = (chooserRect.topLeft() * ratio);
    int differing = 0;
    for (int y = inView.top(); y <= inView.bottom(); ++y)
        for (int x = inView.left(); x <= inView.right(); ++x)
            if (qAlpha(own.pixel(x - shift.x(), y - shift.y())) == 255) // not its rounded corners
                differing += view.pixel(x, y) != own.pixel(x - shift.x(), y - shift.y());
    QCOMPARE(differing, 0);

    // Closed, the chooser leaves the toast in view at its place.
    chooser->hide();
    QVERIFY(toast->isVisible());
    QCOMPARE(toast->mapTo(module, QPoint(0, 0)), wnd->mapTo(module, QPoint(0, 0)) + QPoint(10, 10));
}

// When the host window moves, the camera pop-up is centred over the area
// right of the panel, the panel's width counted in full screen too.
void TestLiveWallGrid::popUpPlacedBesideThePanelInFullScreen()
{
    CLiveWall* module = makeModule(QStringLiteral("13800000013"));
    QWidget* popUp = nullptr;
    for (QWidget* w : module->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (w->inherits("ShowCameraInfo"))
            popUp = w;
    }
    QVERIFY(popUp);
    popUp->show();
    qobject_cast<QCheckBox*>(child("fullsrreenbtn"))->click();
    QVERIFY(module->IsFullScreen());
    QVERIFY(module->GetOrgCamWnd()->width() > 0);
    module->setRdTrAtWndPos();
    QVERIFY(popUp->isVisible());
    const QPoint global = module->mapToGlobal(QPoint(0, 0));
    const QWidget* area = child("widget_3");
    const QPoint expected(global.x() + module->GetOrgCamWnd()->width() + area->width() / 2 - popUp->width() / 2,
                          global.y() + area->height() / 2 - popUp->height() / 2);
    QCOMPARE(popUp->isWindow() ? popUp->pos() : popUp->mapToGlobal(QPoint(0, 0)), expected);
}

QTEST_MAIN(TestLiveWallGrid)
#include "tst_livewallgrid.moc"
