// The playback page's tool bar over a recording playing back, the hint over
// the playback calendar and the question box of the organisation tree's
// library (the tour chooser's, before a plan is deleted), under a window
// manager with the host's window embedded in a moved launcher window: each
// opens where its owner places it, read from the X server, and stays above
// the launcher's window once that is clicked. Every class of kOwnClasses
// needs a row here or a reason in notWalked() (the rest of the host's
// windows are walked by tst_hostwindowwalk and its siblings).

#include "hostwalkactions.h"
#include "hostwindowwalk.h"
#include "livewall.h"
#include "recallview.h"
#include "testskip.h"

#include <QAbstractButton>
#include <QCursor>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <functional>
#include <map>
#include <vector>

namespace {

using hostwalk::byClass;
using hostwalk::button;
using hostwalk::clickChild;
using hostwalk::closeInTurn;
using hostwalk::managed;
using hostwalk::shownChooser;
using hostwalk::shownPlaybackCalendar;
using hostwalk::Shown;
using hostwalk::shownWindow;

const char kToolBar[] = "client/MainClient/playback/player/transparentwnd.cpp:CTransParentWnd";
const char kHint[] = "public/include/orgtree/hintwnd.cpp:HintWnd";
const char kQuestion[] = "public/include/orgtree/msgbox.cpp:CMsgBox";

// The classes this walk answers for.
const QStringList kOwnClasses = {kToolBar, kHint, kQuestion};

// Once the window manager has taken the shown window on and the host has
// named its owner there: the window manager first stacks a window as Qt
// names its owner (the host's embedded window, unknown to it) and restacks
// it a moment later, when the host names the launcher's window or one of its
// transients. A user's next click comes after that; a window that never
// rises above the launcher's is left for the walk to find.
bool settled(const QWidget *window, const QWidget *launcher)
{
    if (!managed(window))
        return false;
    (void)QTest::qWaitFor([window, launcher] { return windowwalk::stackedAbove(window, launcher).isEmpty(); }, 3000);
    return true;
}

// A pane of the playback page that plays a recording, with its tool bar;
// null when none plays.
QWidget *playingToolBar(CRecallView *playback)
{
    QWidget *bar = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (QWidget *pane : playback->findChildren<QWidget *>()) {
                if (qstrcmp(pane->metaObject()->className(), "CChildWndPlay") != 0 || !pane->isVisible())
                    continue;
                QWidget *found = byClass(pane, "CTransParentWnd");
                if (found && found->isVisible())
                    bar = found;
            }
            return bar != nullptr;
        },
        30000);
    return bar;
}

using Show = std::function<Shown(hostwalk::Embedding &walk)>;

const std::map<QString, Show> &rows()
{
    static const std::map<QString, Show> table = {
        // The hint of the playback page's first day chooser, that the first
        // load may take a while: centred on the chooser.
        {kHint,
         [](hostwalk::Embedding &walk) {
             QWidget *calendar = shownPlaybackCalendar(walk.host());
             QWidget *hint = calendar ? byClass(calendar, "HintWnd") : nullptr;
             if (!hint || !QTest::qWaitFor([hint] { return hint->isVisible(); }, 5000))
                 return Shown();
             // It hides itself after a few seconds: kept until the walk is
             // done with it.
             for (QTimer *timer : calendar->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly))
                 if (timer->isActive() && timer->isSingleShot())
                     timer->stop();
             if (!settled(hint, walk.launcher()))
                 return Shown();
             const QPoint at((calendar->width() - hint->width()) / 2, (calendar->height() - hint->height()) / 2);
             return Shown{hint, QRect(windowwalk::screenPos(calendar, at), hint->size()), false,
                          [hint, calendar] {
                              hint->hide();
                              closeInTurn({{calendar, "closeBut"}});
                          }};
         }},
        // The tool bar of a pane playing a recording, as the mouse over the
        // pane shows it: over the pane's video area, as large.
        {kToolBar,
         [](hostwalk::Embedding &walk) {
             MainClient *host = walk.host();
             QWidget *calendar = shownPlaybackCalendar(host);
             if (!clickChild(calendar, "confirmPshBut")) {
                 qWarning("the day chooser's confirm button could not be clicked");
                 return Shown();
             }
             CRecallView *playback = host->PlaybackModule();
             // The day chooser stays over the panes once the recording
             // plays, and no bar shows under it: the user closes it.
             (void)QTest::qWaitFor(
                 [playback] {
                     for (QWidget *pane : playback->findChildren<QWidget *>())
                         if (qstrcmp(pane->metaObject()->className(), "CChildWndPlay") == 0
                             && byClass(pane, "CTransParentWnd"))
                             return true;
                     return false;
                 },
                 30000);
             closeInTurn({{calendar, "closeBut"}});
             // Its first-load hint goes by itself a moment later.
             (void)QTest::qWaitFor([] { return !shownWindow("HintWnd"); }, 10000);
             QWidget *bar = playingToolBar(playback);
             if (!bar) {
                 qWarning("no pane plays with its tool bar shown");
                 return Shown();
             }
             // The pointer comes onto the middle of the pane (clear of the
             // bar's controls) once the reduced bar is up, out of the window
             // manager's hands.
             if (!QTest::qWaitFor([bar] { return hostwalk::viewable(bar->winId()); }, hostwalk::kSettle)
                 || !testwm::overrideRedirect(xcb_window_t(bar->winId()))) {
                 qWarning("the reduced bar is not on the screen out of the window manager's hands");
                 return Shown();
             }
             QWidget *pane = bar->parentWidget();
             const QWidget *controls = bar->findChild<QWidget *>(QStringLiteral("app_widget"));
             const QPoint middle = windowwalk::screenPos(pane, pane->rect().center());
             QCursor::setPos(middle);
             if (!QTest::qWaitFor([middle] { return QCursor::pos() == middle; }, hostwalk::kSettle)) {
                 qWarning("the pointer did not come onto the pane");
                 return Shown();
             }
             // The pane makes its reduced bar whole where it stands, on the
             // screen, before a user's next click.
             QString state;
             if (!QTest::qWaitFor(
                     [bar, controls, &state] {
                         const bool mapped = hostwalk::viewable(bar->winId());
                         state = QStringLiteral("shown %1, whole %2, on the screen %3")
                                     .arg(bar->isVisible())
                                     .arg(controls->isVisible())
                                     .arg(mapped);
                         return bar->isVisible() && controls->isVisible() && mapped;
                     },
                     hostwalk::kSettle)) {
                 qWarning("the bar did not come up whole under the pointer: %s", qPrintable(state));
                 return Shown();
             }
             const QWidget *border = pane->findChild<QWidget *>(QStringLiteral("borderWgt"));
             const QWidget *video = pane->findChild<QWidget *>(QStringLiteral("widget"));
             return Shown{bar, QRect(windowwalk::screenPos(pane, QPoint(border->x(), 0)), video->size()), false,
                          [bar] { closeInTurn({{bar, "closebtn"}}); }};
         }},
        // The question before a custom tour plan is deleted from its menu:
        // centred over the tour chooser.
        {kQuestion,
         [](hostwalk::Embedding &walk) {
             QWidget *chooser = shownChooser(walk.host());
             QWidget *plan = chooser ? chooser->findChild<QWidget *>(QStringLiteral("custFirWgt")) : nullptr;
             if (!clickChild(plan, "defCustMorePshBut"))
                 return Shown();
             QWidget *menu = shownWindow("PopMenu");
             if (!managed(menu) || !clickChild(menu, "deltPshBut"))
                 return Shown();
             QWidget *box = shownWindow("CMsgBox");
             if (!settled(box, walk.launcher()))
                 return Shown();
             const QPoint centre = windowwalk::screenPos(chooser, chooser->rect().center());
             return Shown{box, QRect(centre - QPoint(box->width() / 2, box->height() / 2), box->size()), false,
                          [box, chooser] { closeInTurn({{box, "cancelBtn"}, {chooser, "clsPshBtn"}}); }};
         }},
    };
    return table;
}

// Windows this walk does not show yet, with what showing them needs.
const std::map<QString, const char *> &notWalked()
{
    static const std::map<QString, const char *> table = {};
    return table;
}

} // namespace

class TestHostWindowWalkRecall : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyWindowClassHasARow();
    void placedByItsOwnerAboveTheMainWindow_data();
    void placedByItsOwnerAboveTheMainWindow();

private:
    hostwalk::Embedding m_walk;
};

void TestHostWindowWalkRecall::initTestCase()
{
    if (!QX11Info::isPlatformX11())
        TAVLO_SKIP_OR_FAIL("needs an X server (xvfb-run)");
    const QString failed = m_walk.start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

void TestHostWindowWalkRecall::cleanupTestCase()
{
    m_walk.stop();
}

void TestHostWindowWalkRecall::everyWindowClassHasARow()
{
    QStringList found;
    for (const QString &cls : windowwalk::windowClasses({"client/MainClient", "public/include"}))
        if (kOwnClasses.contains(cls))
            found << cls;
    QVERIFY(!found.isEmpty());
    const QString gaps = windowwalk::tableGaps(found, rows(), notWalked());
    QVERIFY2(gaps.isEmpty(), qPrintable(gaps));
}

void TestHostWindowWalkRecall::placedByItsOwnerAboveTheMainWindow_data()
{
    QTest::addColumn<QString>("cls");
    // The hint shows at the playback page's first day chooser only: its row
    // comes before the tool bar's, which opens the chooser too.
    std::vector<QString> order;
    if (rows().count(kHint))
        order.push_back(kHint);
    for (const auto &row : rows())
        if (row.first != kHint)
            order.push_back(row.first);
    for (const QString &cls : order)
        QTest::newRow(qPrintable(cls.section(':', 1))) << cls;
}

void TestHostWindowWalkRecall::placedByItsOwnerAboveTheMainWindow()
{
    QFETCH(QString, cls);
    const QString why = m_walk.verdict(rows().at(cls)(m_walk));
    QVERIFY2(why.isEmpty(), qPrintable(why));
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TestHostWindowWalkRecall test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_hostwindowwalk_recall.moc"
