// The alarm clip in the module against the simulator, drawn by the SDK into
// the clip area's X11 window: a pressed alarm plays with its bar, seeks and
// pauses; the frame watchdog's ticks; error texts and the retry button; the
// module's hide stops the clip.

#include "alarmmsgwnd.h"
#include "alertdesk.h"
#include "cloudsimprocess.h"
#include "cusslider.h"
#include "cussliderwnd.h"
#include "listctrl.h"
#include "playthread.h"
#include "ui_cussliderframe.h"
#include "winmsg.h"

#include <QCheckBox>
#include <QDir>
#include <QScreen>
#include <QSet>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabWidget>
#include <QtTest>

#include <memory>

class TestAlarmClipPlay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void playSeekPauseAndHide();
    void watchdogTicks();
    void errorTexts_data();
    void errorTexts();
    void noRecordingTextStays();

private:
    AlertDesk* Make();
    bool PlayOne(); // presses rows until an unencrypted alarm's clip shows its first frame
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
    // The messages' codes under the key the module is given.
    QVERIFY(m_sim.post("/__admin/alarmpics", R"({"aesKey":"0123456789abcdef"})").status == 200);
    qputenv("VISTREA_SERVER", m_sim.httpUrl().toString().toUtf8());
    m_host.reset(new QWidget);
    m_host->resize(1400, 800);
    QVERIFY(WinMsg_RegisterWindow(HWND(m_host->winId())));
    QVERIFY(m_sim.post("/__admin/session",
                       R"({"menus":[{"id":9,"name":"9","permission":1}]})").status == 200);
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
    const QString cmd = QStringLiteral("Token:tk-1;RefreshToken:rt-1;ServerUrl:%1;Appkey:ak;AccessToken:at-1;"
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
            10000))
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
        QTest::qWaitFor([&] { return m_desk->IsClipPlaying() || !label->isHidden(); }, 15000);
        if (m_desk->IsClipPlaying())
            return true;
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
    const int length = bar->Form()->videolength_slider->maximum();
    QVERIFY2(length > 10 && length <= 120, qPrintable(QString::number(length)));
    // The position follows the clip.
    QTRY_VERIFY_WITH_TIMEOUT(bar->Form()->videolength_slider->value() > 0, 5000);

    // The picture on the screen (the SDK draws into the native window):
    // tests/shots/alarm_clip.png shows the clip with its bar.
    QWidget* area = child<QWidget>("recdFram");
    const QPoint at = area->mapToGlobal(QPoint(0, 0));
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), area->width(), area->height()).toImage();
    QVERIFY(QDir().mkpath(QStringLiteral(TAVLO_TEST_DIR "/shots")));
    QVERIFY(shot.save(QStringLiteral(TAVLO_TEST_DIR "/shots/alarm_clip.png")));
    QSet<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 5)
        for (int x = 0; x < shot.width(); x += 5)
            colours.insert(shot.pixel(x, y));
    QVERIFY2(colours.size() > 8, qPrintable(QString::number(colours.size())));

    // Seek: the play button stays checked and the position comes back after the record start.
    QSignalSpy seeked(player, &alertdesk::CPlayThread::SliderPressOrDrag);
    emit bar->Form()->videolength_slider->SliderPosClickedSignal(length / 2);
    QCOMPARE(seeked.count(), 1);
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
        QTest::qWaitFor([&] { return m_desk->IsClipPlaying() || !label->isHidden(); }, 15000);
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

QTEST_MAIN(TestAlarmClipPlay)
#include "tst_alarm_clipplay.moc"
