// The pushed-alarm card end to end: alarms pushed by the simulator through
// the launcher's push socket, a plain picture through the REST client and an
// encrypted one decrypted by the SDK layer; codes of 6 and 7 characters; a
// lost token against other SDK errors; late pictures of a replaced alarm;
// hover, press and close; a dismissed card is gone from the screen; a quit
// while the picture is on a slow link does not wait for it.

#include "cardtestsupport.h"
#include "offguithread.h"
#include "testpaths.h"
#include "guithreadhold.h"
#include "pushedmsgwnd.h"
#include "tavlovistrea.h"
#include "threadkeeper.h"
#include "websocketlink.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

const char kPlainCamera[] = "F31640037";
const char kEncryptedA[] = "F31640222";
const char kEncryptedB[] = "F31640259";

QPixmap shown(CPushedMsgWnd *card)
{
    return card->findChild<QLabel *>("msgPicLab")->pixmap(Qt::ReturnByValue);
}

// What the card keeps of a picture: its label's size in device pixels.
QSize labelPixels(CPushedMsgWnd *card)
{
    auto *label = card->findChild<QLabel *>("msgPicLab");
    return label->size() * label->devicePixelRatioF();
}

QString placeholder(CPushedMsgWnd *card)
{
    return card->findChild<QLabel *>("msgPicLab")->styleSheet();
}

// The card shows the picture decoded at its label's size: the served
// picture scaled to that size, give or take the scaler's rounding.
bool sameImage(const QPixmap &a, const QImage &b)
{
    if (a.isNull() || b.isNull())
        return false;
    const QImage shownImage = a.toImage().convertToFormat(QImage::Format_RGB32);
    const QImage expected =
        b.scaled(shownImage.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
    qint64 difference = 0;
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            const QRgb p = shownImage.pixel(x, y);
            const QRgb q = expected.pixel(x, y);
            difference += qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q));
        }
    }
    return difference <= qint64(expected.width()) * expected.height() * 3 * 8;
}

} // namespace

class TestAppcCard : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void plainAlarm();
    void encryptedAlarm();
    void verificationCodeLength_data();
    void verificationCodeLength();
    void sdkErrors_data();
    void sdkErrors();
    void latePlainPictureDropped();
    void encryptedAlarmWaitsForRunningJob();
    void hoverPressAndClose();
    void quitDoesNotWaitForTheJob();
    void cleanupTestCase();

private:
    QJsonObject push(const QJsonObject &command);
    int pictureRequests();
    CloudSimProcess m_sim;
    CWebSocketLink *m_link = nullptr;
    std::unique_ptr<CPushedMsgWnd> m_card;
};

void TestAppcCard::initTestCase()
{
    appc::openCardSession(m_sim, this, m_card, m_link);
}

void TestAppcCard::cleanupTestCase()
{
    delete m_link;
}

void TestAppcCard::init()
{
    QVERIFY(m_sim.reset());
    QCOMPARE(m_sim.post("/__admin/camera/reset", "{}").status, 200);
    m_card.reset(new CPushedMsgWnd);
    m_card->move(100, 100);
}

void TestAppcCard::cleanup()
{
    if (m_card) {
        m_card->hide();
        m_card->stopPictureThread();
    }
    m_card.reset();
}

QJsonObject TestAppcCard::push(const QJsonObject &command)
{
    const QJsonObject reply = m_sim.post("/__admin/appcentre/alarm", QJsonDocument(command).toJson()).json();
    return reply.value("data").toObject().value("alarm").toObject();
}

int TestAppcCard::pictureRequests()
{
    int n = 0;
    for (const QJsonValue &entry : m_sim.requests())
        n += entry.toObject().value("path").toString().startsWith("/vistrea/v1/picture") ? 1 : 0;
    return n;
}

void TestAppcCard::plainAlarm()
{
    const QJsonObject alarm = push({{"encrypted", false}, {"id", 5001}, {"companyId", 20002}});
    QCOMPARE(alarm.value("deviceSerial").toString(), QString(kPlainCamera));
    QTRY_COMPARE_WITH_TIMEOUT(m_card->msgInfo().id, qint64(5001), 10000);
    QVERIFY(m_card->isVisible());
    QVERIFY(!m_card->msgInfo().isEncrypted);
    QCOMPARE(m_card->msgInfo().companyId, 20002);
    QCOMPARE(m_card->findChild<QLabel *>("AlarmTypeLab")->text(), QStringLiteral("移动侦测"));
    QCOMPARE(m_card->findChild<QLabel *>("devNameLab")->text(), alarm.value("deviceName").toString());
    QCOMPARE(m_card->findChild<QLabel *>("timeLab")->text(), m_card->msgInfo().alarmTime);
    const QImage served = QImage::fromData(m_sim.get("/pictures/launcher/alarm-5001.png").body);
    QTRY_VERIFY_WITH_TIMEOUT(sameImage(shown(m_card.get()), served), 10000);
    QCOMPARE(shown(m_card.get()).size(), labelPixels(m_card.get()));
    QCOMPARE(pictureRequests(), 0);
    QVERIFY(appc::saveShot(m_card.get(), "appc_alarmcard.png"));
    // Its texts drawn, not only set: ink in each text label's place on the white card.
    const QImage drawn = m_card->grab().toImage();
    for (const char *name : {"AlarmTypeLab", "devNameLab", "timeLab"}) {
        const QLabel *label = m_card->findChild<QLabel *>(name);
        const QRect place(label->mapTo(m_card.get(), QPoint()) * drawn.devicePixelRatio(),
                          label->size() * drawn.devicePixelRatio());
        int ink = 0;
        for (int y = place.top(); y <= place.bottom(); ++y)
            for (int x = place.left(); x <= place.right(); ++x)
                ink += qGray(drawn.pixel(x, y)) < 200;
        QVERIFY2(ink > 20, name);
    }

    // Labels are plain text.
    AlarmInfo marked = m_card->msgInfo();
    marked.id = 5002;
    marked.picUrl.clear();
    marked.deviceName = "<b>大门</b>";
    m_card->SetMsgInfo(marked);
    QCOMPARE(m_card->findChild<QLabel *>("devNameLab")->textFormat(), Qt::PlainText);
    // No address, no request: the default cover stays.
    QTest::qWait(200);
    QVERIFY(!sameImage(shown(m_card.get()), served));
}

void TestAppcCard::encryptedAlarm()
{
    // The flag is the query item right after "?".
    const QJsonObject alarm = push({{"encrypted", true}, {"id", 5101}});
    QVERIFY(alarm.value("picUrl").toString().contains("?isEncrypted=1&"));
    QCOMPARE(alarm.value("deviceSerial").toString(), QString(kEncryptedA));
    QTRY_COMPARE_WITH_TIMEOUT(m_card->msgInfo().id, qint64(5101), 10000);
    QVERIFY(m_card->msgInfo().isEncrypted);
    // The decrypted picture: the camera's JPEG as the SDK hands it out.
    QTRY_VERIFY_WITH_TIMEOUT(placeholder(m_card.get()).isEmpty() && !shown(m_card.get()).isNull(), 10000);
    QCOMPARE(shown(m_card.get()).size(), labelPixels(m_card.get()));
    QVERIFY(m_card->isVisible());
    QCOMPARE(pictureRequests(), 1);
    QTRY_VERIFY(!m_card->isJobRunning());
    QVERIFY(appc::saveShot(m_card.get(), "appc_alarmcard_encrypted.png"));
}

void TestAppcCard::verificationCodeLength_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<int>("requests");
    QTest::newRow("6 characters: dismissed") << "QUJDRE" << false << 0;
    QTest::newRow("7 characters: decryption tried") << "QUJDREV" << true << 1;
    QTest::newRow("none: no job") << "" << true << 0;
}

void TestAppcCard::verificationCodeLength()
{
    QFETCH(QString, code);
    QFETCH(bool, visible);
    QFETCH(int, requests);
    push({{"encrypted", true}, {"id", 5201}, {"ipcValidateCode", code}});
    QTRY_COMPARE_WITH_TIMEOUT(m_card->msgInfo().id, qint64(5201), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_card->isJobRunning(), 10000);
    QTest::qWait(50);
    QCOMPARE(m_card->isVisible(), visible);
    QCOMPARE(pictureRequests(), requests);
    if (visible)
        QVERIFY(placeholder(m_card.get()).contains("image_encrypted.png"));
}

void TestAppcCard::sdkErrors_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("visible");
    QTest::newRow("310002 token refused: dismissed") << "tokenExpired" << false;
    QTest::newRow("expired picture: placeholder stays") << "pictureExpired" << true;
}

void TestAppcCard::sdkErrors()
{
    QFETCH(QString, fault);
    QFETCH(bool, visible);
    QCOMPARE(m_sim.post("/__admin/camera", QJsonDocument(QJsonObject{{"deviceSerial", kEncryptedA}, {"channelNo", 1},
                                                                     {fault, true}})
                                              .toJson())
                 .status,
             200);
    QSignalSpy hidden(m_card.get(), &CPushedMsgWnd::sigAcesLosEff);
    push({{"encrypted", true}, {"id", 5301}});
    QTRY_COMPARE_WITH_TIMEOUT(m_card->msgInfo().id, qint64(5301), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_card->isJobRunning(), 10000);
    QTest::qWait(50);
    QCOMPARE(pictureRequests(), 1);
    QCOMPARE(m_card->isVisible(), visible);
    QCOMPARE(hidden.count(), 0);
    if (visible)
        QVERIFY(placeholder(m_card.get()).contains("image_encrypted.png"));

    // After a dismissal the next alarm shows normally.
    push({{"encrypted", false}, {"id", 5302}});
    QTRY_COMPARE_WITH_TIMEOUT(m_card->msgInfo().id, qint64(5302), 10000);
    QVERIFY(m_card->isVisible());
}

// Alarm A's picture is slow; B replaces A; A's picture comes late and is not shown.
void TestAppcCard::latePlainPictureDropped()
{
    QVERIFY(m_sim.fail({{"path", "/pictures/launcher/alarm-5401.png"}, {"delayMs", 1500}}));
    QSignalSpy pictures(CHttpClient::getInstance(), &CHttpClient::GetPicContentSig);
    push({{"encrypted", false}, {"id", 5401}});
    QTRY_COMPARE_WITH_TIMEOUT(m_card->msgInfo().id, qint64(5401), 10000);
    push({{"encrypted", false}, {"id", 5402}});
    QTRY_COMPARE_WITH_TIMEOUT(m_card->msgInfo().id, qint64(5402), 10000);
    const QImage b = QImage::fromData(m_sim.get("/pictures/launcher/alarm-5402.png").body);
    QTRY_VERIFY_WITH_TIMEOUT(sameImage(shown(m_card.get()), b), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(
        std::any_of(pictures.begin(), pictures.end(),
                    [](const QList<QVariant> &args) { return args.at(1).toString() == "alarm:5401"; }),
        10000);
    QVERIFY(sameImage(shown(m_card.get()), b));
}

// Encrypted A runs slowly; encrypted B arrives meanwhile and starts when A
// ends; A's picture is dropped (its buffer freed), B's is shown.
void TestAppcCard::encryptedAlarmWaitsForRunningJob()
{
    QVERIFY(m_sim.fail({{"path", "/vistrea/v1/picture"}, {"delayMs", 1500}, {"times", 1}}));
    push({{"encrypted", true}, {"id", 5501}, {"deviceSerial", kEncryptedA}});
    QTRY_VERIFY_WITH_TIMEOUT(m_card->isJobRunning(), 10000);
    push({{"encrypted", true}, {"id", 5502}, {"deviceSerial", kEncryptedB}});
    QTRY_COMPARE_WITH_TIMEOUT(m_card->msgInfo().id, qint64(5502), 10000);
    QCOMPARE(pictureRequests(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(pictureRequests(), 2, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_card->isJobRunning() && !shown(m_card.get()).isNull(), 10000);

    // What the SDK hands out for B.
    const std::string code = CGlobalParam::aesDecrypt(m_card->msgInfo().strValidateCode, "SimKey20001abcde").toStdString();
    char *buffer = nullptr;
    int length = 0;
    TavloVistrea *sdk = TavloVistrea::getInstance();
    const QByteArray url = m_card->msgInfo().picUrl.toUtf8();
    QCOMPARE(OffGuiThread([&] {
                 return sdk->DecryptPicture("acc-a", url.constData(), kEncryptedB, code.c_str(), &buffer, &length);
             }),
             0);
    const QImage b = QImage::fromData(reinterpret_cast<const uchar *>(buffer), length);
    sdk->Data_Free(buffer);
    QVERIFY(sameImage(shown(m_card.get()), b));
}

void TestAppcCard::hoverPressAndClose()
{
    QSignalSpy timer(m_card.get(), &CPushedMsgWnd::sigSetMsgTm);
    QSignalSpy pressed(m_card.get(), &CPushedMsgWnd::sigMsgPressed);
    push({{"encrypted", false}, {"id", 5601}, {"companyId", 20002}});
    QTRY_VERIFY_WITH_TIMEOUT(m_card->isVisible() && m_card->msgInfo().id == 5601, 10000);
    QVERIFY(QTest::qWaitForWindowExposed(m_card.get()));

    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(m_card.get(), &enter);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(m_card.get(), &leave);
    QCOMPARE(timer.count(), 2);
    QCOMPARE(timer.at(0).first().toInt(), 1);
    QCOMPARE(timer.at(1).first().toInt(), 2);

    // A press: the card is gone and the timer stopped before the alarm is reported, once.
    const QPoint centre = m_card->geometry().center();
    QCOMPARE(QApplication::widgetAt(centre), m_card->findChild<QPushButton *>("msgPressBtn"));
    bool goneFirst = false;
    connect(m_card.get(), &CPushedMsgWnd::sigMsgPressed, this,
            [this, &timer, &goneFirst] { goneFirst = !m_card->isVisible() && timer.last().first().toInt() == 1; });
    QTest::mouseClick(m_card->findChild<QPushButton *>("msgPressBtn"), Qt::LeftButton, {}, QPoint(60, 60));
    QCOMPARE(pressed.count(), 1);
    QCOMPARE(pressed.first().at(0).toLongLong(), 5601LL);
    QCOMPARE(pressed.first().at(1).toInt(), 20002);
    QVERIFY(goneFirst);
    // A dismissed card takes no click.
    QVERIFY(QApplication::widgetAt(centre) == nullptr);

    // Closing an encrypted alarm voids its job: the late result changes nothing.
    QVERIFY(m_sim.fail({{"path", "/vistrea/v1/picture"}, {"delayMs", 800}, {"times", 1}}));
    push({{"encrypted", true}, {"id", 5602}});
    QTRY_VERIFY_WITH_TIMEOUT(m_card->isJobRunning(), 10000);
    QTest::mouseClick(m_card->findChild<QPushButton *>("closeBtn"), Qt::LeftButton);
    QVERIFY(!m_card->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!m_card->isJobRunning(), 10000);
    QVERIFY(placeholder(m_card.get()).contains("image_encrypted.png"));
    QCOMPARE(pressed.count(), 1);
}

// Quit while a job runs, its picture on a slow link (1.4 KB/s): the card
// goes at once, and the job's thread ends on its own once the picture is in,
// freeing it; nothing of it reaches the card.
void TestAppcCard::quitDoesNotWaitForTheJob()
{
    QTRY_COMPARE_WITH_TIMEOUT(CThreadKeeper::count(), 0, 10000); // earlier tests' cards
    QVERIFY(m_sim.fail({{"path", "/vistrea/v1/picture"}, {"bytesPerSecond", 1400}, {"times", 1}}));
    const int pictures = pictureRequests();
    push({{"encrypted", true}, {"id", 5701}});
    QTRY_VERIFY_WITH_TIMEOUT(m_card->isJobRunning() && pictureRequests() > pictures, 10000);
    QVERIFY(placeholder(m_card.get()).contains("image_encrypted.png"));
    GuiThreadHold held;
    held.start();
    m_card->hide();
    m_card->stopPictureThread();
    m_card.reset();
    const qint64 heldMs = held.elapsedMs();
    // The picture's rest takes some 15 s to come: a quit that waited for it
    // would hold the GUI thread that long.
    QVERIFY2(heldMs < 2000, qPrintable(QStringLiteral("the quit held the GUI thread %1 ms").arg(heldMs)));
    QCOMPARE(CThreadKeeper::count(), 1);
    QCOMPARE(pictureRequests(), pictures + 1);
    QTRY_COMPARE_WITH_TIMEOUT(CThreadKeeper::count(), 0, 120000);
}

QTEST_MAIN(TestAppcCard)
#include "tst_appc_card.moc"
