// What the host shows over and under its own windows, under a window manager,
// the host's window embedded in a moved launcher window and started as for a
// pushed alarm (its first page the alarm page), read from the X server:
//   - the playback day chooser's toast lies above the chooser, also once the
//     user clicked the chooser;
//   - when the user then opens the live view, no card that no camera filled
//     shows in the resource panel's card view (over its first cards).

#include "alertdesk.h"
#include "hostwalkactions.h"
#include "hostwindowwalk.h"
#include "recallview.h"
#include "testskip.h"

#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTest>
#include <QTimer>

namespace {

using hostwalk::byClass;
using hostwalk::Embedding;
using hostwalk::managed;
using hostwalk::platformPost;

} // namespace

class TestHostWindowWalkStacks : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void firstCardShowsItsCamera();
    void calendarToastAboveTheCalendar();

private:
    Embedding m_walk;
};

void TestHostWindowWalkStacks::initTestCase()
{
    if (!QX11Info::isPlatformX11())
        TAVLO_SKIP_OR_FAIL("needs an X server (xvfb-run)");
    // As the launcher starts the host for a pushed alarm.
    const QString failed = m_walk.start({QStringLiteral("MsgId=1")});
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

void TestHostWindowWalkStacks::cleanupTestCase()
{
    m_walk.stop();
}

void TestHostWindowWalkStacks::firstCardShowsItsCamera()
{
    MainClient *host = m_walk.host();
    QVERIFY(host->AlarmModule());
    QTRY_VERIFY_WITH_TIMEOUT(host->AlarmModule()->isVisible(), hostwalk::kSettle);
    CLiveWall *live = host->LiveView();
    QVERIFY(live);
    // The user reads the alarm a while: the panel lists its cameras meanwhile,
    // and gets cards ready for them.
    auto listed = [live] {
        int n = 0;
        for (QWidget *w : live->findChildren<QWidget *>())
            if (w->inherits("CDevListCtrl"))
                n += qobject_cast<QListWidget *>(w)->count();
        return n;
    };
    QTRY_VERIFY_WITH_TIMEOUT(listed() > 0, hostwalk::kSettle);
    // Fewer cameras than the cards it keeps ready: those of an organisation
    // with two, listed anew (as a filter of the panel asks) while the alarm
    // page still shows.
    const QJsonObject listing = platformPost(m_walk, "/api/resource/v2/camera/list/page",
                                             {{"orgId", 1001}, {"pageNo", 1}, {"pageSize", 20}, {"status", 1}});
    QJsonArray two = listing["data"].toArray();
    QVERIFY2(two.size() > 2, qPrintable(QJsonDocument(listing).toJson()));
    while (two.size() > 2)
        two.removeLast();
    QJsonObject page = listing;
    page["data"] = two;
    page["page"] = QJsonObject{{"total", 2}, {"page", 1}, {"size", 20}};
    QVERIFY(m_walk.sim().fail(QJsonObject{{"path", "/api/resource/v2/camera/list/page"},
                                          {"body", QString::fromUtf8(QJsonDocument(page).toJson(QJsonDocument::Compact))},
                                          {"times", 0}}));
    auto *filter = live->findChild<QComboBox *>(QStringLiteral("selDevChkBox"));
    QVERIFY(filter);
    filter->setCurrentIndex(1);
    // Its two cards and the row that ends the list.
    QTRY_COMPARE_WITH_TIMEOUT(listed(), 3, hostwalk::kSettle);
    QTest::qWait(1000);
    QVERIFY(!live->isVisible());

    host->OnPlayRealBtnClicked();
    // The panel's card view (the search has one of its own, hidden).
    QListWidget *view = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (QWidget *w : live->findChildren<QWidget *>())
                if (w->inherits("CDevListCtrl") && w->isVisible())
                    view = qobject_cast<QListWidget *>(w);
            return view && view->item(0) && view->itemWidget(view->item(0)) && view->itemWidget(view->item(0))->isVisible();
        }(),
        hostwalk::kSettle);

    QSet<QWidget *> filled;
    for (int i = 0; i < view->count(); ++i)
        if (QWidget *w = view->itemWidget(view->item(i)))
            filled.insert(w);
    QStringList strays;
    for (QWidget *w : view->viewport()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (w->isVisible() && w->inherits("CDevItemWnd") && !filled.contains(w))
            strays << QStringLiteral("at %1,%2").arg(w->x()).arg(w->y());
    QVERIFY2(strays.isEmpty(), qPrintable(QStringLiteral("cards without a camera shown ") + strays.join(", ")));
}

void TestHostWindowWalkStacks::calendarToastAboveTheCalendar()
{
    QWidget *calendar = hostwalk::shownPlaybackCalendar(m_walk.host());
    QVERIFY(calendar);
    // The toast of the first opening: "首次加载可能需要一段时间，请耐心等待".
    QWidget *toast = byClass(calendar, "HintWnd");
    QVERIFY(toast);
    QTRY_VERIFY_WITH_TIMEOUT(toast->isVisible(), 5000);
    // It hides itself after a few seconds: kept while the walk looks.
    for (QTimer *timer : calendar->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly))
        if (timer->isActive() && timer->isSingleShot())
            timer->stop();
    QVERIFY(managed(toast));
    const xcb_window_t t = xcb_window_t(toast->winId());
    const xcb_window_t c = xcb_window_t(calendar->winId());
    // Once the window manager has settled both.
    QTest::qWait(500);
    QVERIFY2(QTest::qWaitFor([&] { return testwm::stackedAbove(t, c); }, 3000),
             qPrintable(windowwalk::stackedAbove(toast, calendar)));
    // The user clicks the main window, then the chooser, which the window
    // manager raises as it activates it: the toast comes up again above it.
    m_walk.launcher()->activateWindow();
    m_walk.launcher()->raise();
    QTRY_VERIFY_WITH_TIMEOUT(!calendar->isActiveWindow(), 5000);
    calendar->activateWindow();
    calendar->raise();
    QTRY_VERIFY_WITH_TIMEOUT(calendar->isActiveWindow(), 5000);
    QTest::qWait(500);
    QVERIFY2(testwm::stackedAbove(t, c), qPrintable(windowwalk::stackedAbove(toast, calendar)));
    toast->hide();
    hostwalk::closeInTurn({{calendar, "closeBut"}});
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TestHostWindowWalkStacks test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_hostwindowwalk_stacks.moc"
