// The alarm clip in the module against the simulator, drawn by the SDK into
// the clip area's X11 window: a pressed alarm plays with its bar, seeks and
// pauses; the frame watchdog's ticks; error texts and the retry button; the
// module's hide stops the clip.

#include "alarmmsgwnd.h"
#include "testpaths.h"
#include "alertdesk.h"
#include "cloudsimprocess.h"
#include "compositingmanager.h"
#include "guithreadhold.h"
#include "cusslider.h"
#include "cussliderwnd.h"
#include "endingtestmain.h"
#include "listctrl.h"
#include "playthread.h"
#include "ui_cussliderframe.h"
#include "windowmanager.h"
#include "vistreatokenlease.h"
#include "winmsg.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QSet>
#include <QLabel>
#include <QListWidget>
#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

namespace {

// The longest time the GUI thread went without running its timers, less the
// time it waited for a CPU meanwhile (the kernel's run-queue wait of the
// thread): what the program held it for, not what a loaded machine did.
class HoldWatch
{
public:
    HoldWatch()
    {
        m_clock.start();
        m_last = now();
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_timer.start();
    }
    qint64 longest() const { return m_longest; }
    qint64 longestWithCpuWaits() const { return m_longestWall; }

private:
    struct Stamp
    {
        qint64 wallNs = 0;
        qint64 cpuWaitNs = 0;
    };
    Stamp now() const
    {
        Stamp stamp;
        stamp.wallNs = m_clock.nsecsElapsed();
        QFile stat(QStringLiteral("/proc/thread-self/schedstat")); // on-CPU ns, run-queue wait ns, slices
        if (stat.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> fields = stat.readAll().split(' ');
            if (fields.size() >= 2)
                stamp.cpuWaitNs = fields.at(1).toLongLong();
        }
        return stamp;
    }
    void tick()
    {
        const Stamp stamp = now();
        const qint64 wallMs = (stamp.wallNs - m_last.wallNs) / 1000000;
        m_longestWall = qMax(m_longestWall, wallMs);
        m_longest = qMax(m_longest, wallMs - (stamp.cpuWaitNs - m_last.cpuWaitNs) / 1000000);
        m_last = stamp;
    }

    QElapsedTimer m_clock;
    QTimer m_timer;
    Stamp m_last;
    qint64 m_longest = 0;
    qint64 m_longestWall = 0;
};

} // namespace

class TestAlarmClipPlay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void playSeekPauseAndHide();
    void watchdogTicks();
    void errorTexts_data();
    void errorTexts();
    void noRecordingTextStays();
    void streamFailureThenRetry();
    void refusedStart_data();
    void refusedStart();
    void stopWithoutWaiting_data();
    void stopWithoutWaiting();
    void bigPictureCoversTheBar();
    void tabLeaveHidesTheBar();
    void barFollowsTheClip_data();
    void barFollowsTheClip();
    void openWaitsOffTheGuiThread();
    void closedWhileTheSearchTrickles();

private:
    AlertDesk* Make();
    // Presses rows until an unencrypted alarm's clip of at least
    // kMinClipSecs shows its first frame.
    bool PlayOne();
    static constexpr int kMinClipSecs = 30;
    // The row PlayOne played (-1 none).
    int m_played = -1;
    // Presses another unencrypted row, then the row: its detail with the play button.
    void Reselect(int row);
    bool CameraKnobs(const QJsonObject& knobs); // on the selected message's camera
    void Play() { QMetaObject::invokeMethod(child<QWidget>("butLblWgt"), "sigButClked"); }
    QString ClipState()
    {
        return QStringLiteral("text \"%1\" started %2 playing %3 row %4")
            .arg(child<QLabel>("recordNothingLab")->isHidden() ? QString() : child<QLabel>("recordNothingLab")->text())
            .arg(m_desk->PlayThread()->IsPlayStarted())
            .arg(m_desk->PlayThread()->IsRecordPlaying())
            .arg(m_played);
    }
    template<typename T>
    T* child(const char* name) { return m_desk->findChild<T*>(QString::fromLatin1(name)); }

    CloudSimProcess m_sim;
    std::unique_ptr<QWidget> m_host;
    std::unique_ptr<AlertDesk> m_desk;
};

void TestAlarmClipPlay::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
    // The session's tokens, issued by the simulator as a sign-in would.
    QVERIFY(!m_sim.issueTokens({{"token", "tk-1"}, {"refreshToken", "rt-1"}, {"accessToken", "at-1"},
                                {"trustAccessToken", "tat-1"}}).isEmpty());
    // The messages' codes under the key the module is given.
    QVERIFY(m_sim.post("/__admin/alarmpics", R"({"aesKey":"0123456789abcdef"})").status == 200);
    qputenv("VISTREA_SERVER", m_sim.httpUrl().toString().toUtf8());
    m_host.reset(new QWidget);
    m_host->resize(1400, 800);
    QVERIFY(WinMsg_RegisterWindow(HWND(m_host->winId())));
    QVERIFY(m_sim.post("/__admin/session",
                       R"({"menus":[{"id":9,"name":"9","permission":1}]})").status == 200);
}

void TestAlarmClipPlay::init()
{
    // No failure or camera fault of an earlier test stays, and the messages
    // that earlier tests read are unread again (the list shows unread ones).
    QVERIFY(m_sim.reset());
    QVERIFY(m_sim.post("/__admin/camera/reset", "{}").status == 200);
    QVERIFY(m_sim.post("/__admin/alarms", R"({"unread":75})").status == 200);
}

void TestAlarmClipPlay::cleanupTestCase()
{
    m_desk.reset();
    WinMsg_UnregisterWindow(HWND(m_host->winId()));
    m_host.reset();
    QVERIFY(m_sim.stop());
}

AlertDesk* TestAlarmClipPlay::Make()
{
    QString url = m_sim.httpUrl().toString();
    if (url.endsWith('/'))
        url.chop(1);
    const QString cmd = QStringLiteral("Token:tk-1;RefreshToken:rt-1;ServerUrl:%1;Appkey:ak;AccessToken:at-1;TrustAccessToken:tat-1;"
                                       "AesKey:0123456789abcdef;CfgPath:/nonexistent/global_cfg.cfg;NewWnd:0;"
                                       "ParentWnd:%2")
                            .arg(url)
                            .arg(quintptr(m_host->winId()));
    m_desk.reset(new AlertDesk(cmd));
    m_desk->resize(1296, 721);
    m_desk->show();
    auto* middle = child<QTabWidget>("CutForm_Middle");
    auto* loading = child<QWidget>("CutForm_MiddleLoadPage");
    if (!QTest::qWaitFor(
            [&] {
                return middle->currentWidget() != loading && !m_desk->IsBuildingCards()
                    && !m_desk->ListCtrl()->IsBusy();
            },
            // A list that never comes waits this out; a slow machine, a
            // sanitized build beside other work, takes more than 10 s.
            30000))
        return nullptr;
    return m_desk.get();
}

bool TestAlarmClipPlay::PlayOne()
{
    auto* list = m_desk->ListCtrl();
    auto* label = child<QLabel>("recordNothingLab");
    for (int row = 0; row < list->count() && row < 30; ++row) {
        // An encrypted picture that did not open would ask for its code.
        if (list->GetItemWnds().at(row)->AlarmInfo().isEncrypt != "0")
            continue;
        list->PressRow(row);
        if (m_desk->SelectedMsg().isEncrypt != "0")
            continue;
        QMetaObject::invokeMethod(child<QWidget>("butLblWgt"), "sigButClked");
        // The first frame, or a text (no recording around this alarm).
        if (!QTest::qWaitFor([&] { return m_desk->IsClipPlaying() || !label->isHidden(); }, 15000)) {
            qWarning() << "row" << row << "shows neither a clip nor a text after 15 s";
            return false;
        }
        if (m_desk->IsClipPlaying()) {
            // The messages' times follow the clock the simulator started
            // at: a clip window may catch only the last seconds of a
            // recording, too short to seek and pause in.
            const auto timeLine = m_desk->PlayThread()->TimeLine();
            const int length = timeLine.empty() ? 0 : timeLine.rbegin()->second.nSldEnd;
            if (length >= kMinClipSecs) {
                m_played = row;
                return true;
            }
            qInfo() << "row" << row << "clip of" << length << "s only";
            continue;
        }
        qInfo() << "row" << row << "no clip:" << label->text();
    }
    return false;
}

void TestAlarmClipPlay::playSeekPauseAndHide()
{
    QVERIFY(Make());
    QVERIFY(PlayOne());
    CusSliderWnd* bar = m_desk->SliderWnd();
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->Form()->playOrPauseBtn->isChecked(), true);
    QVERIFY(child<QPushButton>("rePlyBut")->isHidden());
    alertdesk::CPlayThread* player = m_desk->PlayThread();
    QVERIFY(!player->TimeLine().empty());
    // The bar's length follows the clip's time line as it is read.
    const auto barState = [&] {
        return QString("length %1, position %2, %3 pieces, playing %4")
            .arg(bar->Form()->videolength_slider->maximum())
            .arg(bar->Form()->videolength_slider->value())
            .arg(player->TimeLine().size())
            .arg(m_desk->IsClipPlaying());
    };
    const int total = player->TimeLine().rbegin()->second.nSldEnd;
    QTRY_VERIFY2_WITH_TIMEOUT(bar->Form()->videolength_slider->maximum() == total, qPrintable(barState()), 5000);
    const int length = bar->Form()->videolength_slider->maximum();
    QVERIFY2(length >= kMinClipSecs && length <= 120, qPrintable(QString::number(length)));
    // The position follows the clip.
    QTRY_VERIFY2_WITH_TIMEOUT(bar->Form()->videolength_slider->value() > 0, qPrintable(barState()), 5000);

    // The picture on the screen (the SDK draws into the native window):
    // tests/shots/alarm_clip.png shows the clip with its bar.
    QWidget* area = child<QWidget>("recdFram");
    const QPoint at = area->mapToGlobal(QPoint(0, 0));
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), area->width(), area->height()).toImage();
    QVERIFY(QDir().mkpath(tavloTestDir() + QStringLiteral("/shots")));
    QVERIFY(shot.save(tavloTestDir() + QStringLiteral("/shots/alarm_clip.png")));
    QSet<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 5)
        for (int x = 0; x < shot.width(); x += 5)
            colours.insert(shot.pixel(x, y));
    QVERIFY2(colours.size() > 8, qPrintable(QString::number(colours.size())));

    // Seek: the play button stays checked and the position comes back after the record start.
    QSignalSpy seeked(player, &alertdesk::CPlayThread::SliderPressOrDrag);
    emit bar->Form()->videolength_slider->SliderPosClickedSignal(length / 2);
    QTRY_COMPARE(seeked.count(), 1); // once the start, made off the GUI thread, succeeded
    QTRY_VERIFY_WITH_TIMEOUT(bar->FollowsPosition(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(bar->Form()->videolength_slider->value() >= length / 2, 5000);
    QVERIFY(m_desk->IsClipPlaying());

    // Pause and resume from the bar.
    bar->Form()->playOrPauseBtn->click();
    QVERIFY(player->IsPaused());
    bar->Form()->playOrPauseBtn->click();
    QVERIFY(!player->IsPaused());

    // The module's hide stops the clip and hides the bar.
    m_desk->ChangeHideModule(0);
    QVERIFY(!m_desk->IsClipPlaying());
    QTRY_VERIFY_WITH_TIMEOUT(!player->IsRecordPlaying(), 5000);
    QVERIFY(!bar->isVisible());
    m_desk.reset();
}

void TestAlarmClipPlay::watchdogTicks()
{
    QVERIFY(Make());
    QVERIFY(PlayOne());
    auto* overlay = child<QWidget>("butLblWgt");
    auto tick = [&](int n) {
        for (int i = 0; i < n; ++i)
            QMetaObject::invokeMethod(m_desk.get(), "OnVideoFrameTimeSlot", Qt::DirectConnection);
    };
    // Ticks counted from a data block: 9 show nothing, the 10th the loading label.
    QMetaObject::invokeMethod(m_desk.get(), "hasVideoFrameSlot", Qt::DirectConnection, Q_ARG(int, 1), Q_ARG(bool, false));
    tick(9);
    QVERIFY(overlay->isHidden());
    tick(1);
    QVERIFY(!overlay->isHidden());
    QVERIFY(!overlay->findChild<QLabel*>("picLbl")->isHidden());
    // The 39th keeps playing; the 40th stops the clip with a retry.
    tick(29);
    QVERIFY(m_desk->IsClipPlaying());
    tick(1);
    QVERIFY(!m_desk->IsClipPlaying());
    QCOMPARE(child<QLabel>("recordNothingLab")->text(), QStringLiteral("网络卡顿码流异常"));
    QVERIFY(!child<QPushButton>("rePlyBut")->isHidden());
    QTRY_VERIFY_WITH_TIMEOUT(!m_desk->PlayThread()->IsRecordPlaying(), 5000);
    m_desk.reset();
}

void TestAlarmClipPlay::errorTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("afterPlay");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("retry");
    QTest::newRow("no recording after a play request") << "该告警消息无录像" << true << "该告警消息无录像" << "重试";
    QTest::newRow("no channel") << "通道不存在" << true << "通道不存在" << "重试";
    QTest::newRow("end") << "回放结束" << true << "回放结束" << "重新播放";
    QTest::newRow("before any play request: the play button") << "回放异常" << false << QString() << QString();
}

void TestAlarmClipPlay::errorTexts()
{
    QFETCH(QString, text);
    QFETCH(bool, afterPlay);
    QFETCH(QString, shown);
    QFETCH(QString, retry);
    QVERIFY(Make());
    auto* list = m_desk->ListCtrl();
    int plain = 0;
    while (plain < list->count() - 1 && list->GetItemWnds().at(plain)->AlarmInfo().isEncrypt != "0")
        ++plain;
    list->PressRow(plain);
    if (afterPlay)
        QMetaObject::invokeMethod(child<QWidget>("butLblWgt"), "sigButClked");
    emit m_desk->PlayThread()->RecordPlayException(text);
    auto* label = child<QLabel>("recordNothingLab");
    auto* retryBut = child<QPushButton>("rePlyBut");
    if (afterPlay) {
        QVERIFY(!label->isHidden());
        QCOMPARE(label->text(), shown);
        QVERIFY(!retryBut->isHidden());
        QCOMPARE(retryBut->text(), retry);
    } else {
        QVERIFY(label->isHidden());
        QVERIFY(retryBut->isHidden());
        QVERIFY(!child<QWidget>("butLblWgt")->findChild<QPushButton*>("but")->isHidden());
    }
    QVERIFY(!m_desk->IsClipPlaying());
    m_desk.reset();
}

void TestAlarmClipPlay::noRecordingTextStays()
{
    // An alarm outside its camera's recordings: the search finds nothing, the
    // text says so and stays; the SDK's report of the player's own stop ends
    // nothing more.
    QVERIFY(Make());
    auto* list = m_desk->ListCtrl();
    auto* label = child<QLabel>("recordNothingLab");
    QSignalSpy texts(m_desk->PlayThread(), &alertdesk::CPlayThread::RecordPlayException);
    const QString none = QStringLiteral("该告警消息无录像");
    int at = -1;
    for (int row = 0; row < list->count() && row < 30 && at < 0; ++row) {
        if (list->GetItemWnds().at(row)->AlarmInfo().isEncrypt != "0")
            continue;
        list->PressRow(row);
        if (m_desk->SelectedMsg().isEncrypt != "0")
            continue;
        const int before = texts.count();
        QMetaObject::invokeMethod(child<QWidget>("butLblWgt"), "sigButClked");
        QVERIFY2(QTest::qWaitFor([&] { return m_desk->IsClipPlaying() || !label->isHidden(); }, 15000),
                 qPrintable(QString("row %1 shows neither a clip nor a text after 15 s").arg(row)));
        for (int i = before; i < texts.count(); ++i)
            if (texts.at(i).at(0).toString() == none)
                at = i;
    }
    QVERIFY2(at >= 0, "no alarm without a recording among the first rows");
    QTest::qWait(1000);
    QCOMPARE(texts.count(), at + 1);
    QVERIFY(!label->isHidden());
    QCOMPARE(label->text(), none);
    QCOMPARE(child<QPushButton>("rePlyBut")->text(), QStringLiteral("重试"));
    m_desk.reset();
}

void TestAlarmClipPlay::Reselect(int row)
{
    auto* list = m_desk->ListCtrl();
    for (int other = 0; other < list->count(); ++other) {
        if (other != row && list->GetItemWnds().at(other)->AlarmInfo().isEncrypt == "0") {
            list->PressRow(other);
            break;
        }
    }
    list->PressRow(row);
}

bool TestAlarmClipPlay::CameraKnobs(const QJsonObject& knobs)
{
    QJsonObject body = knobs;
    body.insert("deviceSerial", QString::fromStdString(m_desk->SelectedMsg().deviceSerial));
    body.insert("channelNo", m_desk->SelectedMsg().channelNo);
    return m_sim.post("/__admin/camera", QJsonDocument(body).toJson()).status == 200;
}

// A stream that fails while it plays ends the clip with its text; the retry
// button plays it again: first frame, bar, and no stall text afterwards.
void TestAlarmClipPlay::streamFailureThenRetry()
{
    QVERIFY(Make());
    QVERIFY(PlayOne());
    Reselect(m_played);
    QVERIFY(CameraKnobs({{"streamErrorCode", 510041}, {"streamErrorAfterRecords", 40}}));
    auto* label = child<QLabel>("recordNothingLab");
    auto* retry = child<QPushButton>("rePlyBut");
    QSignalSpy first(m_desk->PlayThread(), &alertdesk::CPlayThread::RealPlayFirstFrameSignal);
    Play();
    QTRY_COMPARE_WITH_TIMEOUT(label->text(), QStringLiteral("设备无法响应"), 15000);
    QCOMPARE(first.count(), 1);
    QVERIFY(!m_desk->IsClipPlaying());
    QVERIFY(!retry->isHidden());
    QVERIFY(m_sim.post("/__admin/camera/reset", "{}").status == 200);
    retry->click();
    QTRY_VERIFY2_WITH_TIMEOUT(m_desk->IsClipPlaying(), qPrintable(ClipState()), 15000);
    CusSliderWnd* bar = m_desk->SliderWnd();
    QVERIFY(bar->isVisible());
    const int at = bar->Form()->videolength_slider->value();
    QTRY_VERIFY_WITH_TIMEOUT(bar->Form()->videolength_slider->value() >= at + 2, 10000);
    // The first-frame time-out expires: the playing clip is left alone.
    QMetaObject::invokeMethod(m_desk.get(), "OnHasNotFrameTimeOut", Qt::DirectConnection);
    QVERIFY(m_desk->IsClipPlaying());
    QVERIFY(label->isHidden());
    QVERIFY(retry->isHidden());
    m_desk.reset();
}

void TestAlarmClipPlay::refusedStart_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("retry");
    QTest::addColumn<bool>("byRetryButton"); // or by the play request of the overlay
    QTest::newRow("token refused") << "310002" << "回放异常" << "重新播放" << true;
    QTest::newRow("no channel") << "320001" << "通道不存在" << "重试" << false;
    QTest::newRow("device busy") << "525410" << "设备达到最大连接数" << "重新播放" << true;
}

// The service refuses the clip's start: its text shows at once (well within
// the first-frame time-out), and a new request plays once the refusal ends.
void TestAlarmClipPlay::refusedStart()
{
    QFETCH(QString, code);
    QFETCH(QString, text);
    QFETCH(QString, retry);
    QFETCH(bool, byRetryButton);
    QVERIFY(Make());
    QVERIFY(PlayOne());
    Reselect(m_played);
    QVERIFY(m_sim.fail({{"path", "/vistrea/v1/stream/open"}, {"code", code}}));
    auto* label = child<QLabel>("recordNothingLab");
    auto* retryBut = child<QPushButton>("rePlyBut");
    QElapsedTimer clock;
    clock.start();
    Play();
    // A hidden label may still hold the text of an earlier refusal: the text
    // counts once it shows.
    QTRY_VERIFY2_WITH_TIMEOUT(!label->isHidden() && label->text() == text, qPrintable(label->text()), 10000);
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!retryBut->isHidden());
    QCOMPARE(retryBut->text(), retry);
    QVERIFY(!m_desk->IsClipPlaying());
    QVERIFY(!m_desk->PlayThread()->IsPlayStarted());
    QVERIFY(m_sim.reset());
    if (byRetryButton)
        retryBut->click();
    else
        Play();
    QTRY_VERIFY2_WITH_TIMEOUT(m_desk->IsClipPlaying(), qPrintable(ClipState()), 15000);
    QVERIFY(label->isHidden());
    QVERIFY(m_desk->SliderWnd()->isVisible());
    m_desk.reset();
}

void TestAlarmClipPlay::stopWithoutWaiting_data()
{
    QTest::addColumn<bool>("unconfirmed"); // the SDK never reports the stop
    QTest::newRow("stop reported") << false;
    QTest::newRow("stop never reported") << true;
}

// Pressing another message stops the clip without an event loop inside the
// press: nothing queued before the press runs during it; the clip's end report
// (or 3 s without one) ends the stop, and the new page shows no end text.
void TestAlarmClipPlay::stopWithoutWaiting()
{
    QFETCH(bool, unconfirmed);
    QVERIFY(Make());
    QVERIFY(PlayOne());
    if (unconfirmed) {
        Reselect(m_played);
        QVERIFY(CameraKnobs({{"stopUnconfirmed", true}}));
        Play();
        QTRY_VERIFY2_WITH_TIMEOUT(m_desk->IsClipPlaying(), qPrintable(ClipState()), 15000);
    }
    auto* list = m_desk->ListCtrl();
    int other = 0;
    while (other == m_played || list->GetItemWnds().at(other)->AlarmInfo().isEncrypt != "0")
        ++other;
    bool ran = false;
    // Posted to an object of this frame: dropped with it should a check below
    // end the test before it ran.
    QObject frame;
    QMetaObject::invokeMethod(&frame, [&ran] { ran = true; }, Qt::QueuedConnection);
    GuiThreadHold press;
    press.start();
    list->PressRow(other);
    const qint64 pressMs = press.elapsedMs();
    QVERIFY(!ran);
    QVERIFY(!m_desk->IsClipPlaying());
    QVERIFY(m_desk->IsClipStopping());
    QTRY_VERIFY_WITH_TIMEOUT(!m_desk->IsClipStopping(), 5000);
    if (!unconfirmed)
        QVERIFY(!m_desk->PlayThread()->IsRecordPlaying());
    QVERIFY(child<QLabel>("recordNothingLab")->isHidden());
    QVERIFY(child<QPushButton>("rePlyBut")->isHidden());
    QVERIFY(!child<QWidget>("butLblWgt")->findChild<QPushButton*>("but")->isHidden());
    // The same press with no clip to stop, on this machine now: a press that
    // waited for the unreported stop would take its 3 s on top, whatever the
    // page itself costs.
    list->PressRow(m_played);
    press.start();
    list->PressRow(other);
    const qint64 plainMs = press.elapsedMs();
    qInfo("press with a clip to stop %lld ms, without %lld ms", pressMs, plainMs);
    QVERIFY2(pressMs - plainMs < 2500, qPrintable(QStringLiteral("%1 ms, %2 ms without a clip").arg(pressMs).arg(plainMs)));
    m_desk.reset();
}

// The big picture opened from a playing clip covers the clip's bar; the bar
// comes back when it closes.
void TestAlarmClipPlay::bigPictureCoversTheBar()
{
    QVERIFY(Make());
    QVERIFY(PlayOne());
    CusSliderWnd* bar = m_desk->SliderWnd();
    QVERIFY(bar->isVisible());
    auto* bigBtn = child<QPushButton>("bigPicBut");
    QTRY_VERIFY_WITH_TIMEOUT(bigBtn->isEnabled(), 10000);
    bigBtn->click();
    auto* big = m_desk->findChild<QWidget*>("BigPicWgt");
    QVERIFY(big && big->isVisible());
    QVERIFY(!bar->isVisible());
    // A seek's restart while it is open leaves the bar hidden too.
    QMetaObject::invokeMethod(m_desk.get(), "UpdateCusSlider", Qt::DirectConnection);
    QVERIFY(!bar->isVisible());
    // Minimised and restored with the big picture open: neither shows the bar.
    m_desk->SetModuleMiniFunc(true);
    QVERIFY(!big->isVisible());
    QVERIFY(!bar->isVisible());
    m_desk->SetModuleMiniFunc(false);
    QVERIFY(big->isVisible());
    QVERIFY(!bar->isVisible());
    big->findChild<QPushButton*>("clsBtn")->click();
    QVERIFY(!big->isVisible());
    QVERIFY(bar->isVisible());
    QVERIFY(m_desk->IsClipPlaying());
    m_desk.reset();
}

// The host's tab is left while a clip plays: the clip goes on, its bar (a
// window of its own) hides with the module and comes back with it.
void TestAlarmClipPlay::tabLeaveHidesTheBar()
{
    QVERIFY(Make());
    QVERIFY(PlayOne());
    CusSliderWnd* bar = m_desk->SliderWnd();
    QVERIFY(bar->isVisible());
    m_desk->ChangeHideModule(1);
    m_desk->hide();
    QVERIFY(!bar->isVisible());
    QVERIFY(m_desk->IsClipPlaying());
    // A seek's restart or the launcher's restore meanwhile leaves it hidden.
    QMetaObject::invokeMethod(m_desk.get(), "UpdateCusSlider", Qt::DirectConnection);
    m_desk->SetModuleMiniFunc(true);
    m_desk->SetModuleMiniFunc(false);
    QVERIFY(!bar->isVisible());
    m_desk->show();
    m_desk->ChangeShowModule(~0ull);
    QVERIFY(bar->isVisible());
    QVERIFY(m_desk->IsClipPlaying());
    // Over the bottom of the clip area, as before.
    QWidget* area = child<QWidget>("recordArea");
    QCOMPARE(bar->mapToGlobal(QPoint(0, bar->height())), area->mapToGlobal(QPoint(0, area->height())));
    // A clip that stopped while the tab was away shows no bar.
    m_desk->ChangeHideModule(1);
    emit m_desk->PlayThread()->RecordPlayException(QStringLiteral("回放结束"));
    QVERIFY(!m_desk->IsClipPlaying());
    m_desk->ChangeShowModule(~0ull);
    QVERIFY(!bar->isVisible());
    m_desk.reset();
}

namespace {

// Where the bar is against the clip area, as the X server has them: shown
// (mapped, and each window round it too), stacked above the clip's window,
// along its bottom edge with its width; empty when all holds.
// The window is mapped, and each window round it too.
bool Viewable(QWidget* w)
{
    xcb_connection_t* c = QX11Info::connection();
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, xcb_window_t(w->winId())), nullptr);
    const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    free(attributes);
    return viewable;
}

QString BarOverClip(QWidget* bar, QWidget* area)
{
    xcb_connection_t* c = QX11Info::connection();
    const xcb_window_t barId = xcb_window_t(bar->winId());
    const xcb_window_t areaId = xcb_window_t(area->winId());
    if (!Viewable(area))
        return QStringLiteral("the clip is not on the screen");
    if (!Viewable(bar))
        return QStringLiteral("the bar is not on the screen");
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, barId), nullptr);
    const xcb_window_t parent = tree ? tree->parent : XCB_WINDOW_NONE;
    free(tree);
    tree = xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr);
    int barAt = -1;
    int areaAt = -1;
    if (tree) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            if (children[i] == barId)
                barAt = i;
            if (children[i] == areaId)
                areaAt = i;
        }
    }
    free(tree);
    // (A bar of a window of its own is stacked by the window manager.)
    if (areaAt >= 0 && barAt < areaAt)
        return QStringLiteral("the bar is not stacked over the clip (%1 under %2)").arg(barAt).arg(areaAt);
    const QRect b = testwm::onScreen(bar);
    const QRect a = testwm::onScreen(area);
    if (b.width() != a.width() || b.height() != bar->height() || b.bottomLeft() != a.bottomLeft())
        return QStringLiteral("bar %1,%2 %3x%4 over the clip %5,%6 %7x%8")
            .arg(b.x()).arg(b.y()).arg(b.width()).arg(b.height())
            .arg(a.x()).arg(a.y()).arg(a.width()).arg(a.height());
    return QString();
}

// BarOverClip, once more a moment later: the bar lies there, not merely
// passes while the window manager is still moving the module or the bar.
QString BarStaysOverClip(QWidget* bar, QWidget* area)
{
    const QString now = BarOverClip(bar, area);
    if (!now.isEmpty())
        return now;
    QTest::qWait(200);
    return BarOverClip(bar, area);
}

// The depth of a window's visual: 32 for one with an alpha channel.
int Depth(QWidget* w)
{
    xcb_connection_t* c = QX11Info::connection();
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, xcb_window_t(w->winId())), nullptr);
    const int depth = geometry ? geometry->depth : 0;
    free(geometry);
    return depth;
}

// A rectangle of a window's own picture as the X server has it (of the root:
// the screen as the compositing manager drew it).
QImage Pixels(xcb_window_t window, const QRect& r)
{
    xcb_connection_t* c = QX11Info::connection();
    xcb_get_image_reply_t* image = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, r.x(), r.y(), r.width(), r.height(), ~0u), nullptr);
    QImage out;
    if (image && xcb_get_image_data_length(image) == r.width() * r.height() * 4)
        out = QImage(xcb_get_image_data(image), r.width(), r.height(), QImage::Format_RGB32).copy();
    free(image);
    return out;
}

// Where the clip shows through the bar's band above its controls, as the
// composited screen has it against the clip's own picture: the bar's
// rgba(0, 0, 0, 127) keeps 128/255 of each colour. Empty when it does for
// nearly every pixel over a clip that is not black there.
QString Blend(QWidget* bar, QWidget* area)
{
    const QRect b = testwm::onScreen(bar);
    const QRect a = testwm::onScreen(area);
    const QRect band(b.x(), b.y() + 3, b.width(), 12);
    const QImage screen = Pixels(xcb_window_t(QX11Info::appRootWindow()), band);
    const QImage clip = Pixels(xcb_window_t(area->winId()), band.translated(-a.topLeft()));
    if (screen.isNull() || clip.isNull())
        return QStringLiteral("no pixels read");
    int kept = 0;
    int all = 0;
    qint64 light = 0;
    for (int y = 0; y < band.height(); ++y) {
        for (int x = 0; x < band.width(); x += 2) {
            const QRgb under = clip.pixel(x, y);
            const QRgb shown = screen.pixel(x, y);
            light += qMax(qRed(under), qMax(qGreen(under), qBlue(under)));
            const auto near = [](int got, int was) { return qAbs(got - was * 128 / 255) <= 6; };
            if (near(qRed(shown), qRed(under)) && near(qGreen(shown), qGreen(under)) && near(qBlue(shown), qBlue(under)))
                ++kept;
            ++all;
        }
    }
    if (light / all < 40 || kept * 10 < all * 9)
        return QStringLiteral("%1 of %2 pixels blended, the clip's mean light there %3 (screen %4, clip %5)")
            .arg(kept).arg(all).arg(light / all)
            .arg(QColor(screen.pixel(band.width() / 2, 6)).name())
            .arg(QColor(clip.pixel(band.width() / 2, 6)).name());
    return QString();
}

} // namespace

void TestAlarmClipPlay::barFollowsTheClip_data()
{
    QTest::addColumn<bool>("composited");
    QTest::newRow("opaque strip") << false;
    QTest::newRow("half-transparent window over a compositing manager") << true;
}

// The bar lies over the bottom of the clip, windowed, in full screen once the
// host has made the module fill the screen, and back in the window after
// Escape, after a move of the module's window and when the module hides and
// shows again; on bare X and under a window manager (the _wm run). Without a
// compositing manager it is an opaque strip inside the module's window; with
// one a half-transparent window of its own through which the clip shows; each
// turns into the other as a compositing manager comes or goes.
void TestAlarmClipPlay::barFollowsTheClip()
{
    QFETCH(bool, composited);
    // The window manager and the compositing manager answer late on a loaded machine.
    const int kSettleMs = 20000;
    QCOMPARE(testwm::ready(), testwm::wanted());
    testcm::Compositor compositor;
    if (composited) {
        const QString failed = compositor.start();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }
    QVERIFY(Make());
    // The host's part of full screen: the module fills the screen, then
    // returns (bare X knows no full-screen state: the geometry says it).
    const QRect normal = m_desk->geometry();
    connect(m_desk.get(), &AlertDesk::sig_FullScreen, m_desk.get(), [this, normal](bool on) {
        if (testwm::ready())
            on ? m_desk->showFullScreen() : m_desk->showNormal();
        else
            m_desk->setGeometry(on ? m_desk->screen()->geometry() : normal);
    });
    QVERIFY(QTest::qWaitForWindowExposed(m_desk.get()));
    QVERIFY(PlayOne());
    CusSliderWnd* bar = m_desk->SliderWnd();
    QWidget* area = child<QWidget>("recordArea");
    // The clip stands still (paused, its stream open) from here on: the
    // row's waits for the window manager and the compositing manager may add
    // up to more than a short clip lasts, and the clip's end takes its bar
    // away. A paused clip keeps its bar, and its picture can be compared with
    // the screen's.
    QSignalSpy frames(m_desk->PlayThread(), &alertdesk::CPlayThread::HasFrameSignal);
    bar->Form()->playOrPauseBtn->click();
    QVERIFY(m_desk->PlayThread()->IsPaused());
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(frames.cbegin(), frames.cend(), [](const QList<QVariant>& args) {
                                 return args.at(1).toBool(); // the pause made
                             }),
                             kSettleMs);
    // The bar against the clip and, should it be wrong, what the clip is doing.
    const auto where = [&] {
        const QString wrong = BarStaysOverClip(bar, area);
        return wrong.isEmpty() ? wrong : wrong + QStringLiteral("; clip: ") + ClipState();
    };
    QTRY_VERIFY2_WITH_TIMEOUT(where().isEmpty(), qPrintable(where()), kSettleMs);
    QCOMPARE(bar->isWindow(), composited);
    QCOMPARE(Depth(bar), composited ? 32 : 24);
    if (composited) {
        QTRY_VERIFY2_WITH_TIMEOUT(Blend(bar, area).isEmpty(), qPrintable(Blend(bar, area)), kSettleMs);
        // Over the module, which keeps the keyboard.
        if (testwm::ready())
            QTRY_VERIFY_WITH_TIMEOUT(testwm::stackedAbove(xcb_window_t(bar->winId()), xcb_window_t(m_desk->winId())), kSettleMs);
        QVERIFY(QApplication::activeWindow() != bar);
    }
    // The module's window moves: the bar goes with the clip (looked at once
    // the clip is at its new place, not while it still lies at its old one).
    const QRect before = testwm::onScreen(area);
    m_desk->move(m_desk->pos() + QPoint(60, 40));
    QTRY_VERIFY_WITH_TIMEOUT(testwm::onScreen(area).topLeft() == before.topLeft() + QPoint(60, 40), kSettleMs);
    QTRY_VERIFY2_WITH_TIMEOUT(where().isEmpty(), qPrintable(where()), kSettleMs);
    // The module hides (its page left) and shows again: so does the bar.
    m_desk->hide();
    QTRY_VERIFY_WITH_TIMEOUT(!Viewable(bar), kSettleMs);
    m_desk->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_desk.get(), kSettleMs));
    // (The window manager may map it first and move it after.)
    const auto still = [area] {
        const QRect was = testwm::onScreen(area);
        QTest::qWait(300);
        return testwm::onScreen(area) == was;
    };
    QTRY_VERIFY_WITH_TIMEOUT(still(), kSettleMs);
    QTRY_VERIFY2_WITH_TIMEOUT(where().isEmpty(), qPrintable(where()), kSettleMs);
    const QRect windowed = testwm::onScreen(area);
    const QRect screen = m_desk->screen()->geometry();

    bar->Form()->fullscreenOtNotBtn->click();
    QVERIFY(child<QWidget>("leftFrame")->isHidden());
    // The clip grows as the module fills the screen; the bar goes with it.
    QTRY_VERIFY_WITH_TIMEOUT(testwm::onScreen(area).width() > windowed.width() + 200, kSettleMs);
    QTRY_VERIFY2_WITH_TIMEOUT(where().isEmpty(), qPrintable(where()), kSettleMs);
    QVERIFY(screen.contains(testwm::onScreen(bar)));
    QVERIFY2(testwm::onScreen(bar).bottom() > screen.bottom() - 40,
             qPrintable(QStringLiteral("bar bottom %1 screen bottom %2").arg(testwm::onScreen(bar).bottom()).arg(screen.bottom())));

    QTest::keyClick(m_desk.get(), Qt::Key_Escape);
    QVERIFY(!child<QWidget>("leftFrame")->isHidden());
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(testwm::onScreen(area).width() - windowed.width()) < 40, kSettleMs);
    QTRY_VERIFY2_WITH_TIMEOUT(where().isEmpty(), qPrintable(where()), kSettleMs);
    QVERIFY(m_desk->IsClipPlaying());
    QVERIFY(m_desk->PlayThread()->IsPaused());
    if (composited) {
        // The compositing manager goes: the bar on the screen turns into the strip.
        QVERIFY(compositor.stop());
        QTRY_VERIFY_WITH_TIMEOUT(!bar->isWindow(), kSettleMs);
        QTRY_VERIFY2_WITH_TIMEOUT(where().isEmpty(), qPrintable(where()), kSettleMs);
        QCOMPARE(Depth(bar), 24);
    } else {
        // A compositing manager comes: the strip on the screen turns into the half-transparent window.
        const QString failed = compositor.start();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QTRY_VERIFY_WITH_TIMEOUT(bar->isWindow(), kSettleMs);
        QTRY_VERIFY2_WITH_TIMEOUT(where().isEmpty(), qPrintable(where()), kSettleMs);
        QCOMPARE(Depth(bar), 32);
    }
    m_desk.reset();
}

// The clip's search and start wait for the token's lease and for the
// service off the GUI thread: while another module's call holds the other
// token and the stream's open trickles one byte every 500 ms, the GUI thread
// runs its timers as usual; the open fails at the SDK's request deadline and
// shows the refused start's text.
void TestAlarmClipPlay::openWaitsOffTheGuiThread()
{
    const int deadlineMs = 3000;
    QCOMPARE(VistreaSDK_SetConfigInfo(VISTREA_CFG_REQUEST_TIMEOUT, deadlineMs), 0);
    QVERIFY(Make());
    QVERIFY(PlayOne());
    Reselect(m_played);
    QVERIFY(m_sim.fail({{"path", "/vistrea/v1/stream/open"}, {"trickleMs", 500}}));
    std::atomic<bool> leased{false};
    std::thread otherModule([&] {
        VistreaTokenLease lease("tat-of-another-module");
        leased = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    });
    while (!leased)
        std::this_thread::yield();
    auto* label = child<QLabel>("recordNothingLab");
    HoldWatch holds;
    QElapsedTimer clock;
    clock.start();
    Play();
    QTRY_VERIFY2_WITH_TIMEOUT(!label->isHidden() && label->text() == QStringLiteral("回放异常"), qPrintable(ClipState()),
                              deadlineMs + 10000);
    const qint64 shownMs = clock.elapsed();
    const qint64 longest = holds.longest();
    otherModule.join();
    qInfo("the refused open shown after %lld ms; the GUI thread held at most %lld ms (%lld ms with its waits for a CPU)",
          shownMs, longest, holds.longestWithCpuWaits());
    // A wait on the other module's lease would hold it 1.5 s, one on the
    // trickled open until the 3 s deadline; a loaded, slow or sanitized build
    // has its slow moments too (65 ms here), not waits.
    QVERIFY2(longest < 1000, qPrintable(QString::number(longest)));
    QVERIFY(shownMs >= deadlineMs);
    QVERIFY(!m_desk->IsClipPlaying());
    QVERIFY(m_sim.reset());
    QCOMPARE(VistreaSDK_SetConfigInfo(VISTREA_CFG_REQUEST_TIMEOUT, 10000), 0);
    m_desk.reset();
}

// The module closed while its clip's search comes over a slow link (the
// answer starts after 3 s, then 1.1 KB/s): the close does not wait for it,
// and the session is freed off the GUI thread once the answer is in.
void TestAlarmClipPlay::closedWhileTheSearchTrickles()
{
    QVERIFY(Make());
    QVERIFY(PlayOne());
    Reselect(m_played);
    const QString searchPath = QStringLiteral("/vistrea/v1/records");
    auto searches = [&] {
        int n = 0;
        for (const QJsonValue& entry : m_sim.requests())
            n += entry.toObject().value("path").toString() == searchPath ? 1 : 0;
        return n;
    };
    QVERIFY(m_sim.fail({{"path", searchPath}, {"delayMs", 3000}, {"bytesPerSecond", 1100}, {"times", 1}}));
    const int before = searches();
    Play();
    QTRY_VERIFY_WITH_TIMEOUT(searches() > before, 10000);
    QVERIFY(m_desk->PlayThread()->CallsPending());
    HoldWatch holds;
    QElapsedTimer clock;
    clock.start();
    m_desk.reset();
    const qint64 closeMs = clock.elapsed();
    QTest::qWait(50);
    qInfo("the close took %lld ms; the GUI thread held at most %lld ms", closeMs, holds.longest());
    // Tearing the module's widgets down takes its time (180 ms under
    // AddressSanitizer on two cores); a wait for the search would take many
    // seconds.
    QVERIFY2(holds.longest() < 2000, qPrintable(QString::number(holds.longest())));
    QVERIFY(m_sim.reset());
}

// Ends as the host does: the last test's search may still be under way.
int main(int argc, char** argv)
{
    return runEndingTest<TestAlarmClipPlay>(argc, argv);
}

#include "tst_alarm_clipplay.moc"
