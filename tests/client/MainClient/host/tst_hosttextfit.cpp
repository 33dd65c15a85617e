// The host's pages at the size the launcher gives them in a 1366 x 768
// window draw every fixed text whole: the live view, playback, alarms, LAN
// devices and the settings page, each with the demo company's data from the
// simulator, and the live view once more with the preset plan's tour running
// (and the tour chooser it was started from). Texts that are data and
// shortened on purpose are named per page.
// Building the pages logs no style-sheet warning.

#include "calendarwnd.h"
#include "hostpagesfixture.h"
#include "livewall.h"
#include "recallview.h"
#include "splitwnd.h"
#include "uifont.h"
#include "textfit.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QListWidget>
#include <QMenu>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

enum Page { LiveView, LiveViewTour, Playback, PlaybackCalendar, PlaybackSplit, Alarms, Lan, Settings };

} // namespace

Q_DECLARE_METATYPE(Page)

class TestHostTextFit : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void pages_data();
    void pages();

private:
    QTemporaryDir m_home;
    CloudSimProcess m_sim;
    QWidget m_launcher;
    std::unique_ptr<MainClient> m_host;
    textfit::SheetWarnings m_warnings;
};

void TestHostTextFit::initTestCase()
{
    QVERIFY2(!UiFont_Install().isEmpty(), "needs a CJK font (apt-get install fonts-noto-cjk)");
    textfit::SheetWarnings::seen().clear();
    const QString failed = hostpages::startHost(m_home, m_sim, m_launcher, m_host);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

void TestHostTextFit::cleanupTestCase()
{
    hostpages::stopHost(m_launcher, m_host);
}

void TestHostTextFit::pages_data()
{
    QTest::addColumn<Page>("page");
    QTest::addColumn<QStringList>("elided");
    QTest::newRow("live view") << LiveView << QStringList();
    // The tour panel over the resource column: the plan's and the
    // organisation's names are cut to their labels' room on purpose.
    QTest::newRow("live view, touring") << LiveViewTour << QStringList();
    QTest::newRow("playback") << Playback << QStringList();
    QTest::newRow("playback, calendar") << PlaybackCalendar << QStringList();
    QTest::newRow("playback, grid chooser") << PlaybackSplit << QStringList();
    QTest::newRow("alarms") << Alarms << QStringList();
    // The switch's images carry its words; its own text is never drawn.
    QTest::newRow("LAN devices") << Lan << QStringList{"filterCheckBox"};
    QTest::newRow("settings") << Settings << QStringList();
}

void TestHostTextFit::pages()
{
    QFETCH(Page, page);
    QFETCH(QStringList, elided);
    MainClient *host = m_host.get();
    switch (page) {
    case LiveView:
    case LiveViewTour: host->OnPlayRealBtnClicked(); break;
    case Playback: host->OnPlayBackBtnClicked(); break;
    case PlaybackCalendar:
    case PlaybackSplit: host->OnPlayBackBtnClicked(); break;
    case Alarms: host->OnMessageBtnClicked(); break;
    case Lan: host->OnDevSetupBtnClicked(); break;
    case Settings: host->OnSystemBtnClicked(); break;
    }
    host->resize(hostpages::kHostSize);
    // The page's data from the simulator: no loading text left on show.
    const auto loading = [host] {
        for (QLabel *label : host->findChildren<QLabel *>())
            if (label->isVisible() && label->text().startsWith(QStringLiteral("加载中")))
                return true;
        return false;
    };
    QTest::qWait(300);
    QTRY_VERIFY_WITH_TIMEOUT(!loading(), 15000);
    QTest::qWait(100); // layouts that follow the data
    QWidget *window = host;
    // Ends the tour of its row, whatever the row's verdict.
    struct TourStopper
    {
        CLiveWall *live = nullptr;
        ~TourStopper()
        {
            if (!live)
                return;
            live->StopTurningFunc();
            // A tour left running would turn the pages of the rows after it.
            if (!QTest::qWaitFor([this] { return live->IsTurningStopped(); }, 15000) && !QTest::currentTestFailed())
                QTest::qFail("the tour did not stop within 15 s", __FILE__, __LINE__);
        }
    } tourStopper;
    QStringList chooserCuts;
    if (page == LiveViewTour) {
        // As a user starts it: the tour button, the preset plan's row, start.
        // The chooser's classes are the live view's own: found by name.
        CLiveWall *live = host->LiveView();
        QVERIFY(live);
        // The resource panel's tour button, shown once its first data is in.
        const auto visibleTourButton = [live]() -> QPushButton * {
            for (QPushButton *b : live->findChildren<QPushButton *>(QStringLiteral("turningBtn")))
                if (b->isVisible())
                    return b;
            return nullptr;
        };
        QTRY_VERIFY_WITH_TIMEOUT(visibleTourButton(), 15000);
        QPushButton *tourButton = visibleTourButton();
        tourButton->click();
        QWidget *chooser = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->inherits("SelPlanWnd") && w->isVisible())
                chooser = w;
        QVERIFY(chooser);
        QWidget *presetRow = chooser->findChild<QWidget *>(QStringLiteral("rapidTourWgt"));
        QVERIFY(presetRow);
        const auto presetShown = [presetRow] {
            auto *pages = presetRow->findChild<QStackedWidget *>();
            return pages && pages->currentWidget() && pages->currentWidget()->objectName() == QLatin1String("defFastPage");
        };
        QTRY_VERIFY_WITH_TIMEOUT(presetShown(), 15000);
        // The chooser itself, a window of its own over the live view, once
        // its plans are in.
        QWidget *plans = chooser->findChild<QWidget *>(QStringLiteral("norPage"));
        QVERIFY(plans);
        QTRY_VERIFY_WITH_TIMEOUT(plans->isVisible(), 15000);
        for (const QString &cut : textfit::cutTexts(chooser))
            chooserCuts << QStringLiteral("tour chooser: ") + cut;
        QTest::mouseClick(presetRow, Qt::LeftButton, {}, QPoint(10, 10));
        auto *start = chooser->findChild<QPushButton *>(QStringLiteral("startTourPshBut"));
        QVERIFY(start);
        QTRY_VERIFY(start->isEnabled());
        start->click();
        tourStopper.live = live;
        QTRY_VERIFY_WITH_TIMEOUT(live->IsTurningPlay(), 15000);
        QCOMPARE(live->CurRdTrInf().roundSchemeType, 0);
        QTest::qWait(100); // the panel's layout
    }
    if (page == PlaybackCalendar || page == PlaybackSplit) {
        // The day chooser of a pane and the chooser of the pane grid: windows
        // of their own over the playback page.
        QVERIFY(host->PlaybackModule());
        if (page == PlaybackSplit)
            host->PlaybackModule()->findChild<QAbstractButton *>(QStringLiteral("splitwindow_btn"))->click();
        QWidget *popup = page == PlaybackCalendar ? static_cast<QWidget *>(host->PlaybackModule()->CalendarWnd())
                                                  : static_cast<QWidget *>(host->PlaybackModule()->SplitWnd());
        QVERIFY(popup);
        popup->show();
        QVERIFY(QTest::qWaitForWindowExposed(popup));
        window = popup->window();
    }
    // Layouts that follow the data settle later on a busy machine: a cut text
    // must stay cut for a while to count.
    QStringList cuts;
    QElapsedTimer settling;
    settling.start();
    do {
        cuts = textfit::cutTexts(window, QSet<QString>(elided.begin(), elided.end()));
        if (cuts.isEmpty() || settling.elapsed() > 5000)
            break;
        QTest::qWait(200);
    } while (true);
    cuts << chooserCuts;
    // The page's menus, open.
    if (page == Alarms) {
        // A card's menu ("删除", "全部标记为已读", ...).
        const auto cardList = [host]() -> QListWidget * {
            for (QListWidget *l : host->findChildren<QListWidget *>())
                if (l->inherits("CListCtrl") && l->isVisible() && l->count() > 1)
                    return l;
            return nullptr;
        };
        QTRY_VERIFY_WITH_TIMEOUT(cardList(), 15000);
        QListWidget *list = cardList();
        QStringList menuCuts;
        const QPoint at = list->visualItemRect(list->item(1)).center();
        QVERIFY2(textfit::openMenuCuts([list, at] { QTest::mousePress(list->viewport(), Qt::RightButton, {}, at); },
                                       &menuCuts),
                 "the card's menu did not open");
        cuts << menuCuts;
    } else if (page == LiveViewTour) {
        // A playing window's menu ("查看设备信息", ...), once the window plays.
        QWidget *pane = nullptr;
        for (QWidget *w : host->LiveView()->findChildren<QWidget *>())
            if (w->inherits("CChildWndPlay") && w->isVisible() && (!pane || w->y() < pane->y() || (w->y() == pane->y() && w->x() < pane->x())))
                pane = w;
        QVERIFY(pane);
        QStringList menuCuts;
        bool opened = false;
        for (QElapsedTimer playing; !opened && (!playing.isValid() || playing.elapsed() < 15000);) {
            if (!playing.isValid())
                playing.start();
            opened = textfit::openMenuCuts([pane] { QTest::mousePress(pane, Qt::RightButton, {}, pane->rect().center()); },
                                           &menuCuts, 500);
        }
        QVERIFY2(opened, "the playing window's menu did not open");
        cuts << menuCuts;
    }
    for (const QString &cut : cuts)
        qWarning("cut: %s", qPrintable(cut));
    QVERIFY2(cuts.isEmpty(), qPrintable(QStringLiteral("%1 texts cut, the first: ").arg(cuts.size()) + cuts.value(0)));
    QStringList warnings = textfit::SheetWarnings::seen();
    textfit::SheetWarnings::seen().clear(); // the next page names its own
    const int count = warnings.size();
    warnings.removeDuplicates();
    QVERIFY2(warnings.isEmpty(),
             qPrintable(QStringLiteral("%1 style-sheet warnings:\n").arg(count) + warnings.join('\n')));
}

QTEST_MAIN(TestHostTextFit)
#include "tst_hosttextfit.moc"
