#include "rendx.h"
#include "rendxtestsupport.h"
#include "tvsstreamreader.h"

#include <QElapsedTimer>
#include <QImage>
#include <QCryptographicHash>
#include <QTest>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
}

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <limits>
#include <mutex>
#include <random>
#include <set>

namespace {

constexpr unsigned kSourceBuffer = 4194304;
constexpr int64_t kStart = 1714979289000; // 2024-05-06, a few hours either side of midnight UTC

ClipSpec spec(int width, int height, int fps, int seconds, const QString& serial = QStringLiteral("RDX00001"))
{
    return clipSpec(serial, width, height, fps, seconds, kStart);
}

struct Yuv {
    int y, u, v;
};

Yuv yuvOf(QRgb c)
{
    const double r = qRed(c), g = qGreen(c), b = qBlue(c);
    return {int(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255 + 0.5),
        int(128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255 + 0.5),
        int(128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255 + 0.5)};
}

// What the callbacks saw; callbacks come on the port's thread.
struct Collector {
    int port = -1;
    std::atomic<int> displayed{0};
    std::atomic<int> decoded{0};
    std::atomic<int> audio{0};
    std::atomic<int> encChanges{0};
    std::atomic<int> wrong{0};      // a record that breaks the contract
    std::atomic<bool> freed{false}; // set once FreePort returned
    std::atomic<int> afterFree{0};
    std::atomic<int> freeAt{0};     // FreePort from inside the display callback at this picture
    std::atomic<bool> checkTime{false};
    std::atomic<int> timeMismatches{0};
    std::atomic<int> sleepUs{0};

    std::mutex mutex; // guards the fields below
    std::set<const char*> pictureBuffers; // of the decode callback
    std::vector<std::chrono::steady_clock::time_point> shownAt;
    const char* newestPicture = nullptr;
    int lastWidth = 0, lastHeight = 0;
    Yuv corner{-1, -1, -1};      // first decoded picture (packed copy)
    Yuv shownCorner{-1, -1, -1}; // last shown picture (decoder's planes)
    bool keepDigests = false;
    std::vector<QByteArray> digests; // of each decoded picture's packed I420, with keepDigests
    std::vector<std::thread::id> displayThreads; // of each display callback
};

QByteArray digestOf(const uint8_t* i420, int size)
{
    return QCryptographicHash::hash(QByteArray::fromRawData(reinterpret_cast<const char*>(i420), size),
        QCryptographicHash::Md5);
}

// Digests of the stream's pictures decoded by plain libavcodec, as packed I420.
std::vector<QByteArray> referenceDigests(const TestStream& s)
{
    std::vector<QByteArray> out;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->thread_count = 1;
    ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        return out;
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<uint8_t> packed;
    for (QByteArray& padded : paddedVideoPayloads(s)) {
        packet->data = reinterpret_cast<uint8_t*>(padded.data());
        packet->size = padded.size() - AV_INPUT_BUFFER_PADDING_SIZE;
        if (avcodec_send_packet(ctx, packet) < 0)
            continue;
        while (avcodec_receive_frame(ctx, frame) >= 0) {
            const int size = av_image_get_buffer_size(AVPixelFormat(frame->format), frame->width, frame->height, 1);
            packed.resize(size_t(size));
            av_image_copy_to_buffer(packed.data(), size, frame->data, frame->linesize, AVPixelFormat(frame->format),
                frame->width, frame->height, 1);
            out.push_back(digestOf(packed.data(), size));
            av_frame_unref(frame);
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
    return out;
}

void onDisplay(RENDX_DISPLAY_INFO* info)
{
    auto* c = static_cast<Collector*>(info->pUser);
    if (c->freed)
        ++c->afterFree;
    if (info->nPort != c->port || !info->pBuf || !info->pU || !info->pV || info->nType != RENDX_FRAME_VIDEO_I420
        || info->nStrideY < info->nWidth || info->nStrideUV < info->nWidth / 2
        || info->nBufLen != info->nStrideY * info->nHeight)
        ++c->wrong;
    {
        std::lock_guard<std::mutex> lock(c->mutex);
        c->lastWidth = info->nWidth;
        c->lastHeight = info->nHeight;
        c->shownAt.push_back(std::chrono::steady_clock::now());
        c->displayThreads.push_back(std::this_thread::get_id());
        c->shownCorner = {uint8_t(info->pBuf[4 * info->nStrideY + 4]), uint8_t(info->pU[2 * info->nStrideUV + 2]),
            uint8_t(info->pV[2 * info->nStrideUV + 2])};
    }
    if (c->checkTime) {
        // The time of the picture on screen is the record's time, in local time.
        RENDX_SYSTEM_TIME st{};
        const int64_t ms = kStart + info->nStamp;
        const time_t seconds = time_t(ms / 1000);
        struct tm t;
        localtime_r(&seconds, &t);
        const unsigned packed = unsigned(t.tm_year + 1900 - 2000) << 26 | unsigned(t.tm_mon + 1) << 22
            | unsigned(t.tm_mday) << 17 | unsigned(t.tm_hour) << 12 | unsigned(t.tm_min) << 6 | unsigned(t.tm_sec);
        if (!Rendx_GetSystemTime(info->nPort, &st) || int(st.dwYear) != t.tm_year + 1900
            || int(st.dwMon) != t.tm_mon + 1 || int(st.dwDay) != t.tm_mday || int(st.dwHour) != t.tm_hour
            || int(st.dwMin) != t.tm_min || int(st.dwSec) != t.tm_sec || st.dwMs != unsigned(ms % 1000)
            || Rendx_GetSpecialData(info->nPort) != packed)
            ++c->timeMismatches;
    }
    const int n = ++c->displayed;
    if (c->sleepUs) {
        std::this_thread::sleep_for(std::chrono::microseconds(c->sleepUs.load()));
        // Still running once FreePort returned: it did not wait for us.
        if (c->freed)
            ++c->afterFree;
    }
    if (c->freeAt && n == c->freeAt) {
        if (!Rendx_FreePort(info->nPort))
            ++c->wrong;
        c->freed = true;
    }
}

void onDecode(int port, char* buf, int size, RENDX_FRAME_INFO* info, void* user, void*)
{
    auto* c = static_cast<Collector*>(user);
    if (c->freed)
        ++c->afterFree;
    if (info->nType == RENDX_FRAME_AUDIO_PCM16) {
        if (size != 800 || !buf || buf[0] != char(0x5A))
            ++c->wrong;
        ++c->audio;
        return;
    }
    if (port != c->port || !buf || info->nType != RENDX_FRAME_VIDEO_I420
        || size != info->nWidth * info->nHeight * 3 / 2 || int(info->dwFrameNum) != c->decoded + 1)
        ++c->wrong;
    {
        std::lock_guard<std::mutex> lock(c->mutex);
        c->pictureBuffers.insert(buf);
        c->newestPicture = buf;
        if (c->keepDigests)
            c->digests.push_back(digestOf(reinterpret_cast<const uint8_t*>(buf), size));
    }
    if (++c->decoded == 1) {
        // Background at the top-left corner: I420, U after Y, V after U.
        const auto* p = reinterpret_cast<const uint8_t*>(buf);
        const int w = info->nWidth, h = info->nHeight;
        std::lock_guard<std::mutex> lock(c->mutex);
        c->corner = {p[4 * w + 4], p[w * h + 2 * (w / 2) + 2], p[w * h + (w / 2) * (h / 2) + 2 * (w / 2) + 2]};
    }
}

void onEncChange(int port, void* user)
{
    auto* c = static_cast<Collector*>(user);
    if (port != c->port)
        ++c->wrong;
    ++c->encChanges;
}

// A port with the stream open and all callbacks on c, not yet playing.
int openPort(const TestStream& s, int mode, Collector* c, unsigned buffer = kSourceBuffer)
{
    int port = -1;
    if (!Rendx_GetPort(&port))
        return -1;
    c->port = port;
    if (!Rendx_SetStreamOpenMode(port, mode) || !Rendx_OpenStream(port, s.header.constData(), unsigned(s.header.size()), buffer)
        || !Rendx_SetDisplayCallBackEx(port, onDisplay, c) || !Rendx_SetDecCallBackExMend(port, onDecode, nullptr, 0, c)
        || !Rendx_SetEncTypeChangeCallBack(port, onEncChange, c)) {
        Rendx_FreePort(port);
        return -1;
    }
    return port;
}

// The stream with the time of picture i (and of its overlay) set to stamp(i).
TestStream restamped(const TestStream& s, const std::function<uint64_t(int)>& stamp)
{
    TestStream out{s.header, QByteArray()};
    int picture = 0;
    for (TvsStreamReader::Record record : streamRecords(s)) {
        record.head.timestampMs = stamp(picture);
        if (record.head.type == tvs::RecordVideo)
            ++picture;
        out.body += TvsStreamReader::recordBytes(record.head, record.payload);
    }
    return out;
}

// Bytes the heap holds for the whole process.
size_t heapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// Frees the port when a test function ends early, before its collector goes
// (the port's thread would call into a collector that is gone).
struct PortGuard {
    int port;
    ~PortGuard()
    {
        if (port >= 0)
            Rendx_FreePort(port);
    }
};

bool setKey(int port, const char* code)
{
    char key[128] = {0};
    qstrncpy(key, code, sizeof key);
    return Rendx_SetSecretKey(port, 1, key, 128);
}

} // namespace

class TestRendx : public QObject
{
    Q_OBJECT

private slots:
    void decodesPicturesOfTheStreamSize_data();
    void decodesPicturesOfTheStreamSize();
    void pictureTimeIsTheRecordTime();
    void jpegOfThePictureOnScreen();
    void picturesMatchPlainDecoding_data();
    void picturesMatchPlainDecoding();
    void encryptedStreams_data();
    void encryptedStreams();
    void pictureSizeChangeIsReported();
    void decodeBuffersStayFewWhileSizesAlternate();
    void garbageTimesKeepTheFilePace_data();
    void garbageTimesKeepTheFilePace();
    void fullSourceBufferFailsAtOnce();
    void pauseAndSpeedChangeTheDisplayRate();
    void soundRecordsPlayAndReachTheDecodeCallback();
    void freePortWhileDecoding();
    void freePortFromInsideItsCallback();
    void liveRecordsAtPaceAreShownByTheFeedingThread_data();
    void liveRecordsAtPaceAreShownByTheFeedingThread();
    void sparesWaitForOtherStartingPorts_data();
    void sparesWaitForOtherStartingPorts();
    void argumentAndOrderErrors();
};

void TestRendx::decodesPicturesOfTheStreamSize_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("mode");
    QTest::newRow("640x360 live") << 640 << 360 << RENDX_STREAM_REALTIME;
    QTest::newRow("352x288 file") << 352 << 288 << RENDX_STREAM_FILE;
    QTest::newRow("1280x720 live") << 1280 << 720 << RENDX_STREAM_REALTIME;
}

void TestRendx::decodesPicturesOfTheStreamSize()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, mode);
    const ClipSpec clip = spec(width, height, 15, 2);
    const TestStream s = loadClip(clip);
    QVERIFY(!s.header.isEmpty());
    Collector c;
    const int port = openPort(s, mode, &c);
    PortGuard guard{port};
    QVERIFY(port >= 0);
    int w = 0, h = 0;
    QVERIFY(!Rendx_GetPictureSize(port, &w, &h));
    QCOMPARE(Rendx_GetLastError(port), RENDX_ERR_NO_PICTURE);
    QVERIFY(Rendx_Play(port, 0));
    StreamFeeder feeder(port, s.body);
    feeder.start();

    QVERIFY(waitFor([&] { return c.displayed == 30; }, 15000));
    QCOMPARE(c.decoded.load(), 30);
    QCOMPARE(c.wrong.load(), 0);
    QCOMPARE(c.encChanges.load(), 0);
    QVERIFY(Rendx_GetPictureSize(port, &w, &h));
    QCOMPARE(QSize(w, h), QSize(width, height));
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        QCOMPARE(QSize(c.lastWidth, c.lastHeight), QSize(width, height));
        const Yuv expected = yuvOf(ClipMaker::backgroundColor(clip));
        for (const Yuv& corner : {c.corner, c.shownCorner}) {
            QVERIFY2(qAbs(corner.y - expected.y) <= 6 && qAbs(corner.u - expected.u) <= 6
                    && qAbs(corner.v - expected.v) <= 6,
                qPrintable(QStringLiteral("corner %1/%2/%3, expected %4/%5/%6")
                               .arg(corner.y).arg(corner.u).arg(corner.v)
                               .arg(expected.y).arg(expected.u).arg(expected.v)));
        }
    }
    feeder.stop();
    QVERIFY(Rendx_Stop(port));
    QVERIFY(Rendx_CloseStream(port));
    QVERIFY(Rendx_FreePort(port));
}

void TestRendx::pictureTimeIsTheRecordTime()
{
    const TestStream s = loadClip(spec(320, 180, 10, 2));
    Collector c;
    c.checkTime = true;
    const int port = openPort(s, RENDX_STREAM_REALTIME, &c);
    PortGuard guard{port};
    QVERIFY(port >= 0);
    RENDX_SYSTEM_TIME st{};
    QVERIFY(!Rendx_GetSystemTime(port, &st));
    QCOMPARE(Rendx_GetSpecialData(port), 0xFFFFFFFFu);
    QVERIFY(Rendx_Play(port, 0));
    StreamFeeder feeder(port, s.body);
    feeder.start();
    QVERIFY(waitFor([&] { return c.displayed == 20; }, 10000));
    QCOMPARE(c.timeMismatches.load(), 0);
    QVERIFY(Rendx_FreePort(port));
}

void TestRendx::jpegOfThePictureOnScreen()
{
    const ClipSpec clip = spec(640, 360, 15, 1);
    const TestStream s = loadClip(clip);
    Collector c;
    const int port = openPort(s, RENDX_STREAM_REALTIME, &c);
    PortGuard guard{port};
    QVERIFY(port >= 0);
    QByteArray buffer(640 * 360 * 3 / 2, 0);
    unsigned written = 0;
    QVERIFY(!Rendx_GetJPEG(port, reinterpret_cast<unsigned char*>(buffer.data()), unsigned(buffer.size()), &written));
    QCOMPARE(Rendx_GetLastError(port), RENDX_ERR_NO_PICTURE);

    QVERIFY(Rendx_Play(port, 0));
    StreamFeeder feeder(port, s.body);
    feeder.start();
    QVERIFY(waitFor([&] { return c.displayed == 15; }, 10000));

    QVERIFY(Rendx_GetJPEG(port, reinterpret_cast<unsigned char*>(buffer.data()), unsigned(buffer.size()), &written));
    QVERIFY(written > 0 && written <= unsigned(buffer.size()));
    const QImage jpeg = QImage::fromData(reinterpret_cast<const uchar*>(buffer.constData()), int(written), "JPEG");
    QCOMPARE(jpeg.size(), QSize(640, 360));
    const QRgb corner = jpeg.pixel(4, 4), expected = ClipMaker::backgroundColor(clip);
    QVERIFY(qAbs(qRed(corner) - qRed(expected)) <= 10 && qAbs(qGreen(corner) - qGreen(expected)) <= 10
        && qAbs(qBlue(corner) - qBlue(expected)) <= 10);

    // Too small a buffer: the error callers retry on.
    QVERIFY(!Rendx_GetJPEG(port, reinterpret_cast<unsigned char*>(buffer.data()), 100, &written));
    QCOMPARE(Rendx_GetLastError(port), RENDX_ERR_BUFFER_SMALL);
    QVERIFY(Rendx_FreePort(port));
}

// The port hands its packets to the decoder without copying them and reuses
// their buffers and frames: every picture must still be the one libavcodec
// decodes from the same records, also when the payload is decrypted in place.
void TestRendx::picturesMatchPlainDecoding_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("encrypted");
    QTest::newRow("640x360") << 640 << 360 << false;
    QTest::newRow("1280x720 encrypted") << 1280 << 720 << true;
    QTest::newRow("352x288 encrypted") << 352 << 288 << true;
}

void TestRendx::picturesMatchPlainDecoding()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, encrypted);
    const TestStream plain = loadClip(spec(width, height, 15, 3));
    QVERIFY(!plain.header.isEmpty());
    const std::vector<QByteArray> expected = referenceDigests(plain);
    QCOMPARE(int(expected.size()), 45);
    const TestStream s = encrypted ? encryptStream(plain, "ABCDEF") : plain;
    Collector c;
    c.keepDigests = true;
    const int port = openPort(s, RENDX_STREAM_REALTIME, &c);
    PortGuard guard{port};
    QVERIFY(port >= 0);
    if (encrypted)
        QVERIFY(setKey(port, "ABCDEF"));
    QVERIFY(Rendx_Play(port, 0));
    StreamFeeder feeder(port, s.body);
    feeder.start();
    QVERIFY(waitFor([&] { return c.decoded == 45; }, 15000));
    feeder.stop();
    QVERIFY(Rendx_FreePort(port));
    guard.port = -1;
    QCOMPARE(c.wrong.load(), 0);
    std::lock_guard<std::mutex> lock(c.mutex);
    QCOMPARE(int(c.digests.size()), 45);
    for (size_t i = 0; i < expected.size(); ++i)
        QVERIFY2(c.digests[i] == expected[i], qPrintable(QStringLiteral("picture %1 differs").arg(i)));
}

void TestRendx::encryptedStreams_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("laterKey"); // set after a second of playing, empty: none
    QTest::addColumn<bool>("pictures");
    QTest::newRow("right key") << QByteArray("ABCDEF") << QByteArray() << true;
    QTest::newRow("wrong key") << QByteArray("ABCDEX") << QByteArray() << false;
    QTest::newRow("no key") << QByteArray() << QByteArray() << false;
    QTest::newRow("right key after a wrong one") << QByteArray("WRONG1") << QByteArray("ABCDEF") << true;
}

void TestRendx::encryptedStreams()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, laterKey);
    QFETCH(bool, pictures);
    const TestStream s = encryptStream(loadClip(spec(320, 180, 15, 4)), "ABCDEF");
    Collector c;
    const int port = openPort(s, RENDX_STREAM_REALTIME, &c);
    PortGuard guard{port};
    QVERIFY(port >= 0);
    QVERIFY(setKey(port, key.constData()));
    QVERIFY(Rendx_Play(port, 0));
    // The SDK feeds at the stream's pace; a second's worth first.
    const int half = s.body.size() / 4;
    StreamFeeder first(port, s.body.left(half));
    first.start();
    QTest::qWait(1000);
    first.stop();
    QVERIFY(first.done());
    if (key != "ABCDEF") {
        // The port reads what was fed at its own pace: on a busy machine the
        // first record may still be on its way after the second.
        QVERIFY(waitFor([&] { return c.encChanges > 0; }, 10000));
        QCOMPARE(c.displayed.load(), 0);
        QCOMPARE(c.decoded.load(), 0);
        QCOMPARE(c.encChanges.load(), 1); // once, not per record
        QCOMPARE(Rendx_GetLastError(port), RENDX_ERR_SECRET_KEY);
    }
    if (!laterKey.isEmpty())
        QVERIFY(setKey(port, laterKey.constData()));
    StreamFeeder rest(port, s.body.mid(half));
    rest.start();
    if (pictures) {
        QVERIFY(waitFor([&] { return c.displayed >= 30; }, 10000));
        QCOMPARE(c.wrong.load(), 0);
    } else {
        QVERIFY(waitFor([&] { return rest.done(); }, 10000));
        QTest::qWait(300);
        QCOMPARE(c.displayed.load(), 0);
        QCOMPARE(c.encChanges.load(), 1);
    }
    rest.stop();
    QVERIFY(Rendx_FreePort(port));
}

void TestRendx::pictureSizeChangeIsReported()
{
    const TestStream big = loadClip(spec(640, 360, 15, 1));
    const TestStream small = loadClip(spec(320, 180, 15, 1));
    const TestStream both = concatStreams(big, small);
    Collector c;
    const int port = openPort(both, RENDX_STREAM_REALTIME, &c);
    PortGuard guard{port};
    QVERIFY(port >= 0);
    QVERIFY(Rendx_Play(port, 0));
    StreamFeeder feeder(port, both.body);
    feeder.start();
    QVERIFY(waitFor([&] { return c.displayed == 30; }, 10000));
    QCOMPARE(c.encChanges.load(), 1);
    int w = 0, h = 0;
    QVERIFY(Rendx_GetPictureSize(port, &w, &h));
    QCOMPARE(QSize(w, h), QSize(320, 180));
    QVERIFY(Rendx_FreePort(port));
}

void TestRendx::decodeBuffersStayFewWhileSizesAlternate()
{
    // One picture per clip, each a key frame: the size changes with every picture.
    const ClipSpec bigClip = spec(640, 360, 1, 1, QStringLiteral("RDXBIG01"));
    const ClipSpec smallClip = spec(320, 180, 1, 1, QStringLiteral("RDXSML01"));
    const TestStream big = loadClip(bigClip);
    const TestStream small = loadClip(smallClip);
    QVERIFY(!big.body.isEmpty() && !small.body.isEmpty());
    const QByteArray pair = big.body + small.body;
    Collector c;
    const int port = openPort(big, RENDX_STREAM_REALTIME, &c);
    PortGuard guard{port};
    QVERIFY(port >= 0);
    QVERIFY(Rendx_Play(port, 0));

    StreamFeeder warmUp(port, pair.repeated(10));
    warmUp.start();
    QVERIFY(waitFor([&] { return c.decoded == 20; }, 15000));
    warmUp.stop();
    const size_t before = heapInUse();
    StreamFeeder feeder(port, pair.repeated(100));
    feeder.start();
    QVERIFY(waitFor([&] { return c.decoded == 220; }, 60000));
    const size_t after = heapInUse();
    feeder.stop();

    // Kept buffers would add 200 of 86 or 345 KB (43 MB).
    QVERIFY2(after < before + 4 * 1024 * 1024,
        qPrintable(QStringLiteral("heap grew by %1 KB").arg((qint64(after) - qint64(before)) / 1024)));
    QCOMPARE(c.wrong.load(), 0);
    std::lock_guard<std::mutex> lock(c.mutex);
    QCOMPARE(int(c.pictureBuffers.size()), 2); // one per size, reused
    // The newest picture stays readable where the callback gave it.
    const auto* p = reinterpret_cast<const uint8_t*>(c.newestPicture);
    const Yuv expected = yuvOf(ClipMaker::backgroundColor(smallClip));
    QVERIFY(qAbs(p[4 * 320 + 4] - expected.y) <= 6);
    QVERIFY(Rendx_FreePort(port));
}

namespace {

// Ways in which peers' stream times go wrong.
enum class Garbage { Back, Standing, HourJumps, SignedLimit, Extremes };

uint64_t garbageStamp(Garbage kind, int i)
{
    constexpr uint64_t kTop = std::numeric_limits<uint64_t>::max();
    constexpr uint64_t kSignBit = uint64_t(1) << 63;
    switch (kind) {
    case Garbage::Back:
        return uint64_t(kStart) - 1000 * uint64_t(i);
    case Garbage::Standing:
        return uint64_t(kStart);
    case Garbage::HourJumps:
        return uint64_t(kStart) + 3600000 * uint64_t(i);
    case Garbage::SignedLimit:
        return kSignBit - 50 + 100 * uint64_t(i);
    case Garbage::Extremes:
        return i % 2 == 0 ? kTop - uint64_t(i) : kSignBit + uint64_t(i); // back, or far ahead
    }
    return 0;
}

} // namespace

void TestRendx::garbageTimesKeepTheFilePace_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<quint64>("start"); // of the header
    QTest::newRow("back a second each") << int(Garbage::Back) << quint64(kStart);
    QTest::newRow("standing still") << int(Garbage::Standing) << quint64(kStart);
    QTest::newRow("ahead by an hour each") << int(Garbage::HourJumps) << quint64(kStart);
    QTest::newRow("across the signed limit") << int(Garbage::SignedLimit) << quint64(0);
    QTest::newRow("extremes") << int(Garbage::Extremes) << std::numeric_limits<quint64>::max();
}

void TestRendx::garbageTimesKeepTheFilePace()
{
    QFETCH(int, kind);
    QFETCH(quint64, start);
    // 20 pictures at 10 a second.
    TestStream s = restamped(loadClip(spec(320, 180, 10, 2)), [kind](int i) { return garbageStamp(Garbage(kind), i); });
    tvs::TvsHeader header;
    memcpy(&header, s.header.constData(), sizeof header);
    header.startTimeMs = start;
    s.header = TvsStreamReader::headerBytes(header);
    Collector c;
    const int port = openPort(s, RENDX_STREAM_FILE, &c);
    PortGuard guard{port};
    QVERIFY(port >= 0);
    QVERIFY(Rendx_InputData(port, s.body.constData(), unsigned(s.body.size())));
    QElapsedTimer timer;
    timer.start();
    QVERIFY(Rendx_Play(port, 0));
    // Not held back: a stalled port would wait for the stream time.
    QVERIFY2(waitFor([&] { return c.displayed == 20; }, 15000), qPrintable(QString::number(c.displayed)));
    // Not raced: unusable times fall back to the frame rate.
    QVERIFY2(timer.elapsed() >= 1700, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(c.wrong.load(), 0);
    QVERIFY(Rendx_FreePort(port));
}

void TestRendx::fullSourceBufferFailsAtOnce()
{
    const TestStream s = loadClip(spec(640, 360, 15, 4));
    Collector c;
    const unsigned buffer = 64 * 1024;
    const int port = openPort(s, RENDX_STREAM_REALTIME, &c, buffer);
    PortGuard guard{port};
    QVERIFY(port >= 0);
    // Not playing: nothing drains the buffer.
    int offset = 0;
    QElapsedTimer timer;
    for (;;) {
        timer.restart();
        const bool ok = Rendx_InputData(port, s.body.constData() + offset, 4000);
        QVERIFY(timer.elapsed() < 1000); // a blocking call would wait for ever: nothing drains
        if (!ok)
            break;
        offset += 4000;
        QVERIFY(offset <= int(buffer));
    }
    QCOMPARE(offset, int(buffer / 4000 * 4000));
    QCOMPARE(Rendx_GetLastError(port), RENDX_ERR_BUFFER_FULL);
    // A block too big for the rest fails whole; the rest still fits a smaller one.
    QVERIFY(Rendx_InputData(port, s.body.constData() + offset, buffer - unsigned(offset)));
    QVERIFY(Rendx_ResetSourceBuffer(port));
    QVERIFY(Rendx_InputData(port, s.body.constData(), buffer));
    // Playing drains it: the stream decodes from its first key frame.
    QVERIFY(Rendx_ResetSourceBuffer(port));
    QVERIFY(Rendx_Play(port, 0));
    StreamFeeder feeder(port, s.body);
    feeder.start();
    QVERIFY(waitFor([&] { return feeder.done(); }, 15000));
    QVERIFY(waitFor([&] { return c.displayed == 60; }, 5000));
    QVERIFY(Rendx_FreePort(port));
}

void TestRendx::pauseAndSpeedChangeTheDisplayRate()
{
    // A minute: enough left for every window below even when a busy machine
    // lets this thread's waits run long.
    const TestStream s = loadClip(spec(320, 180, 25, 60));
    Collector c;
    const int port = openPort(s, RENDX_STREAM_FILE, &c);
    PortGuard guard{port};
    QVERIFY(port >= 0);
    QVERIFY(Rendx_InputData(port, s.body.constData(), unsigned(s.body.size())));
    QVERIFY(Rendx_Play(port, 0));
    QVERIFY(waitFor([&] { return c.displayed > 0; }, 3000));

    // Pictures a second shown in the ms from now, by the times they were shown.
    auto countOver = [&](int ms) {
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + std::chrono::milliseconds(ms);
        QTest::qWait(ms); // ends past end
        std::lock_guard<std::mutex> lock(c.mutex);
        return int(std::count_if(c.shownAt.begin(), c.shownAt.end(),
                       [&](std::chrono::steady_clock::time_point t) { return t >= start && t < end; })
            * 1000 / ms);
    };
    // The upper bounds hold on any machine: pacing never shows pictures
    // sooner than their times. A busy machine may show fewer than the
    // stream's rate, so the speed-up is judged against the rate this run
    // reached: x4 shows far more than x1 did, which a speed change that
    // was ignored (x1 again) never does.
    const int normal = countOver(1000);
    QVERIFY2(normal >= 10 && normal <= 32, qPrintable(QString::number(normal)));

    QVERIFY(Rendx_Fast(port));
    QVERIFY(Rendx_Fast(port));
    const int fast = countOver(1000);
    QVERIFY2(fast >= normal * 2 && fast <= 125,
             qPrintable(QStringLiteral("%1 at x4, %2 at x1").arg(fast).arg(normal)));

    QVERIFY(Rendx_Pause(port, 1));
    QTest::qWait(200); // a picture being shown as the pause came still calls back
    QVERIFY(countOver(500) == 0);
    QVERIFY(Rendx_Pause(port, 0));

    for (int i = 0; i < 4; ++i)
        QVERIFY(Rendx_Slow(port));
    const int slow = countOver(2000); // x1/4: about 6 a second
    QVERIFY2(slow >= 3 && slow <= 9, qPrintable(QString::number(slow)));

    // 1/16 .. 16.
    QVERIFY(Rendx_Slow(port));
    QVERIFY(Rendx_Slow(port));
    QVERIFY(!Rendx_Slow(port));
    QCOMPARE(Rendx_GetLastError(port), RENDX_ERR_ORDER);
    QVERIFY(Rendx_FreePort(port));
}

void TestRendx::soundRecordsPlayAndReachTheDecodeCallback()
{
    // 50 ms blocks of 8 kHz 16-bit mono between the pictures.
    const TestStream clip = loadClip(spec(320, 180, 10, 1));
    TestStream s{clip.header, QByteArray()};
    int blocks = 0;
    for (const TvsStreamReader::Record& record : streamRecords(clip)) {
        s.body += TvsStreamReader::recordBytes(record.head, record.payload);
        if (record.head.type != tvs::RecordVideo)
            continue;
        tvs::TvsRecord audio = record.head;
        audio.type = tvs::RecordAudio;
        audio.flags = 0;
        s.body += TvsStreamReader::recordBytes(audio, QByteArray(800, char(0x5A)));
        ++blocks;
    }
    Collector c;
    const int port = openPort(s, RENDX_STREAM_REALTIME, &c);
    PortGuard guard{port};
    QVERIFY(port >= 0);
    QVERIFY(Rendx_PlaySound(port));
    QVERIFY(Rendx_Play(port, 0));
    StreamFeeder feeder(port, s.body);
    feeder.start();
    QVERIFY(waitFor([&] { return c.audio == blocks && c.displayed == 10; }, 5000));
    QCOMPARE(c.wrong.load(), 0);
    QVERIFY(Rendx_StopSound());
    QVERIFY(Rendx_FreePort(port));
}

void TestRendx::freePortWhileDecoding()
{
    const TestStream s = loadClip(spec(320, 180, 15, 4));
    std::mt19937 random(12345);
    std::vector<std::unique_ptr<Collector>> collectors;
    for (int round = 0; round < 40; ++round) {
        collectors.emplace_back(new Collector);
        Collector& c = *collectors.back();
        c.sleepUs = 1500; // widen the window in which a free meets a running callback
        const int port = openPort(s, round % 2 ? RENDX_STREAM_FILE : RENDX_STREAM_REALTIME, &c);
        PortGuard guard{port};
        QVERIFY(port >= 0);
        QVERIFY(Rendx_Play(port, 0));
        StreamFeeder feeder(port, s.body, true, true);
        feeder.start();
        QTest::qWait(int(random() % 40));
        switch (round % 3) {
        case 0: // the engines' order
            QVERIFY(Rendx_Stop(port));
            QVERIFY(Rendx_SetDisplayCallBackEx(port, nullptr, nullptr));
            QVERIFY(Rendx_CloseStream(port));
            break;
        case 1:
            QVERIFY(Rendx_Stop(port));
            break;
        default:
            break;
        }
        QVERIFY(Rendx_FreePort(port));
        c.freed = true;
        // The feeder runs into the freed port and ends.
        QVERIFY(waitFor([&] { return feeder.done(); }, 2000));
        feeder.stop();
    }
    QTest::qWait(100);
    for (const auto& c : collectors) {
        QCOMPARE(c->afterFree.load(), 0);
        QCOMPARE(c->wrong.load(), 0);
    }
}

void TestRendx::freePortFromInsideItsCallback()
{
    const TestStream s = loadClip(spec(320, 180, 15, 2));
    Collector c;
    c.freeAt = 3;
    const int port = openPort(s, RENDX_STREAM_REALTIME, &c);
    PortGuard guard{port};
    QVERIFY(port >= 0);
    QVERIFY(Rendx_Play(port, 0));
    StreamFeeder feeder(port, s.body);
    feeder.start();
    QVERIFY(waitFor([&] { return c.freed.load(); }, 5000));
    QVERIFY(waitFor([&] { return feeder.done(); }, 5000));
    QTest::qWait(200);
    QCOMPARE(c.displayed.load(), 3);
    QCOMPARE(c.afterFree.load(), 0);
    QCOMPARE(c.wrong.load(), 0);
    QVERIFY(!Rendx_Play(port, 0));
    QCOMPARE(Rendx_GetLastError(port), RENDX_ERR_PORT);
}

void TestRendx::liveRecordsAtPaceAreShownByTheFeedingThread_data()
{
    QTest::addColumn<int>("freeAt");
    QTest::newRow("whole stream") << 0;
    QTest::newRow("freed from inside a callback") << 12;
}

// A live stream fed one record at a time, as a camera sends it: once its
// first picture is out, the port's thread has nothing to do when a record
// comes, and the feeding thread decodes and shows it itself. Pictures stay
// whole, in order and bit-exact; a free from inside such a callback returns.
void TestRendx::liveRecordsAtPaceAreShownByTheFeedingThread()
{
    QFETCH(int, freeAt);
    const TestStream s = loadClip(spec(320, 180, 15, 3));
    QVERIFY(!s.header.isEmpty());
    const std::vector<QByteArray> expected = referenceDigests(s);
    QCOMPARE(int(expected.size()), 45);
    Collector c;
    c.keepDigests = true;
    c.freeAt = freeAt;
    const int port = openPort(s, RENDX_STREAM_REALTIME, &c);
    PortGuard guard{port};
    QVERIFY(port >= 0);
    QVERIFY(Rendx_Play(port, 0));
    int pictures = 0;
    for (const TvsStreamReader::Record& record : streamRecords(s)) {
        if (c.freed)
            break;
        const QByteArray block = TvsStreamReader::recordBytes(record.head, record.payload);
        // In two slices, the first not a whole record.
        const int cut = block.size() / 2;
        QVERIFY(Rendx_InputData(port, block.constData(), unsigned(cut)));
        QVERIFY(Rendx_InputData(port, block.constData() + cut, unsigned(block.size() - cut)));
        if (record.head.type != tvs::RecordVideo)
            continue;
        ++pictures;
        QVERIFY(waitFor([&] { return c.displayed >= pictures || c.freed; }, 5000));
        QTest::qWait(10); // the port's thread goes back to waiting meanwhile
    }
    if (freeAt) {
        QVERIFY(c.freed);
        guard.port = -1;
        QCOMPARE(c.displayed.load(), freeAt);
        QVERIFY(!Rendx_Play(port, 0));
        QCOMPARE(Rendx_GetLastError(port), RENDX_ERR_PORT);
    } else {
        QVERIFY(Rendx_FreePort(port));
        guard.port = -1;
        QCOMPARE(c.displayed.load(), 45);
    }
    QCOMPARE(c.afterFree.load(), 0);
    QCOMPARE(c.wrong.load(), 0);
    std::lock_guard<std::mutex> lock(c.mutex);
    QCOMPARE(int(c.digests.size()), freeAt ? freeAt : 45);
    for (size_t i = 0; i < c.digests.size(); ++i)
        QVERIFY2(c.digests[i] == expected[i], qPrintable(QStringLiteral("picture %1 differs").arg(i)));
    const auto here = std::count(c.displayThreads.begin(), c.displayThreads.end(), std::this_thread::get_id());
    QVERIFY2(c.displayThreads.front() != std::this_thread::get_id(), "the first picture is the port thread's");
    QVERIFY2(here > 0, "no picture was shown by the feeding thread");
}

void TestRendx::sparesWaitForOtherStartingPorts_data()
{
    QTest::addColumn<QString>("otherEnds");
    QTest::newRow("other shows its first picture") << QStringLiteral("picture");
    QTest::newRow("other's stream closed") << QStringLiteral("close");
    QTest::newRow("other freed") << QStringLiteral("free");
}

// While another port is on its way to its first picture, a port that shows
// pictures makes nothing ahead for the pictures and streams that follow: its
// live records stay with its own thread, which hands them to the feeding
// thread only once what follows is made. That comes once the other port has
// its picture or is no longer starting, in whatever way it stops.
void TestRendx::sparesWaitForOtherStartingPorts()
{
    QFETCH(QString, otherEnds);
    const TestStream s = loadClip(spec(320, 180, 15, 3));
    QVERIFY(!s.header.isEmpty());
    const std::vector<QByteArray> expected = referenceDigests(s);
    QCOMPARE(int(expected.size()), 45);
    const std::vector<TvsStreamReader::Record> records = streamRecords(s);

    Collector starting;
    const int other = openPort(s, RENDX_STREAM_REALTIME, &starting);
    PortGuard otherGuard{other};
    QVERIFY(other >= 0);
    QVERIFY(Rendx_Play(other, 0));

    Collector c;
    c.keepDigests = true;
    const int port = openPort(s, RENDX_STREAM_REALTIME, &c);
    PortGuard guard{port};
    QVERIFY(port >= 0);
    QVERIFY(Rendx_Play(port, 0));
    int pictures = 0;
    size_t next = 0;
    // Fed one record at a time, up to picture `until`.
    const auto feed = [&](int until) {
        for (; next < records.size() && pictures < until; ++next) {
            const QByteArray block = TvsStreamReader::recordBytes(records[next].head, records[next].payload);
            if (!Rendx_InputData(port, block.constData(), unsigned(block.size())))
                return false;
            if (records[next].head.type != tvs::RecordVideo)
                continue;
            ++pictures;
            if (!waitFor([&] { return c.displayed >= pictures; }, 5000))
                return false;
            QTest::qWait(10); // the port's thread goes back to waiting meanwhile
        }
        return true;
    };
    QVERIFY(feed(10));
    {
        // The wait is bounded: only pictures well within it count.
        std::lock_guard<std::mutex> lock(c.mutex);
        const auto bound = c.shownAt.front() + std::chrono::milliseconds(1000);
        for (size_t i = 0; i < c.displayThreads.size() && c.shownAt[i] < bound; ++i)
            QVERIFY2(c.displayThreads[i] != std::this_thread::get_id(),
                qPrintable(QStringLiteral("picture %1 shown by the feeding thread while another port starts").arg(i)));
    }

    if (otherEnds == QLatin1String("picture")) {
        for (const TvsStreamReader::Record& record : records) {
            const QByteArray block = TvsStreamReader::recordBytes(record.head, record.payload);
            QVERIFY(Rendx_InputData(other, block.constData(), unsigned(block.size())));
            if (record.head.type == tvs::RecordVideo)
                break;
        }
        QVERIFY(waitFor([&] { return starting.displayed >= 1; }, 5000));
    } else if (otherEnds == QLatin1String("close")) {
        QVERIFY(Rendx_CloseStream(other));
    } else {
        QVERIFY(Rendx_FreePort(other));
        otherGuard.port = -1;
    }
    const int before = c.displayed;
    QVERIFY(feed(45));
    QVERIFY(Rendx_FreePort(port));
    guard.port = -1;
    QCOMPARE(c.displayed.load(), 45);
    QCOMPARE(c.wrong.load(), 0);
    std::lock_guard<std::mutex> lock(c.mutex);
    for (size_t i = 0; i < c.digests.size(); ++i)
        QVERIFY2(c.digests[i] == expected[i], qPrintable(QStringLiteral("picture %1 differs").arg(i)));
    const auto here = std::count(c.displayThreads.begin() + before, c.displayThreads.end(), std::this_thread::get_id());
    QVERIFY2(here > 0, "no picture was shown by the feeding thread once the other port stopped starting");
}

void TestRendx::argumentAndOrderErrors()
{
    const TestStream s = loadClip(spec(320, 180, 15, 1));
    int port = -1;
    QVERIFY(!Rendx_Play(-1, 0));
    QCOMPARE(Rendx_GetLastError(-1), RENDX_ERR_PORT);
    QVERIFY(!Rendx_InputData(RENDX_MAX_PORT, "x", 1));
    QCOMPARE(Rendx_GetLastError(RENDX_MAX_PORT), RENDX_ERR_PORT);
    QVERIFY(!Rendx_GetPort(nullptr));

    QVERIFY(Rendx_GetPort(&port));
    QVERIFY(port >= 0);
    struct Case {
        const char* what;
        std::function<int()> call;
        int error;
    };
    QByteArray badHeader = s.header;
    badHeader[0] = 'X';
    char dest[16];
    RENDX_RECT empty{10, 10, 10, 20};
    const Case beforeOpen[] = {
        {"input before open", [&] { return Rendx_InputData(port, "x", 1); }, RENDX_ERR_ORDER},
        {"play before open", [&] { return Rendx_Play(port, 0); }, RENDX_ERR_ORDER},
        {"bad header", [&] { return Rendx_OpenStream(port, badHeader.constData(), 48, kSourceBuffer); }, RENDX_ERR_HEADER},
        {"short header", [&] { return Rendx_OpenStream(port, s.header.constData(), 40, kSourceBuffer); }, RENDX_ERR_HEADER},
        {"tiny buffer", [&] { return Rendx_OpenStream(port, s.header.constData(), 48, 1024); }, RENDX_ERR_PARAMETER},
        {"key type 2", [&] { return Rendx_SetSecretKey(port, 2, "ABCDEF", 128); }, RENDX_ERR_NOT_SUPPORTED},
        {"decode into own buffer", [&] { return Rendx_SetDecCallBackExMend(port, onDecode, dest, 16, nullptr); }, RENDX_ERR_NOT_SUPPORTED},
        {"region 1", [&] { return Rendx_SetDisplayRegion(port, 1, nullptr, 0, 1); }, RENDX_ERR_NOT_SUPPORTED},
        {"empty region", [&] { return Rendx_SetDisplayRegion(port, 0, &empty, 0, 0); }, RENDX_ERR_PARAMETER},
        {"mode 5", [&] { return Rendx_SetStreamOpenMode(port, 5); }, RENDX_ERR_NOT_SUPPORTED},
        {"size before a picture", [&] { int w, h; return Rendx_GetPictureSize(port, &w, &h); }, RENDX_ERR_NO_PICTURE},
    };
    for (const Case& c : beforeOpen) {
        QVERIFY2(!c.call(), c.what);
        QVERIFY2(Rendx_GetLastError(port) == c.error, c.what);
    }
    QVERIFY(Rendx_OpenStream(port, s.header.constData(), 48, kSourceBuffer));
    QVERIFY(!Rendx_OpenStream(port, s.header.constData(), 48, kSourceBuffer));
    QCOMPARE(Rendx_GetLastError(port), RENDX_ERR_ORDER);
    QVERIFY(Rendx_SetPreRecordFlag(port, 1));
    QVERIFY(Rendx_SkipErrorData(port, 0));
    QVERIFY(Rendx_RenderPrivateData(port, 63, 1));
    // Sound belongs to one port at a time, as state.
    QVERIFY(Rendx_PlaySound(port));
    QVERIFY(Rendx_StopSound());
    QVERIFY(!Rendx_PlaySound(-1));
    QVERIFY(Rendx_CloseStream(port));
    QVERIFY(!Rendx_CloseStream(port));
    QVERIFY(Rendx_FreePort(port));
    QVERIFY(!Rendx_FreePort(port));
    QCOMPARE(Rendx_GetLastError(port), RENDX_ERR_PORT);
}

QTEST_GUILESS_MAIN(TestRendx)
#include "tst_rendx.moc"
