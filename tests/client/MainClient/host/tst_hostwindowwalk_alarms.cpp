// The windows of the host's alarm and LAN pages and the host's own question
// under a window manager, the host's window embedded in a moved launcher
// window: each opens where its owner places it, read from the X server, and
// shows above the launcher's window; one that lives inside its page lies
// where its page lays it. Every window class of those sources needs a row
// here (the rest of the host's are walked by tst_hostwindowwalk).

#include "alarmmsgwnd.h"
#include "alertdesk.h"
#include "compositingmanager.h"
#include "cussliderwnd.h"
#include "devitemwnd.h"
#include "hostwindowwalk.h"
#include "listctrl.h"
#include "loadwin.h"
#include "localdevmanager.h"
#include "testpaths.h"
#include "testskip.h"
#include "winmsg.h"

#include <QAbstractButton>
#include <QCursor>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTimer>

#include <functional>
#include <map>

namespace {

using hostwalk::Embedding;
using hostwalk::Shown;
using hostwalk::shownWindow;

// The sources of this walk's classes.
const QStringList kOwnSources = {"client/MainClient/alarms/", "client/MainClient/landevices/",
                                 "client/MainClient/host/msgbox.cpp"};

// The rectangle of that size centred on the widget, on the screen.
QRect centredOn(const QWidget *owner, const QSize &size)
{
    return QRect(windowwalk::screenPos(owner, QPoint((owner->width() - size.width()) / 2,
                                                     (owner->height() - size.height()) / 2)),
                 size);
}

// The alarm page shown with its first page of alarms; null when it never
// came.
AlertDesk *alarmPage(MainClient *host)
{
    host->OnMessageBtnClicked();
    AlertDesk *desk = host->AlarmModule();
    if (!desk)
        return nullptr;
    const bool listed = QTest::qWaitFor(
        [desk] {
            return desk->ListCtrl()->isVisible() && !desk->IsBuildingCards() && !desk->ListCtrl()->IsBusy()
                && desk->ListCtrl()->count() > 0;
        },
        15000);
    return listed ? desk : nullptr;
}

// An alarm of the list without encryption pressed, as the user opens it.
bool openPlainAlarm(AlertDesk *desk)
{
    CListCtrl *list = desk->ListCtrl();
    for (int row = 0; row < list->count(); ++row) {
        if (list->GetItemWnds().at(row)->AlarmInfo().isEncrypt != "0")
            continue;
        list->PressRow(row);
        return desk->SelectedMsg().isEncrypt == "0";
    }
    return false;
}

// An alarm's clip played from the play button over its picture: the first
// alarm without encryption whose camera recorded around it.
bool playClip(AlertDesk *desk)
{
    CListCtrl *list = desk->ListCtrl();
    QWidget *play = desk->findChild<QWidget *>(QStringLiteral("butLblWgt"));
    const QLabel *said = desk->findChild<QLabel *>(QStringLiteral("recordNothingLab"));
    for (int row = 0; row < list->count(); ++row) {
        if (list->GetItemWnds().at(row)->AlarmInfo().isEncrypt != "0")
            continue;
        list->PressRow(row);
        QMetaObject::invokeMethod(play, "sigButClked");
        (void)QTest::qWaitFor([desk, said] { return desk->IsClipPlaying() || said->isVisible(); }, 15000);
        if (desk->IsClipPlaying() && QTest::qWaitFor([desk] { return desk->SliderWnd()->isVisible(); }))
            return true;
        qInfo() << "alarm" << row << "has no clip:" << said->text();
    }
    return false;
}

QAbstractButton *button(const QObject *under, const char *name)
{
    return under->findChild<QAbstractButton *>(QString::fromLatin1(name));
}

// The alarm filter, opened from its button under the list's header.
QWidget *openFilter(AlertDesk *desk)
{
    button(desk, "CutForm_Btn")->click();
    return shownWindow("ScreenWin");
}

// The password of a device of the simulated LAN, as its owner knows it.
QString lanPassword(const std::string &serial)
{
    QFile file(tavloSourceDir() + QStringLiteral("/tools/cloudsim/data/lan.json"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    for (const QJsonValue device : QJsonDocument::fromJson(file.readAll())["lan"].toArray())
        if (device["serial"].toString() == QString::fromStdString(serial))
            return device["password"].toString();
    return QString();
}

// A card of the LAN page whose device answers on the LAN: its network
// button can be pressed; null when none came.
CDevItemWnd *cardOnLan(CLocalDevManager *lan)
{
    CDevItemWnd *found = nullptr;
    (void)QTest::qWaitFor(
        [lan, &found] {
            for (CDevItemWnd *card : lan->findChildren<CDevItemWnd *>()) {
                QAbstractButton *net = button(card, "netConfigBtn");
                if (card->isVisible() && net && net->isVisible() && net->isEnabled()
                    && !found && !lanPassword(card->GetDevItemInfo().deviceSerial).isEmpty())
                    found = card;
            }
            return found != nullptr;
        },
        20000);
    return found;
}

using Walk = std::function<QString(Embedding &walk)>;

const std::map<QString, Walk> &rows()
{
    static const std::map<QString, Walk> table = {
        // The bar of an alarm's clip playing, along the clip's bottom edge:
        // a strip inside the page; with a compositing manager, a window of
        // its own above the launcher's.
        {"client/MainClient/alarms/module/cussliderwnd.cpp:CusSliderWnd",
         [](Embedding &walk) {
             AlertDesk *desk = alarmPage(walk.host());
             if (!desk)
                 return QStringLiteral("no alarms listed");
             QWidget *bar = desk->SliderWnd();
             if (!playClip(desk))
                 return QStringLiteral("no clip played");
             const QWidget *clip = desk->findChild<QWidget *>(QStringLiteral("recordArea"));
             const QRect at(windowwalk::screenPos(clip, QPoint(0, clip->height() - bar->height())),
                            QSize(clip->width(), bar->height()));
             const QString strip = walk.verdict(Shown{bar, at, true});
             if (!strip.isEmpty())
                 return strip;
             testcm::Compositor compositor;
             const QString failed = compositor.start();
             if (!failed.isEmpty())
                 return failed;
             if (!QTest::qWaitFor([bar] { return bar->isWindow() && bar->isVisible(); }, hostwalk::kSettle))
                 return QStringLiteral("with a compositing manager: no window of its own shown");
             // The launcher's window moves and back: the bar goes with the clip each time.
             QWidget *launcher = walk.launcher();
             const QPoint was = launcher->pos();
             for (const QPoint &by : {QPoint(40, 30), QPoint(0, 0)}) {
                 launcher->move(was + by);
                 if (!QTest::qWaitFor([bar, at, by] { return testwm::onScreen(bar) == at.translated(by); }, hostwalk::kSettle))
                     return QStringLiteral("with a compositing manager: at %1,%2 after the launcher's move by %3,%4")
                         .arg(testwm::onScreen(bar).x()).arg(testwm::onScreen(bar).y()).arg(by.x()).arg(by.y());
             }
             const QString floating = walk.verdict(Shown{bar, at, false, [&walk, desk] {
                                                             // Another page, as the user leaves the clip.
                                                             walk.host()->OnSystemBtnClicked();
                                                             (void)QTest::qWaitFor([desk] { return !desk->IsClipPlaying(); });
                                                         }});
             return floating.isEmpty() ? floating : QStringLiteral("with a compositing manager: ") + floating;
         }},
        // A card of the list, laid in its row.
        {"client/MainClient/alarms/views/alarmmsgwnd.cpp:CAlarmMsgWnd",
         [](Embedding &walk) {
             AlertDesk *desk = alarmPage(walk.host());
             if (!desk)
                 return QStringLiteral("no alarms listed");
             CListCtrl *list = desk->ListCtrl();
             QWidget *card = list->itemWidget(list->item(0));
             const QRect row = list->visualItemRect(list->item(0));
             return walk.verdict(Shown{card, QRect(windowwalk::screenPos(list->viewport(), row.topLeft()), row.size()),
                                       true});
         }},
        // The question of a delete with no alarm chosen, centred on the page.
        {"client/MainClient/alarms/views/alarmmsgbox.cpp:CMsgBox",
         [](Embedding &walk) {
             AlertDesk *desk = alarmPage(walk.host());
             if (!desk)
                 return QStringLiteral("no alarms listed");
             button(desk, "CutForm_deleteOkBtn")->click();
             QWidget *box = shownWindow("alertdesk::CMsgBox");
             if (!box)
                 return QStringLiteral("no question shown");
             return walk.verdict(Shown{box, centredOn(desk, box->size()), false,
                                       [box] { button(box, "closebtn")->click(); }});
         }},
        // An alarm's picture opened large: it covers the host's window.
        {"client/MainClient/alarms/views/bigpicwgt.cpp:BigPicWgt",
         [](Embedding &walk) {
             AlertDesk *desk = alarmPage(walk.host());
             if (!desk || !openPlainAlarm(desk))
                 return QStringLiteral("no alarm without encryption to open");
             button(desk, "bigPicBut")->click();
             QWidget *picture = shownWindow("BigPicWgt");
             if (!picture)
                 return QStringLiteral("no big picture shown");
             MainClient *host = walk.host();
             return walk.verdict(Shown{picture, QRect(windowwalk::screenPos(host), host->size()), false,
                                       [picture] { button(picture, "clsBtn")->click(); }});
         }},
        // The alarm filter, at the page's left under the list's header.
        {"client/MainClient/alarms/views/screenwin.cpp:ScreenWin",
         [](Embedding &walk) {
             AlertDesk *desk = alarmPage(walk.host());
             if (!desk)
                 return QStringLiteral("no alarms listed");
             QWidget *filter = openFilter(desk);
             if (!filter)
                 return QStringLiteral("no filter shown");
             const QWidget *header = desk->findChild<QWidget *>(QStringLiteral("CutForm_Top"));
             return walk.verdict(Shown{filter, QRect(windowwalk::screenPos(desk, QPoint(0, header->height())), QSize()),
                                       false, [filter] { button(filter, "CancelBtn")->click(); }});
         }},
        // The filter's day chooser, beside and above the mouse pointer that
        // pressed its button.
        {"client/MainClient/alarms/views/cuscalendarwnd.cpp:CusCalendarWnd",
         [](Embedding &walk) {
             AlertDesk *desk = alarmPage(walk.host());
             QWidget *filter = desk ? openFilter(desk) : nullptr;
             if (!filter || !QTest::qWaitForWindowExposed(filter))
                 return QStringLiteral("no filter shown");
             QAbstractButton *from = button(filter, "fromCalBtn");
             QCursor::setPos(windowwalk::screenPos(from, from->rect().center()));
             (void)QTest::qWaitFor([from] { return from->underMouse(); }, 2000);
             const QPoint pointer = QCursor::pos();
             from->click();
             QWidget *calendar = shownWindow("CusCalendarWnd");
             if (!calendar)
                 return QStringLiteral("no day chooser shown");
             const QString why = walk.verdict(Shown{calendar, QRect(pointer + QPoint(10, -45), QSize())});
             button(filter, "CancelBtn")->click();
             return why;
         }},
        // The host's close question, centred on the host's window; modal,
        // looked at while it waits for its answer.
        {"client/MainClient/host/msgbox.cpp:CMsgBox",
         [](Embedding &walk) {
             MainClient *host = walk.host();
             QString why = QStringLiteral("no question shown");
             QTimer::singleShot(0, host, [&walk, host, &why] {
                 QWidget *box = nullptr;
                 (void)QTest::qWaitFor([&box] { return (box = shownWindow("CMsgBox")) != nullptr; }, 5000);
                 if (box)
                     why = walk.verdict(Shown{box, centredOn(host, box->size()), false,
                                              [box] { button(box, "cancelbtn")->click(); }});
             });
             host->OnCloseBtnClicked();
             return why;
         }},
        // The LAN page's loading window, laid in the middle of the page.
        {"client/MainClient/landevices/loadwin.cpp:LoadWin",
         [](Embedding &walk) {
             MainClient *host = walk.host();
             host->OnDevSetupBtnClicked();
             CLocalDevManager *lan = host->LanModule();
             if (!lan || !QTest::qWaitFor([lan] { return lan->isVisible(); }))
                 return QStringLiteral("no LAN page");
             // As the host hears that a device's configuration is loading.
             SendMessage(HWND(host->winId()), WM_LAN_LOADING_STATE, 1, 0);
             QWidget *loading = lan->GetLoadWin();
             return walk.verdict(Shown{loading, centredOn(lan, loading->size()), true, [host] {
                                           SendMessage(HWND(host->winId()), WM_LAN_LOADING_STATE, 0, 0);
                                       }});
         }},
        // The network dialog of a device on the LAN, centred on the card's
        // grid; modal, looked at while it runs, after the device's password
        // when the card asks for it.
        {"client/MainClient/landevices/netconfigwnd.cpp:CNetConfigWnd",
         [](Embedding &walk) {
             MainClient *host = walk.host();
             host->OnDevSetupBtnClicked();
             CLocalDevManager *lan = host->LanModule();
             CDevItemWnd *card = lan ? cardOnLan(lan) : nullptr;
             if (!card)
                 return QStringLiteral("no device on the LAN");
             const QString password = lanPassword(card->GetDevItemInfo().deviceSerial);
             QString why = QStringLiteral("no network dialog shown");
             int asked = 0;
             QTimer answer;
             QObject::connect(&answer, &QTimer::timeout, [&] {
                 QWidget *modal = QApplication::activeModalWidget();
                 if (modal && modal->inherits("CPasswdInputWnd") && modal->isVisible()) {
                     // Once; asked again, the password was refused: no dialog follows.
                     if (asked++) {
                         why = QStringLiteral("the device refused its password");
                         button(modal, "cancelBtn")->click();
                         return;
                     }
                     auto *edit = modal->findChild<QLineEdit *>(QStringLiteral("codeEdit"));
                     edit->clear();
                     QTest::keyClicks(edit, password);
                     button(modal, "okBtn")->click();
                 } else if (modal && modal->inherits("CNetConfigWnd") && modal->isVisible()) {
                     answer.stop();
                     const QWidget *grid = modal->parentWidget();
                     const QPoint at(grid->width() / 2 - modal->width() / 2, grid->height() / 2 - modal->height() / 2);
                     why = walk.verdict(Shown{modal, QRect(windowwalk::screenPos(grid, at), modal->size()), false,
                                              [modal] { button(modal, "cancelBtn")->click(); }});
                 }
             });
             answer.start(50);
             QTimer::singleShot(20000, &answer, &QTimer::stop);
             button(card, "netConfigBtn")->click();
             answer.stop();
             return why;
         }},
    };
    return table;
}

// Windows this walk does not show yet, with what showing them needs.
const std::map<QString, const char *> &notWalked()
{
    static const std::map<QString, const char *> table = {
    };
    return table;
}

} // namespace

class TestHostWindowWalkAlarms : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyWindowClassHasARow();
    void placedByItsOwnerAboveTheMainWindow_data();
    void placedByItsOwnerAboveTheMainWindow();

private:
    Embedding m_walk;
};

void TestHostWindowWalkAlarms::initTestCase()
{
    if (!QX11Info::isPlatformX11())
        TAVLO_SKIP_OR_FAIL("needs an X server (xvfb-run)");
    const QString failed = m_walk.start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    // Unread alarms, which the alarm page lists.
    QCOMPARE(m_walk.sim().post("/__admin/alarms", R"({"unread":75})").status, 200);
    // The simulated LAN, searched once the LAN page first shows.
    const QString targets = m_walk.sim().get("/__admin/lan").json()["data"].toObject()["targets"].toString();
    QVERIFY(!targets.isEmpty());
    qputenv("NDQP_TARGETS", targets.toLatin1());
    qputenv("NDQP_INTERVAL_MS", "400");
    qputenv("ZQNET_CLOUD_ACCESS", m_walk.sim().httpUrl().toString().toLatin1());
}

void TestHostWindowWalkAlarms::cleanupTestCase()
{
    m_walk.stop();
}

void TestHostWindowWalkAlarms::everyWindowClassHasARow()
{
    QStringList found;
    for (const QString &cls : windowwalk::windowClasses({"client/MainClient"}))
        for (const QString &source : kOwnSources)
            if (cls.startsWith(source))
                found << cls;
    QVERIFY(!found.isEmpty());
    const QString gaps = windowwalk::tableGaps(found, rows(), notWalked());
    QVERIFY2(gaps.isEmpty(), qPrintable(gaps));
}

void TestHostWindowWalkAlarms::placedByItsOwnerAboveTheMainWindow_data()
{
    QTest::addColumn<QString>("cls");
    for (const auto &row : rows())
        QTest::newRow(qPrintable(row.first.section('/', 2))) << row.first;
}

void TestHostWindowWalkAlarms::placedByItsOwnerAboveTheMainWindow()
{
    QFETCH(QString, cls);
    const QString why = rows().at(cls)(m_walk);
    QVERIFY2(why.isEmpty(), qPrintable(why));
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TestHostWindowWalkAlarms test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_hostwindowwalk_alarms.moc"
