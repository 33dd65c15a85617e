// The alarm views inside the module, under X11 against the simulator: plain
// and decrypted thumbnails, a typed code that opens its camera's rows, the
// code question asked again after a wrong code and ended by Cancel, the big
// picture, and the Esc notice of full screen. Keeps pictures of the module,
// of the cards in their states and of the list's right-click menu in
// <build>/tests/artifacts/ for a look by eye.

#include "aestext.h"
#include "testpaths.h"
#include "alarmdeskfixture.h"
#include "winmsg.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabWidget>

#include <memory>
#include <set>

namespace {

QString ArtifactDir()
{
    const QString dir = tavloTestDir() + QStringLiteral("/artifacts");
    QDir().mkpath(dir);
    return dir;
}

// What the screen shows of a window (menus and children included).
QImage ScreenShot(QWidget* w, QSize size = QSize())
{
    const QPoint at = w->mapToGlobal(QPoint(0, 0));
    if (!size.isValid())
        size = w->size();
    return w->screen()->grabWindow(0, at.x(), at.y(), size.width(), size.height()).toImage();
}

} // namespace

class TestAlarmViewDesk : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup() { m_desk.reset(); }
    void cleanupTestCase()
    {
        WinMsg_UnregisterWindow(HWND(m_host->winId()));
        QVERIFY(m_sim.stop());
    }
    void thumbnails();
    void typedCodeOpensItsCamera();
    void slowPictureOffTheGuiThread();
    void escNotice();
    void unreadOnPress_data();
    void unreadOnPress();
    void cardShots();
    void menuShot();

private:
    AlertDesk* Make();
    bool Settled();
    // Answers the next code questions in turn ("" cancels); the questions seen.
    void Answer(const QStringList& answers);
    int Journal(const QString& path);
    // A card of the first plain or encrypted message, its picture load ended
    // under the simulator's picture mode.
    CAlarmMsgWnd* Card(QWidget* parent, bool encrypted, const QString& mode);
    // The picture of the detail page (the cards have labels of that name too).
    QLabel* DetailPic() { return m_desk->findChild<QWidget*>("picNtRtyWgt")->findChild<QLabel*>("picLab"); }
    CloudSimProcess m_sim;
    std::unique_ptr<QWidget> m_host;
    std::unique_ptr<AlertDesk> m_desk;
    QStringList m_answers;
    int m_asked = 0;
    QList<bool> m_errorShown;
};

void TestAlarmViewDesk::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    qRegisterMetaType<CAlarmMsgWnd*>("CAlarmMsgWnd*");
    QVERIFY2(alarmview::Start(m_sim), qPrintable(m_sim.errorString()));
    m_host.reset(new QWidget);
    m_host->resize(1400, 800);
    m_host->show();
    QVERIFY(WinMsg_RegisterWindow(HWND(m_host->winId())));
}

void TestAlarmViewDesk::init()
{
    QVERIFY(alarmview::Reset(m_sim));
    QVERIFY(m_sim.post("/__admin/alarms", R"({"unread":10})").status == 200);
    m_asked = 0;
    m_errorShown.clear();
}

AlertDesk* TestAlarmViewDesk::Make()
{
    m_desk = alarmview::MakeDesk(m_sim, m_host.get());
    return m_desk.get();
}

bool TestAlarmViewDesk::Settled()
{
    return alarmview::DeskSettled(m_desk.get(), 15000);
}

void TestAlarmViewDesk::Answer(const QStringList& answers)
{
    m_answers = answers;
    auto* poll = new QTimer(this);
    connect(poll, &QTimer::timeout, this, [this, poll] {
        for (QDialog* w : m_desk->findChildren<QDialog*>()) {
            if (!w->isVisible() || !w->findChild<QLineEdit*>("codeEdit"))
                continue;
            ++m_asked;
            auto* err = w->findChild<QLabel*>("passwdErrLab");
            Q_UNUSED(err);
            m_errorShown << (w->findChildren<QLabel*>().size() > 0 && w->property("errShown").isValid());
            const QString answer = m_answers.isEmpty() ? QString() : m_answers.takeFirst();
            if (answer.isEmpty()) {
                w->findChild<QPushButton*>("cancelBtn")->click();
            } else {
                auto* edit = w->findChild<QLineEdit*>("codeEdit");
                edit->clear();
                QTest::keyClicks(edit, answer);
                w->findChild<QPushButton*>("okBtn")->click();
            }
            if (m_answers.isEmpty())
                poll->deleteLater();
            return;
        }
    });
    poll->start(50);
}

int TestAlarmViewDesk::Journal(const QString& path)
{
    int n = 0;
    for (const QJsonValue& v : m_sim.requests())
        n += v.toObject().value("path").toString() == path ? 1 : 0;
    return n;
}

void TestAlarmViewDesk::thumbnails()
{
    Make();
    QVERIFY(Settled());
    int plain = 0, decrypted = 0;
    for (CAlarmMsgWnd* w : m_desk->ListCtrl()->GetItemWnds()) {
        QVERIFY2(!w->GetPixmap().isNull(), qPrintable(QString::number(w->GetMsgId())));
        if (w->AlarmInfo().isEncrypt == "1") {
            QVERIFY(w->IsImageDecode());
            ++decrypted;
        } else {
            ++plain;
        }
    }
    QVERIFY(plain > 0 && decrypted > 0);
    // The detail page and the big picture of a decrypted message.
    const QList<CAlarmMsgWnd*> rows = m_desk->ListCtrl()->GetItemWnds();
    int enc = 0;
    while (rows.at(enc)->AlarmInfo().isEncrypt != "1")
        ++enc;
    m_desk->ListCtrl()->PressRow(enc);
    auto* picLab = DetailPic();
    QVERIFY(!picLab->pixmap(Qt::ReturnByValue).isNull());
    auto* bigBtn = m_desk->findChild<QPushButton*>("bigPicBut");
    QVERIFY(bigBtn->isEnabled());
    bigBtn->click();
    auto* big = m_desk->findChild<QWidget*>("BigPicWgt");
    QVERIFY(big && big->isVisible());
    QCOMPARE(big->size(), m_host->size());
    QVERIFY(m_desk->grab().save(ArtifactDir() + "/alarmview_desk_thumbnails.png"));
    big->hide();
}

void TestAlarmViewDesk::typedCodeOpensItsCamera()
{
    // The messages' codes under another key: nothing opens by itself.
    const char other[] = "ffffffffffffffff";
    QVERIFY(m_sim.post("/__admin/alarmpics", QJsonDocument(QJsonObject{{"aesKey", other}}).toJson()).status == 200);
    Make();
    QVERIFY(Settled());
    const QList<CAlarmMsgWnd*> rows = m_desk->ListCtrl()->GetItemWnds();
    int target = -1;
    std::set<std::string> encryptedCameras;
    for (int i = 0; i < rows.size(); ++i) {
        const ALARM_INFO_STRUCT& r = rows.at(i)->AlarmInfo();
        if (r.isEncrypt != "1")
            continue;
        QVERIFY(!rows.at(i)->IsImageDecode());
        encryptedCameras.insert(r.deviceSerial + std::to_string(r.channelNo));
        if (target < 0)
            target = i;
    }
    QVERIFY(target >= 0);
    const ALARM_INFO_STRUCT msg = rows.at(target)->AlarmInfo();
    const std::string camera = msg.deviceSerial + std::to_string(msg.channelNo);
    const QString code = QString::fromStdString(DecryptAesText(msg.ipcValidateCode, other));
    QVERIFY(!code.isEmpty());
    // A wrong code first: asked again; then the right one.
    Answer({"WRONG9", code});
    m_desk->ListCtrl()->PressRow(target);
    QTRY_COMPARE(m_asked, 2);
    QTRY_COMPARE(g_mapTypedCamCode.count(camera), size_t(1));
    QVERIFY(!DetailPic()->pixmap(Qt::ReturnByValue).isNull());
    QCOMPARE(QString::fromStdString(g_mapTypedCamCode[camera]), code);
    QTRY_COMPARE(Journal("/api/resource/camera/modify/validatecode"), 1);
    // Every row of that camera opens; other cameras' rows stay closed.
    for (CAlarmMsgWnd* w : rows) {
        const ALARM_INFO_STRUCT& r = w->AlarmInfo();
        if (r.isEncrypt != "1")
            continue;
        if (r.deviceSerial + std::to_string(r.channelNo) == camera)
            QTRY_VERIFY_WITH_TIMEOUT(w->IsImageDecode(), 10000);
    }
    QTest::qWait(300);
    for (CAlarmMsgWnd* w : rows) {
        const ALARM_INFO_STRUCT& r = w->AlarmInfo();
        if (r.isEncrypt == "1" && r.deviceSerial + std::to_string(r.channelNo) != camera)
            QVERIFY(!w->IsImageDecode());
    }
    // Another camera: a wrong code, then Cancel ends the questions.
    int second = -1;
    for (int i = 0; i < rows.size() && second < 0; ++i) {
        const ALARM_INFO_STRUCT& r = rows.at(i)->AlarmInfo();
        if (r.isEncrypt == "1" && r.deviceSerial + std::to_string(r.channelNo) != camera)
            second = i;
    }
    if (second >= 0) {
        m_asked = 0;
        Answer({"WRONG9", ""});
        m_desk->ListCtrl()->PressRow(second);
        QTRY_COMPARE(m_asked, 2);
        QTRY_COMPARE(m_desk->findChild<QLabel*>("msgNoteLbl")->text(), QStringLiteral("解密失败"));
        QVERIFY(DetailPic()->pixmap(Qt::ReturnByValue).isNull());
        QVERIFY(!m_desk->findChild<QPushButton*>("bigPicBut")->isEnabled());
        QCOMPARE(Journal("/api/resource/camera/modify/validatecode"), 1);
    }
    QVERIFY(m_desk->grab().save(ArtifactDir() + "/alarmview_desk_typed_code.png"));
}

// An encrypted picture that the service sends slowly is fetched and
// decrypted off the GUI thread: a 5-ms probe timer keeps ticking, the loading
// note shows meanwhile, a result for a message no longer pressed is dropped,
// and the result for the pressed one shows.
void TestAlarmViewDesk::slowPictureOffTheGuiThread()
{
    // The messages' codes under another key: the rows cannot open them.
    const char other[] = "ffffffffffffffff";
    QVERIFY(m_sim.post("/__admin/alarmpics", QJsonDocument(QJsonObject{{"aesKey", other}}).toJson()).status == 200);
    Make();
    QVERIFY(Settled());
    const QList<CAlarmMsgWnd*> rows = m_desk->ListCtrl()->GetItemWnds();
    int target = -1, plain = -1;
    for (int i = 0; i < rows.size(); ++i) {
        const bool encrypted = rows.at(i)->AlarmInfo().isEncrypt == "1";
        if (encrypted && target < 0)
            target = i;
        if (!encrypted && plain < 0)
            plain = i;
    }
    QVERIFY(target >= 0 && plain >= 0);
    const ALARM_INFO_STRUCT msg = rows.at(target)->AlarmInfo();
    const std::string camera = msg.deviceSerial + std::to_string(msg.channelNo);
    const QString code = QString::fromStdString(DecryptAesText(msg.ipcValidateCode, other));
    QVERIFY(m_sim.post("/__admin/alarmpics",
                       QJsonDocument(QJsonObject{{"mode", "slow"}, {"ids", QJsonArray{double(msg.id)}}, {"delayMs", 3000}})
                           .toJson())
                .status
            == 200);
    alarmview::StallProbe probe;
    auto* note = m_desk->findChild<QLabel*>("msgNoteLbl");

    // Pressed, then another message pressed before the picture came.
    Answer({code});
    m_desk->ListCtrl()->PressRow(target);
    QCOMPARE(m_asked, 1);
    QVERIFY(note->isVisible());
    QCOMPARE(note->text(), QStringLiteral("图片加载中，请稍后..."));
    m_desk->ListCtrl()->PressRow(plain);
    QTRY_COMPARE_WITH_TIMEOUT(m_desk->PictureResults(), 1, 10000);
    QCOMPARE(m_desk->SelectedMsg().id, rows.at(plain)->AlarmInfo().id);
    QVERIFY(!note->isVisible());
    QCOMPARE(g_mapTypedCamCode.count(camera), size_t(0));

    // Pressed again and left pressed: the picture shows.
    Answer({code});
    m_desk->ListCtrl()->PressRow(target);
    QCOMPARE(m_asked, 2);
    QVERIFY(note->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!DetailPic()->pixmap(Qt::ReturnByValue).isNull(), 10000);
    QCOMPARE(m_desk->PictureResults(), 2);
    QVERIFY(!note->isVisible());
    QCOMPARE(QString::fromStdString(g_mapTypedCamCode[camera]), code);
    QVERIFY(m_desk->findChild<QPushButton*>("bigPicBut")->isEnabled());
    probe.stop();
    // A wait for the picture would hold the GUI thread its 3 s; the thread's
    // waits for a CPU on a loaded machine are left out.
    QVERIFY2(probe.longestUnqueued() < 1000,
             qPrintable(QStringLiteral("the GUI thread stood still for %1 ms").arg(probe.longestUnqueued())));
}

void TestAlarmViewDesk::escNotice()
{
    Make();
    QVERIFY(Settled());
    QVERIFY(QMetaObject::invokeMethod(m_desk.get(), "OnMaxOrNotBtnClicked"));
    QWidget* notice = nullptr;
    for (QWidget* w : m_desk->findChildren<QWidget*>())
        if (w->metaObject()->className() == QByteArray("CEscTipWnd"))
            notice = w;
    QVERIFY(notice);
    QVERIFY(notice->isVisible());
    QVERIFY(m_desk->findChild<QWidget*>("leftFrame")->isHidden());
    QTest::keyClick(m_desk.get(), Qt::Key_Escape);
    QVERIFY(!notice->isVisible());
    QVERIFY(!m_desk->findChild<QWidget*>("leftFrame")->isHidden());
    // Escape outside full screen does nothing.
    QTest::keyClick(m_desk.get(), Qt::Key_Escape);
    QVERIFY(!notice->isVisible());
    QVERIFY(!m_desk->findChild<QWidget*>("leftFrame")->isHidden());
}

void TestAlarmViewDesk::unreadOnPress_data()
{
    QTest::addColumn<qulonglong>("count");
    QTest::addColumn<QString>("label");
    QTest::newRow("0 stays") << qulonglong(0) << "";
    QTest::newRow("1 -> 0") << qulonglong(1) << "未读消息";
    QTest::newRow("100 -> 99") << qulonglong(100) << "未读消息(99)";
    QTest::newRow("101 -> 100") << qulonglong(101) << "未读消息(99+)";
}

// Pressing a formerly unread message lowers the count and its label.
void TestAlarmViewDesk::unreadOnPress()
{
    QFETCH(qulonglong, count);
    QFETCH(QString, label);
    Make();
    QVERIFY(Settled());
    auto* label6 = m_desk->findChild<QLabel*>("label_6");
    m_desk->UpdateNotReadNum(count);
    const QString before = label6->text();
    const QList<CAlarmMsgWnd*> rows = m_desk->ListCtrl()->GetItemWnds();
    int row = 0;
    while (row < rows.size() - 1 && (rows.at(row)->IsRead() || rows.at(row)->AlarmInfo().isEncrypt != "0"))
        ++row;
    QVERIFY(!rows.at(row)->IsRead());
    m_desk->ListCtrl()->PressRow(row);
    QCOMPARE(m_desk->NotReadNum(), count ? count - 1 : 0);
    QCOMPARE(label6->text(), label.isEmpty() ? before : label);
}

CAlarmMsgWnd* TestAlarmViewDesk::Card(QWidget* parent, bool encrypted, const QString& mode)
{
    if (m_sim.post("/__admin/alarmpics", QJsonDocument(QJsonObject{{"mode", mode}}).toJson()).status != 200)
        return nullptr;
    const ALARM_INFO_STRUCT info = alarmview::FirstOf(m_sim, encrypted ? 1 : 0);
    auto* card = new CAlarmMsgWnd(parent);
    QSignalSpy ended(card, &CAlarmMsgWnd::sigPicLoadEnd);
    card->SetAlarmInfo(info);
    return ended.wait(10000) ? card : nullptr;
}

// The card in its states, side by side: unread, read, selected, checked in
// batch mode, picture failed, expired and encrypted waiting for its code.
void TestAlarmViewDesk::cardShots()
{
    QWidget sheet;
    auto* layout = new QHBoxLayout(&sheet);
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    layout->addLayout(left);
    layout->addLayout(right);
    CAlarmMsgWnd* unread = Card(&sheet, false, "");
    CAlarmMsgWnd* read = Card(&sheet, false, "");
    CAlarmMsgWnd* selected = Card(&sheet, false, "");
    CAlarmMsgWnd* checked = Card(&sheet, false, "");
    CAlarmMsgWnd* failed = Card(&sheet, false, "500");
    CAlarmMsgWnd* expired = Card(&sheet, false, "404");
    // The messages' codes under another key: the picture waits for a code.
    QVERIFY(m_sim.post("/__admin/alarmpics", R"({"aesKey":"ffffffffffffffff"})").status == 200);
    CAlarmMsgWnd* waiting = Card(&sheet, true, "");
    for (CAlarmMsgWnd* w : {unread, read, selected, checked, failed, expired, waiting})
        QVERIFY(w);
    QVERIFY(!unread->IsRead());
    read->SetRead();
    selected->SetWndSelected(true);
    checked->SetCheckBoxVisible(true);
    checked->SetChecked(true);
    QVERIFY(checked->IsChecked());
    QVERIFY(!unread->GetPixmap().isNull());
    QVERIFY(failed->bIfImgLoadFail() && expired->bIfImgOverDue());
    QVERIFY(waiting->GetPixmap().isNull() && !waiting->IsImageDecode());
    for (CAlarmMsgWnd* w : {unread, read, selected, checked, failed, expired, waiting}) {
        w->setWindowFlags(Qt::Widget); // a dialog: a window of its own otherwise
        (w == failed || w == expired || w == waiting ? right : left)->addWidget(w);
    }
    right->addStretch();
    sheet.move(50, 50);
    sheet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    QTest::qWait(200);
    QVERIFY(ScreenShot(&sheet).save(ArtifactDir() + "/alarmview_cards.png"));
}

// The list with its right-click menu open.
void TestAlarmViewDesk::menuShot()
{
    Make();
    QVERIFY(Settled());
    CListCtrl* list = m_desk->ListCtrl();
    const QRect row = list->visualItemRect(list->item(1));
    bool shown = false;
    QImage img;
    QTimer::singleShot(300, this, [&] {
        QMenu* menu = list->Menu();
        shown = menu && menu->isVisible();
        if (shown) {
            img = ScreenShot(m_desk.get());
            menu->close();
        }
    });
    QTest::mouseClick(list->viewport(), Qt::RightButton, {}, row.center());
    QVERIFY(shown);
    QVERIFY(img.save(ArtifactDir() + "/alarmview_list_menu.png"));
}

QTEST_MAIN(TestAlarmViewDesk)
#include "tst_alarmview_desk.moc"
