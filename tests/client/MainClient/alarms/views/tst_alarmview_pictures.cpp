// The alarm card's picture against the simulator: plain downloads with the
// picture limits, encrypted pictures through the SDK with stored, typed and
// wrong codes, the SDK's error codes, buffers freed once, the camera-trust
// answer.

#include "alarmviewfixture.h"
#include "aestext.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {
// Loads pictures into CAlarmMsgWnd cards and checks what each card shows, reports and signals when
// the load has ended. Knob tells the simulator how to answer, SetAlarmInfo starts the load in the
// background, and sigPicLoadEnd marks the point from which the card's state may be read. So the
// knob, the codes and the spies have to be in place before SetAlarmInfo. The stall limit, the
// typed codes and the SDK buffer counters are shared by all cards of the process, which is why
// init sets the limit again and the tests compare Freed with an earlier value.
const char kEncryptedLook[] = "image_encrypted_101x57";
const char kFailedLook[] = "image_loading_failed_101x57";
const char kOverdueLook[] = "image_overdue_101x57";
} // namespace

class TestAlarmViewPictures : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void outcomes_data();
    void outcomes();
    void codeDuringRun();
    void deletedMidJob();
    void tenConcurrent();
    void reloadAfterFailure();
    void cameraInfo_data();
    void cameraInfo();
    void cameraInfoRequest();

private:
    void Knob(const QString& mode, int delayMs = 0);
    int PictureRequests(quint64 id);
    CloudSimProcess m_sim;
};

void TestAlarmViewPictures::initTestCase()
{
    QVERIFY2(alarmview::Start(m_sim), qPrintable(m_sim.errorString()));
}

void TestAlarmViewPictures::init()
{
    QVERIFY(alarmview::Reset(m_sim));
    // The limit is static and init runs before each data row, so the 800 ms that some rows of
    // outcomes set do not reach the rows after them.
    CAlarmMsgWnd::SetPictureStallMs(0);
}

void TestAlarmViewPictures::cleanupTestCase()
{
    QVERIFY(m_sim.stop());
}

// Sets how the simulator answers picture requests from now on. Tests call it a second time to
// change the answer between two loads of the same card.
void TestAlarmViewPictures::Knob(const QString& mode, int delayMs)
{
    QVERIFY(m_sim.post("/__admin/alarmpics", QJsonDocument(QJsonObject{{"mode", mode}, {"delayMs", delayMs}}).toJson())
                .status
            == 200);
}

// Counts how often the picture of one alarm was fetched; id 7 is looked up as
// /pictures/alarms/7.jpg. It shows whether a load got as far as the service at all.
int TestAlarmViewPictures::PictureRequests(quint64 id)
{
    int n = 0;
    const QString path = QStringLiteral("/pictures/alarms/%1.jpg").arg(id);
    for (const QJsonValue& v : m_sim.requests())
        n += v.toObject().value("path").toString() == path ? 1 : 0;
    return n;
}

// Where the code for an encrypted picture comes from. Stored leaves the record as it is,
// ShortStored replaces the record's code, and the Typed values put an entry into
// g_mapTypedCamCode. The table carries them as int.
enum Code { Stored, TypedRight, TypedWrong, ShortStored, TypedLong };

void TestAlarmViewPictures::outcomes_data()
{
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("trust");
    QTest::addColumn<QString>("url");      // replaces the picture address when set
    QTest::addColumn<QString>("look");     // "" : a picture
    // One digit for each state, in this order: "11100" is a finished, successful, decoded card,
    // "10010" a finished one whose load failed.
    QTest::addColumn<QString>("flags");    // finished, success, decoded, failed, overdue as 0/1
    QTest::addColumn<int>("signal");       // sigMsgPicUpdate's bSuc, -1 none
    QTest::addColumn<int>("tokenLoss");
    // plain
    QTest::newRow("plain ok") << false << "" << 0 << 1 << "" << "" << "11000" << 0 << 0;
    // A missing picture counts as expired, not as failed: it has its own look, its own flag and
    // signal value 2 instead of 1.
    QTest::newRow("plain 404: expired") << false << "404" << 0 << 1 << "" << kOverdueLook << "10001" << 2 << 0;
    QTest::newRow("plain 500") << false << "500" << 0 << 1 << "" << kFailedLook << "10010" << 1 << 0;
    QTest::newRow("plain no image") << false << "noimage" << 0 << 1 << "" << kFailedLook << "10010" << 1 << 0;
    QTest::newRow("plain redirect") << false << "redirect" << 0 << 1 << "" << "" << "11000" << 0 << 0;
    // A single redirect is followed, but an endless chain must end as a failed load and not keep
    // the card loading.
    QTest::newRow("plain redirect loop") << false << "loop" << 0 << 1 << "" << kFailedLook << "10010" << 1 << 0;
    // A local file address must not be opened; it ends like any failed download.
    QTest::newRow("plain file:") << false << "" << 0 << 1 << "file:///etc/hostname" << kFailedLook << "10010" << 1 << 0;
    // The answer is held back for 3000 ms against a stall limit of 800 ms, so the load gives up
    // first.
    QTest::newRow("plain no answer") << false << "noanswer" << 0 << 1 << "" << kFailedLook << "10010" << 1 << 0;
    // The whole download takes 2400 ms, three times the limit, yet passes: the limit applies to
    // the gap between pieces, which is 300 ms.
    QTest::newRow("plain slow, never stalled") << false << "slow" << 0 << 1 << "" << "" << "11000" << 0 << 0;
    // encrypted
    QTest::newRow("encrypted ok") << true << "" << int(Stored) << 1 << "" << "" << "11100" << 0 << 0;
    QTest::newRow("encrypted 100028") << true << "500" << int(Stored) << 1 << "" << kFailedLook << "10010" << 1 << 0;
    QTest::newRow("encrypted 200008") << true << "404" << int(Stored) << 1 << "" << kOverdueLook << "10001" << 2 << 0;
    // With trust known to be 0 the refusal also emits sigAcesLosEff once. In the next row trust is
    // -1, not known, and the same refusal stays silent.
    QTest::newRow("encrypted 310002 untrusted") << true << "tokenrefused" << int(Stored) << 0 << "" << kEncryptedLook
                                                << "10000" << -1 << 1;
    QTest::newRow("encrypted 310002 trust unknown") << true << "tokenrefused" << int(Stored) << -1 << ""
                                                    << kEncryptedLook << "10000" << -1 << 0;
    // A wrong code is not a failed load: the card finishes with the encrypted look and no failed
    // flag, though the signal still carries 1.
    QTest::newRow("encrypted wrong code") << true << "" << int(TypedWrong) << 1 << "" << kEncryptedLook << "10000" << 1
                                          << 0;
    // Differs from the wrong code only in the flags: a stored code of this length marks the load
    // as failed, while the look stays the encrypted one.
    QTest::newRow("encrypted 6-character stored code") << true << "" << int(ShortStored) << 1 << "" << kEncryptedLook
                                                       << "10010" << 1 << 0;
    QTest::newRow("encrypted 32-character code: refused, no SDK call")
        << true << "" << int(TypedLong) << 1 << "" << kEncryptedLook << "10000" << 1 << 0;
    // The stored code is made useless in this case, so success shows that the typed code is the
    // one used.
    QTest::newRow("encrypted typed code") << true << "" << int(TypedRight) << 1 << "" << "" << "11100" << 0 << 0;
    QTest::newRow("encrypted no image") << true << "noimage" << int(Stored) << 1 << "" << kFailedLook << "10010" << 1
                                        << 0;
}

void TestAlarmViewPictures::outcomes()
{
    QFETCH(bool, encrypted);
    QFETCH(QString, mode);
    QFETCH(int, code);
    QFETCH(int, trust);
    QFETCH(QString, url);
    QFETCH(QString, look);
    QFETCH(QString, flags);
    QFETCH(int, signal);
    QFETCH(int, tokenLoss);
    if (mode == "noanswer") {
        CAlarmMsgWnd::SetPictureStallMs(800);
        Knob(mode, 3000);
    } else if (mode == "slow") {
        CAlarmMsgWnd::SetPictureStallMs(800);
        Knob(mode, 2400); // a piece every 300 ms
    } else {
        Knob(mode);
    }
    ALARM_INFO_STRUCT info = alarmview::FirstOf(m_sim, encrypted ? 1 : 0);
    // An id with all bits set would mean that no matching record was found.
    QVERIFY(info.id != ~quint64(0) && !info.picUrl.empty());
    QCOMPARE(info.isEncrypt, std::string(encrypted ? "1" : "0"));
    // Typed codes are kept by serial number and channel written together: serial "S1" with channel
    // 2 gives "S12".
    const std::string camera = info.deviceSerial + std::to_string(info.channelNo);
    if (!url.isEmpty())
        info.picUrl = url.toStdString();
    if (code == TypedRight) {
        // The stored code opens nothing; the typed one is the camera's.
        g_mapTypedCamCode[camera] = DecryptAesText(info.ipcValidateCode, alarmview::AesKey());
        QVERIFY(!g_mapTypedCamCode[camera].empty());
        info.ipcValidateCode = "bm90IGEgY29kZSBhdCBhbGwhISEhISEhISEhISE=";
    } else if (code == TypedWrong) {
        g_mapTypedCamCode[camera] = "WRONG1";
    } else if (code == ShortStored) {
        info.ipcValidateCode = "ABCDEF";
    } else if (code == TypedLong) {
        g_mapTypedCamCode[camera] = std::string(32, 'A');
    }
    info.nTrust = trust;
    // The journal and the buffer counter may already hold entries from before, so both are
    // compared with their values at this point.
    const int before = PictureRequests(info.id);
    const int freedBefore = CSdkPicture::Freed();

    // Declared before its spies, so they are destroyed first and never outlive the card they
    // watch.
    CAlarmMsgWnd card;
    QSignalSpy ended(&card, &CAlarmMsgWnd::sigPicLoadEnd);
    QSignalSpy updates(&card, &CAlarmMsgWnd::sigMsgPicUpdate);
    QSignalSpy lost(&card, &CAlarmMsgWnd::sigAcesLosEff);
    card.SetWndSelected(true);
    card.SetAlarmInfo(info);
    // The load must still be running here: wait() sees only signals emitted after it is called.
    QVERIFY(!card.HasFinishLoadImg());
    QVERIFY(ended.wait(10000));
    QCOMPARE(ended.count(), 1);
    const QString got = QString("%1%2%3%4%5")
                            .arg(card.HasFinishLoadImg())
                            .arg(card.ImageDecodeSuccess())
                            .arg(card.IsImageDecode())
                            .arg(card.bIfImgLoadFail())
                            .arg(card.bIfImgOverDue());
    QCOMPARE(got, flags);
    if (look.isEmpty()) {
        QVERIFY(!card.GetPixmap().isNull());
        QVERIFY(card.ThumbnailStyle().isEmpty());
        // The thumbnail comes decoded at the label's size (nothing is scaled
        // on the GUI thread); the row keeps it and the picture's file, never
        // the whole picture.
        auto* label = card.findChild<QLabel*>(QStringLiteral("picLab"));
        // The label's size is in logical pixels and the thumbnail's in device pixels, so on a
        // scaled screen the two differ by this ratio.
        const QSize size = label->contentsRect().size() * label->devicePixelRatioF();
        const QImage thumbnail = label->pixmap(Qt::ReturnByValue).toImage();
        QCOMPARE(thumbnail.size(), size);
        QCOMPARE(card.GetPixmap().size(), size);
        const QImage whole = QImage::fromData(card.PictureFile());
        QCOMPARE(whole.size(), QSize(640, 360));
        // The picture itself, as near as a decoder's own scaling comes.
        const QImage shown = thumbnail.convertToFormat(QImage::Format_RGB32);
        const QImage scaled = whole.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                  .convertToFormat(QImage::Format_RGB32);
        // Sums the differences of all three colour channels over all pixels; 64 bits keep the sum
        // from overflowing.
        qint64 difference = 0;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                const QRgb a = shown.pixel(x, y), b = scaled.pixel(x, y);
                difference += qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b));
            }
        // Allows an average difference just under 12 per channel. For a thumbnail of 101 by 57
        // pixels the sum must stay below 207252.
        QVERIFY2(difference < 12 * 3 * qint64(size.width()) * size.height(), qPrintable(QString::number(difference)));
    } else {
        QVERIFY(card.GetPixmap().isNull());
        QVERIFY2(card.ThumbnailStyle().contains(look), qPrintable(card.ThumbnailStyle()));
    }
    if (signal < 0) {
        QCOMPARE(updates.count(), 0);
    } else {
        QCOMPARE(updates.count(), 1);
        QCOMPARE(updates[0][0].toULongLong(), qulonglong(info.id));
        QCOMPARE(updates[0][1].toInt(), signal);
    }
    QCOMPARE(lost.count(), tokenLoss);
    if (code == ShortStored || code == TypedLong)
        QCOMPARE(PictureRequests(info.id), before); // the SDK was not asked
    // Every buffer the SDK handed out is freed, once.
    QTRY_COMPARE(CSdkPicture::Alive(), 0);
    // Only a successful encrypted load is held to exactly one freed buffer; for the other rows it
    // is enough that none is left.
    if (encrypted && look.isEmpty())
        QCOMPARE(CSdkPicture::Freed(), freedBefore + 1);
}

// A code given while the job runs is kept for the next load, not run twice.
void TestAlarmViewPictures::codeDuringRun()
{
    // Slow enough that the code below arrives while the job is still running.
    Knob("slow", 1600);
    ALARM_INFO_STRUCT info = alarmview::FirstOf(m_sim, 1);
    const std::string code = DecryptAesText(info.ipcValidateCode, alarmview::AesKey());
    QVERIFY(!code.empty());
    info.ipcValidateCode = "bm90IGEgY29kZSBhdCBhbGwhISEhISEhISEhISE="; // opens nothing
    CAlarmMsgWnd card;
    QSignalSpy ended(&card, &CAlarmMsgWnd::sigPicLoadEnd);
    card.SetAlarmInfo(info);
    QVERIFY(card.IsLoading());
    card.DecodeImgWithCode(code);
    // The code is stored at once, although the running job does not use it.
    QCOMPARE(card.Code(), code);
    QVERIFY(ended.wait(10000));
    // Time for a second run to show itself, should the new code have started one.
    QTest::qWait(200);
    QCOMPARE(ended.count(), 1); // one run only
    // The job went on with the code it started with, which opens nothing.
    QVERIFY(!card.IsImageDecode());
    Knob("");
    // Nothing is running now, so the same call starts a load, and this time the code is used.
    card.DecodeImgWithCode(code);
    QVERIFY(ended.wait(10000));
    QVERIFY(card.IsImageDecode());
    // A decoded card takes no further code.
    card.DecodeImgWithCode("other");
    // The picture is already open, so the call must not start another job.
    QVERIFY(!card.IsLoading());
    QTRY_COMPARE(CSdkPicture::Alive(), 0);
}

void TestAlarmViewPictures::deletedMidJob()
{
    Knob("slow", 1200);
    const ALARM_INFO_STRUCT info = alarmview::FirstOf(m_sim, 1);
    const int freed = CSdkPicture::Freed();
    const int asked = PictureRequests(info.id);
    // On the heap, so that the test can delete it while its job is still running.
    auto* card = new CAlarmMsgWnd;
    card->SetAlarmInfo(info);
    QVERIFY(card->IsLoading());
    // Mid-job: its fetch has reached the service (a job whose card went
    // before it started is dropped and fetches nothing).
    QTRY_VERIFY_WITH_TIMEOUT(PictureRequests(info.id) > asked, 10000);
    delete card; // never waits
    // The job outlives its card: it still receives the buffer from the SDK and has to free it
    // itself, with no card left to report to.
    QTRY_COMPARE_WITH_TIMEOUT(CSdkPicture::Freed(), freed + 1, 10000);
    QCOMPARE(CSdkPicture::Alive(), 0);
}

// Ten decryptions at once keep their own outcomes.
void TestAlarmViewPictures::tenConcurrent()
{
    std::vector<ALARM_INFO_STRUCT> records =
        alarmview::Records(m_sim, QJsonObject{{"pageNo", 1}, {"pageSize", 10}, {"isEncrypt", 1}});
    QCOMPARE(int(records.size()), 10);
    // The cards are declared before the spies, so the spies go first when the test ends.
    std::vector<std::unique_ptr<CAlarmMsgWnd>> cards;
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (size_t i = 0; i < records.size(); ++i) {
        // Every second card gets a code that opens nothing, so cards 1, 3, 5, 7 and 9 must stay
        // closed. An outcome that reached the wrong card would break this pattern.
        if (i % 2)
            records[i].ipcValidateCode = "bm90IGEgY29kZSBhdCBhbGwhISEhISEhISEhISE=";
        cards.emplace_back(new CAlarmMsgWnd);
        // Made before the load starts, so that no end can be missed while the other cards are
        // being set up.
        spies.emplace_back(new QSignalSpy(cards.back().get(), &CAlarmMsgWnd::sigPicLoadEnd));
        cards.back()->SetAlarmInfo(records[i]);
    }
    for (size_t i = 0; i < cards.size(); ++i) {
        // The jobs may end in any order: a card that finished earlier already has its signal
        // counted and passes at once.
        QTRY_COMPARE_WITH_TIMEOUT(spies[i]->count(), 1, 15000);
        QCOMPARE(cards[i]->IsImageDecode(), i % 2 == 0);
        // Finished means only that the job has ended, so it holds for the cards that stayed closed
        // too.
        QCOMPARE(cards[i]->HasFinishLoadImg(), true);
    }
    QTRY_COMPARE(CSdkPicture::Alive(), 0);
}

// The module's reload of a failed picture: the reload's end is reported.
void TestAlarmViewPictures::reloadAfterFailure()
{
    Knob("500");
    const ALARM_INFO_STRUCT info = alarmview::FirstOf(m_sim, 0);
    CAlarmMsgWnd card;
    QSignalSpy ended(&card, &CAlarmMsgWnd::sigPicLoadEnd);
    QSignalSpy reloaded(&card, &CAlarmMsgWnd::sigRefeshUpdateMainMaxInfo);
    QSignalSpy updates(&card, &CAlarmMsgWnd::sigMsgPicUpdate);
    card.SetWndSelected(true);
    card.SetAlarmInfo(info);
    QVERIFY(ended.wait(10000));
    QVERIFY(card.bIfImgLoadFail());
    // A first load does not count as a reload, so this signal has to stay out, even after a
    // failure.
    QCOMPARE(reloaded.count(), 0);
    Knob("");
    // Loads again from the record the card already has, without a new SetAlarmInfo.
    card.LoadThumbnail();
    QVERIFY(ended.wait(10000));
    QCOMPARE(reloaded.count(), 1);
    QVERIFY(!card.bIfImgLoadFail());
    QVERIFY(!card.GetPixmap().isNull());
    // One update for each load: the failure reported 1, the reload reports 0.
    QCOMPARE(updates.count(), 2);
    QCOMPARE(updates[1][1].toInt(), 0);
}

void TestAlarmViewPictures::cameraInfo_data()
{
    QTest::addColumn<QByteArray>("reply");
    // The marker for "no signal" is -2 because -1 is a real trust value, meaning not known yet.
    QTest::addColumn<int>("trust"); // -2: no signal
    QTest::newRow("code text 200") << QByteArray(R"({"code":"200","data":{"deviceSerial":"S1","channelNo":2,"isTrust":1}})") << 1;
    // A missing isTrust is taken as 0 and still reported, while one of the wrong type, further
    // down, makes the whole answer void.
    QTest::newRow("isTrust missing") << QByteArray(R"({"code":"200","data":{"deviceSerial":"S1","channelNo":2}})") << 0;
    // The code has to be the text "200"; as a number it is not accepted.
    QTest::newRow("code number 200") << QByteArray(R"({"code":200,"data":{"deviceSerial":"S1","channelNo":2,"isTrust":1}})") << -2;
    // Same serial but channel 3: an answer counts only when both match the card.
    QTest::newRow("other camera") << QByteArray(R"({"code":"200","data":{"deviceSerial":"S1","channelNo":3,"isTrust":1}})") << -2;
    QTest::newRow("isTrust text") << QByteArray(R"({"code":"200","data":{"deviceSerial":"S1","channelNo":2,"isTrust":"1"}})") << -2;
    QTest::newRow("not JSON") << QByteArray("<html>") << -2;
}

void TestAlarmViewPictures::cameraInfo()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, trust);
    CAlarmMsgWnd card;
    card.m_tCurAlarmInfo = alarmview::Quiet(7);
    card.m_tCurAlarmInfo.deviceSerial = "S1";
    card.m_tCurAlarmInfo.channelNo = 2;
    card.m_tCurAlarmInfo.nTrust = -1;
    QSignalSpy spy(&card, &CAlarmMsgWnd::sigCamInfoUpdate);
    // The reply is handed in directly, so no request and no event loop take part and the result
    // can be checked at once.
    card.ParseCamInfo(reply);
    if (trust == -2) {
        QCOMPARE(spy.count(), 0);
        // A refused answer leaves the trust unknown, not set to 0.
        QCOMPARE(card.m_tCurAlarmInfo.nTrust, -1);
    } else {
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy[0][0].toString(), QString("S1"));
        QCOMPARE(spy[0][2].toInt(), trust);
        QCOMPARE(card.m_tCurAlarmInfo.nTrust, trust);
    }
}

// nTrust -1 asks on every selection change; the answer arrives once asked.
void TestAlarmViewPictures::cameraInfoRequest()
{
    ALARM_INFO_STRUCT info = alarmview::FirstOf(m_sim, 0);
    info.isEncrypt = "2";
    info.nTrust = -1;
    CAlarmMsgWnd card;
    card.SetAlarmInfo(info);
    QSignalSpy spy(&card, &CAlarmMsgWnd::sigCamInfoUpdate);
    // The change of selection sends the request; the spy was made before it, so the answer cannot
    // be missed.
    card.SetWndSelected(true);
    QVERIFY(spy.wait(5000));
    QCOMPARE(spy[0][0].toString(), QString::fromStdString(info.deviceSerial));
    // The answer has replaced the -1, so this second change has nothing left to ask.
    card.SetWndSelected(false); // known now: not asked again
    // Leaves time for a second request to reach the journal before the requests are counted.
    QTest::qWait(300);
    int asked = 0;
    for (const QJsonValue& v : m_sim.requests())
        asked += v.toObject().value("path").toString() == "/api/resource/v2/camera/info" ? 1 : 0;
    QCOMPARE(asked, 1);
}

QTEST_MAIN(TestAlarmViewPictures)
#include "tst_alarmview_pictures.moc"
