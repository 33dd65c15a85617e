// The simulator's video service on the wire: the stream framing, stamps,
// encryption with the camera's code, pacing and the admin knobs.

#include "cloudsimprocess.h"
#include "tvscrypto.h"
#include "tvsstream.h"
#include "vistreawire.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

#include <cstring>

namespace {

// The ordinary camera of these cases: it goes with the ordinary access token, which open() and
// fetch() send. The token table sets it against a hosted one.
const char kCamera[] = "F31640074";

// One frame taken off the wire: the kind from its head, and a copy of the payload without the
// head.
struct Frame {
    int kind = 0;
    QByteArray payload;
};

// Walks the body head by head. complete is true only if the last whole frame ends exactly at the
// end of the body, so a cut-off frame or stray bytes make it false. An empty body that yields no
// frame counts as complete too, so callers also look at the frames themselves.
QVector<Frame> framesOf(const QByteArray& body, bool* complete)
{
    QVector<Frame> frames;
    int offset = 0;
    vistreawire::WireFrame head;
    // The order matters: head is read only once parseFrame has accepted it. The second condition
    // keeps out a frame whose payload would run past the end of the body.
    while (vistreawire::parseFrame(body.constData() + offset, size_t(body.size() - offset), &head)
           && offset + int(sizeof head + head.length) <= body.size()) {
        frames.append(Frame{head.kind, body.mid(offset + int(sizeof head), int(head.length))});
        offset += int(sizeof head + head.length);
    }
    *complete = offset == body.size();
    return frames;
}

// Yesterday's local date with the given time, so that a requested range lies wholly in the past at
// whatever hour the test runs.
QString yesterday(const char* time)
{
    return QDate::currentDate().addDays(-1).toString(QStringLiteral("yyyy-MM-dd ")) + QLatin1String(time);
}

} // namespace

// One simulator process serves all cases. A streaming case gets an id from open() and hands it to
// fetch(), and framesOf() splits what comes back. Both helpers are private but not slots, so Qt
// Test doesn't run them as cases.
class TstVideoService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void encryptedDownloadOnTheWire();
    void playbackAndDeviceDownloadsArePaced();
    void streamsAreFetchedOnce();
    void knobsAreChecked();
    void eachCameraTakesItsKindOfToken_data();
    void eachCameraTakesItsKindOfToken();

private:
    QString open(const QJsonObject& request);
    QByteArray fetch(const QString& id, qint64* elapsedMs = nullptr);

    CloudSimProcess m_sim;
};

void TstVideoService::initTestCase()
{
    // A failed check here makes Qt Test skip the cases, none of which can do without the
    // simulator.
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
    // The tokens the cases send, issued as a sign-in would.
    QVERIFY(!m_sim.issueTokens({{"accessToken", "token-1"}, {"trustAccessToken", "trust-1"}}).isEmpty());
    QVERIFY(!m_sim.issueTokens({{"accessToken", "at3-0011aa"}, {"trustAccessToken", "tat3-0011aa"}}).isEmpty());
    QVERIFY(!m_sim.issueTokens({{"trustAccessToken", "tat-5"}}).isEmpty());
}

void TstVideoService::init()
{
    // Qt Test calls this before each case and each data row, so that knobs set by one, such as
    // encrypted or offline, don't carry over into the next.
    QCOMPARE(m_sim.post(QStringLiteral("/__admin/camera/reset"), "{}").status, 200);
}

// Posts the request and waits in a local event loop. A refusal, a failed connection or an answer
// that isn't JSON all end as an empty id, because missing JSON values read as empty; callers see
// no reason for the failure.
QString TstVideoService::open(const QJsonObject& request)
{
    QNetworkAccessManager network;
    // The simulator is to be reached directly, whatever proxy the application or the system has
    // set.
    network.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest post(QUrl(m_sim.httpUrl().toString() + QLatin1String("/vistrea/v1/stream/open")));
    post.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // The SDK's token header: an ordinary access token, as ordinary cameras take.
    post.setRawHeader("Authorization", "Bearer token-1");
    QNetworkReply* reply = network.post(post, QJsonDocument(request).toJson());
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QJsonObject json = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    return json.value(QLatin1String("data")).toObject().value(QLatin1String("streamId")).toString();
}

// Gives the body only for status 200 and an empty array for anything else. elapsedMs is written in
// either case and covers the time from before the connection is made until the reply has finished.
QByteArray TstVideoService::fetch(const QString& id, qint64* elapsedMs)
{
    QElapsedTimer timer;
    timer.start();
    // With the open's token, as the SDK fetches it.
    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest get(QUrl(m_sim.httpUrl().toString() + QLatin1String("/vistrea/v1/stream/") + id));
    get.setRawHeader("Authorization", "Bearer token-1");
    QNetworkReply* reply = network.get(get);
    QSignalSpy done(reply, &QNetworkReply::finished);
    // A reply that has already finished won't signal again, so waiting for it would use up the
    // full 20 seconds.
    if (!reply->isFinished() && !done.wait(20000))
        reply->abort();
    if (elapsedMs)
        *elapsedMs = timer.elapsed();
    const QByteArray body = reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return status == 200 ? body : QByteArray();
}

void TstVideoService::encryptedDownloadOnTheWire()
{
    // The code has to be set before the stream is opened, as the header and the records are
    // checked against it below.
    QVERIFY(m_sim.post(QStringLiteral("/__admin/camera"),
        QJsonDocument(QJsonObject{{"deviceSerial", kCamera}, {"channelNo", 1}, {"encrypted", true},
                          {"verifyCode", "HJKLMN"}})
            .toJson())
        .status == 200);
    const QString start = yesterday("08:00:00");
    const QString id = open(QJsonObject{{"kind", "download"}, {"deviceSerial", kCamera}, {"channelNo", 1},
        {"source", "cloud"}, {"start", start}, {"end", yesterday("08:00:02")}});
    QVERIFY(!id.isEmpty());
    bool complete = false;
    const QVector<Frame> frames = framesOf(fetch(id), &complete);
    QVERIFY(complete);
    // A header, at least one data frame and the end. This also guards first() and last(), which
    // must not be called on an empty vector.
    QVERIFY(frames.size() >= 3);
    QCOMPARE(frames.first().kind, int(vistreawire::FrameHeader));
    QCOMPARE(frames.last().kind, int(vistreawire::FrameEnd));

    tvs::TvsHeader header;
    QVERIFY(tvs::parseHeader(frames.first().payload.constData(), size_t(frames.first().payload.size()), &header));
    QCOMPARE(int(header.encrypted), 1);
    // The header's check value tells a right code from a wrong one without decrypting anything; a
    // code that differs in its last letter alone must fail.
    QVERIFY(tvs::keyMatches("HJKLMN", header.keyCheck));
    QVERIFY(!tvs::keyMatches("HJKLMM", header.keyCheck));
    const qint64 startMs = QDateTime::fromString(start, QStringLiteral("yyyy-MM-dd HH:mm:ss")).toMSecsSinceEpoch();
    QCOMPARE(qint64(header.startTimeMs), startMs);

    uint8_t right[16];
    uint8_t wrong[16];
    tvs::streamKey("HJKLMN", right);
    tvs::streamKey("HJKLMM", wrong);
    // The length is given because the literal holds zero bytes: without it the array would end at
    // the first one and be empty, and startsWith() would then hold for every payload.
    const QByteArray startCode("\x00\x00\x00\x01", 4);
    int pictures = 0;
    uint32_t lastSequence = 0;
    // Leaves out the header and the end: with five frames, i runs over 1, 2 and 3.
    for (int i = 1; i + 1 < frames.size(); ++i) {
        QCOMPARE(frames.at(i).kind, int(vistreawire::FrameData));
        const QByteArray& block = frames.at(i).payload;
        int offset = 0;
        tvs::TvsRecord record;
        // A data frame may carry several records back to back. The loop ends at the end of the
        // block or at a head that doesn't parse; the comparison after it tells the two apart.
        while (offset < block.size()
               && tvs::parseRecordHead(block.constData() + offset, size_t(block.size() - offset), &record)) {
            const QByteArray payload = block.mid(offset + int(sizeof record), int(record.length));
            // The range is half open: a record stamped exactly 2000 ms after the start belongs to
            // the next stretch.
            QVERIFY(qint64(record.timestampMs) >= startMs && qint64(record.timestampMs) < startMs + 2000);
            // Numbers must rise by one across frames too, as lastSequence outlives the block.
            // Until the first picture has been seen there is no check, so the stream may start at
            // any number.
            QVERIFY(pictures == 0 || record.sequence == lastSequence + 1);
            lastSequence = record.sequence;
            if (record.type == tvs::RecordVideo) {
                QVERIFY(!payload.startsWith(startCode));
                // cryptPayload works in place, so each key gets its own copy of the payload. The
                // record's stamp and number go in with the key, so both must come from this very
                // record.
                QByteArray plain = payload;
                tvs::cryptPayload(right, record.timestampMs, record.sequence, reinterpret_cast<uint8_t*>(plain.data()),
                    size_t(plain.size()));
                QVERIFY(plain.startsWith(startCode));
                QByteArray garbage = payload;
                tvs::cryptPayload(wrong, record.timestampMs, record.sequence,
                    reinterpret_cast<uint8_t*>(garbage.data()), size_t(garbage.size()));
                QVERIFY(!garbage.startsWith(startCode));
                ++pictures;
            }
            offset += int(sizeof record + record.length);
        }
        // Falls short if bytes are left over, and overshoots if the last record claims more than
        // the block holds.
        QCOMPARE(offset, block.size());
    }
    // Two seconds at 15 pictures a second.
    QCOMPARE(pictures, 30);
}

void TstVideoService::playbackAndDeviceDownloadsArePaced()
{
    // Two seconds each: playback at the recording's pace, a device's download
    // at 16 times that (its upload), the cloud's as fast as it is read.
    QJsonObject request{{"deviceSerial", kCamera}, {"channelNo", 1}, {"source", "device"},
        {"start", yesterday("09:00:00")}, {"end", yesterday("09:00:02")}};
    // Changes the shared request, so each call sets both kind and source. A stream that is cut
    // short or lacks its end frame gives -1, which fails every lower bound below.
    const auto elapsed = [&](const char* kind, const char* source) {
        request.insert(QStringLiteral("kind"), QLatin1String(kind));
        request.insert(QStringLiteral("source"), QLatin1String(source));
        qint64 ms = -1;
        bool complete = false;
        const QVector<Frame> frames = framesOf(fetch(open(request), &ms), &complete);
        return complete && !frames.isEmpty() && frames.last().kind == int(vistreawire::FrameEnd) ? ms : -1;
    };
    const qint64 playback = elapsed("playback", "device");
    const qint64 device = elapsed("download", "device");
    const qint64 cloud = elapsed("download", "cloud");
    // Playback should take about 2000 ms, and 1700 leaves some slack. The device's download should
    // take 2000 / 16 = 125 ms, so under 100 it wasn't paced. The upper bound of 1500 keeps both
    // downloads clear of playback.
    QVERIFY2(playback >= 1700 && device >= 100 && device < 1500 && cloud >= 0 && cloud < 1500,
        qPrintable(QStringLiteral("%1 / %2 / %3").arg(playback).arg(device).arg(cloud)));
}

void TstVideoService::streamsAreFetchedOnce()
{
    const QString id = open(QJsonObject{{"kind", "download"}, {"deviceSerial", kCamera}, {"channelNo", 1},
        {"source", "device"}, {"start", yesterday("09:00:00")}, {"end", yesterday("09:00:01")}});
    QVERIFY(!fetch(id).isEmpty());
    // The first fetch has used up the id: a second one finds nothing, and a control request is
    // refused through the code in its JSON.
    QCOMPARE(m_sim.get(QStringLiteral("/vistrea/v1/stream/") + id).status, 404);
    const QJsonObject controlled =
        m_sim.post(QStringLiteral("/vistrea/v1/stream/%1/control").arg(id), R"({"pause": true})").json();
    QCOMPARE(controlled.value(QLatin1String("code")).toString(), QLatin1String("310001"));
}

void TstVideoService::knobsAreChecked()
{
    const auto status = [this](const QJsonObject& body) {
        return m_sim.post(QStringLiteral("/__admin/camera"), QJsonDocument(body).toJson()).status;
    };
    // The valid request comes first, with the same camera and channel as most of the refused ones,
    // so that their 400 comes from the one value that differs: an unknown serial, a string for a
    // boolean, an unknown mode or level.
    QCOMPARE(status(QJsonObject{{"deviceSerial", kCamera}, {"channelNo", 1}, {"offline", true}}), 200);
    QCOMPARE(status(QJsonObject{{"deviceSerial", "NOSUCH"}, {"channelNo", 1}, {"offline", true}}), 400);
    QCOMPARE(status(QJsonObject{{"deviceSerial", kCamera}, {"channelNo", 1}, {"offline", "yes"}}), 400);
    QCOMPARE(status(QJsonObject{{"deviceSerial", kCamera}, {"channelNo", 1}, {"stopMode", "later"}}), 400);
    QCOMPARE(status(QJsonObject{{"deviceSerial", kCamera}, {"channelNo", 1}, {"unsupportedLevels", QJsonArray{5}}}),
        400);
}

void TstVideoService::eachCameraTakesItsKindOfToken_data()
{
    // Names and types must match the QFETCH lines of the case. The code column is the one in the
    // JSON answer, not the HTTP status.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<QString>("code");
    const QString open = QStringLiteral("/vistrea/v1/stream/open");
    const QString records = QStringLiteral("/vistrea/v1/records");
    const QString hosted = QStringLiteral("F31640777");
    const QString plain = QLatin1String(kCamera);
    QTest::newRow("hosted, trust token") << open << hosted << QByteArray("trust-1") << "200";
    QTest::newRow("hosted, trust token as issued") << open << hosted << QByteArray("tat3-0011aa") << "200";
    QTest::newRow("hosted, ordinary token") << open << hosted << QByteArray("token-1") << "310002";
    QTest::newRow("hosted, ordinary token as issued") << open << hosted << QByteArray("at3-0011aa") << "310002";
    QTest::newRow("ordinary, ordinary token") << open << plain << QByteArray("token-1") << "200";
    QTest::newRow("ordinary, trust token") << open << plain << QByteArray("trust-1") << "310002";
    QTest::newRow("ordinary, trust token as issued") << open << plain << QByteArray("tat-5") << "310002";
    // The record search is tried with the refused pairings only.
    QTest::newRow("record search: hosted, ordinary token") << records << hosted << QByteArray("token-1") << "310002";
    QTest::newRow("record search: ordinary, trust token") << records << plain << QByteArray("trust-1") << "310002";
}

// A hosted camera is reached with the trust access token only, any other with
// the ordinary access token only: the other kind is refused as a bad token.
void TstVideoService::eachCameraTakesItsKindOfToken()
{
    QFETCH(QString, path);
    QFETCH(QString, serial);
    QFETCH(QByteArray, token);
    QFETCH(QString, code);
    // One body serves both paths, so it has the fields of a live stream as well as a time range.
    const QJsonObject body{{"kind", "live"}, {"deviceSerial", serial}, {"channelNo", 1}, {"videoLevel", 0},
                           {"source", "cloud"}, {"start", yesterday("09:00:00")}, {"end", yesterday("09:30:00")}};
    // open() won't do here: it sends a fixed token and returns only the stream id, while this case
    // varies the token and needs the answer's code.
    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest post(QUrl(m_sim.httpUrl().toString() + path));
    post.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    post.setRawHeader("Authorization", "Bearer " + token);
    QNetworkReply* reply = network.post(post, QJsonDocument(body).toJson());
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QJsonObject json = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    // With no usable answer the code is empty, which matches no row, so a failed connection can't
    // pass for a refusal.
    QCOMPARE(json.value(QLatin1String("code")).toString(), code);
}

// No widgets are used, so a core application is enough; it also provides the event handling that
// the network calls rely on.
QTEST_GUILESS_MAIN(TstVideoService)
#include "tst_videoservice.moc"
