// The decoder's picture buffers: the same pictures as with libavcodec's own
// buffers, the first pictures of a stream in buffers made before it came, and
// pictures that stay readable after their pool and decoder are gone. And the
// decoders opened ahead for the next streams.

#include "decoderstash.h"
#include "framebufferpool.h"
#include "rendxtestsupport.h"

#include <QCryptographicHash>
#include <QTest>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
}

#include <vector>

namespace {

QByteArray digestOf(const AVFrame* frame)
{
    const AVPixelFormat format = AVPixelFormat(frame->format);
    const int size = av_image_get_buffer_size(format, frame->width, frame->height, 1);
    QByteArray packed(size, Qt::Uninitialized);
    av_image_copy_to_buffer(reinterpret_cast<uint8_t*>(packed.data()), size, frame->data, frame->linesize, format,
        frame->width, frame->height, 1);
    return QCryptographicHash::hash(packed, QCryptographicHash::Md5);
}

// Decodes a stream's video records with one decoder, from the pool or from
// libavcodec's own buffers; keeps the newest picture as a window would.
class Decoder
{
public:
    explicit Decoder(FrameBufferPool* pool = nullptr)
    {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        ctx = avcodec_alloc_context3(codec);
        ctx->thread_count = 1;
        ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
        if (pool)
            pool->attach(ctx);
        opened = avcodec_open2(ctx, codec, nullptr) >= 0;
    }
    // An opened decoder taken over (from the stash).
    explicit Decoder(AVCodecContext* codec) : ctx(codec), opened(codec != nullptr) {}
    ~Decoder()
    {
        av_frame_free(&frame);
        av_frame_free(&newest);
        av_packet_free(&packet);
        avcodec_free_context(&ctx);
    }

    // Decodes up to limit records (all with -1); a digest per picture.
    void decode(const TestStream& s, int limit = -1)
    {
        std::vector<QByteArray> payloads = paddedVideoPayloads(s);
        if (limit >= 0 && size_t(limit) < payloads.size())
            payloads.resize(size_t(limit));
        for (QByteArray& padded : payloads) {
            packet->data = reinterpret_cast<uint8_t*>(padded.data());
            packet->size = padded.size() - AV_INPUT_BUFFER_PADDING_SIZE;
            if (avcodec_send_packet(ctx, packet) < 0)
                continue;
            while (avcodec_receive_frame(ctx, frame) >= 0) {
                digests.push_back(digestOf(frame));
                av_frame_unref(newest);
                av_frame_move_ref(newest, frame);
            }
        }
    }

    AVCodecContext* ctx = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    AVFrame* newest = av_frame_alloc();
    bool opened = false;
    std::vector<QByteArray> digests;
};

} // namespace

class TestFrameBufferPool : public QObject
{
    Q_OBJECT
private slots:
    void picturesMatchTheDecodersOwnBuffers_data();
    void picturesMatchTheDecodersOwnBuffers();
    void firstPicturesTakePreparedBuffers();
    void picturesOutliveThePool();
    void decodersOpenedAhead();
};

void TestFrameBufferPool::picturesMatchTheDecodersOwnBuffers_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("preparedWidth"); // 0: nothing prepared
    QTest::addColumn<int>("preparedHeight");
    QTest::newRow("640x360 prepared") << 640 << 360 << 640 << 360;
    QTest::newRow("1280x720 not prepared") << 1280 << 720 << 0 << 0;
    // Not whole macroblocks, and a pool prepared for another size.
    QTest::newRow("350x198 prepared for 640x360") << 350 << 198 << 640 << 360;
}

void TestFrameBufferPool::picturesMatchTheDecodersOwnBuffers()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, preparedWidth);
    QFETCH(int, preparedHeight);
    const TestStream s = loadClip(clipSpec("POOL1", width, height, 15, 2));
    QVERIFY(!s.header.isEmpty());

    Decoder plain;
    QVERIFY(plain.opened);
    plain.decode(s);
    QCOMPARE(int(plain.digests.size()), 30);

    FrameBufferPool pool;
    Decoder pooled(&pool);
    QVERIFY(pooled.opened);
    if (preparedWidth > 0)
        pool.prepare(pooled.ctx, AV_PIX_FMT_YUV420P, preparedWidth, preparedHeight, 3);
    pooled.decode(s);
    QCOMPARE(pooled.digests, plain.digests);
    QCOMPARE(pooled.newest->width, width);
    QCOMPARE(pooled.newest->height, height);
    // Buffers come back and are used again: a few, whatever the length.
    QVERIFY2(pool.made() <= (preparedWidth > 0 ? 3 : 0) + 4, qPrintable(QString::number(pool.made())));
}

void TestFrameBufferPool::firstPicturesTakePreparedBuffers()
{
    const TestStream s = loadClip(clipSpec("POOL2", 640, 360, 15, 2));
    QVERIFY(!s.header.isEmpty());
    FrameBufferPool pool;
    Decoder d(&pool);
    QVERIFY(d.opened);
    pool.prepare(d.ctx, AV_PIX_FMT_YUV420P, 640, 360, 3);
    QCOMPARE(pool.made(), 3);
    // The key picture and the next two, one of them kept on screen.
    d.decode(s, 3);
    QCOMPARE(int(d.digests.size()), 3);
    QCOMPARE(pool.made(), 3);

    // Topped up later, while the decoder holds some: only the missing ones
    // are made, as many times as it is asked.
    FrameBufferPool later;
    Decoder f(&later);
    QVERIFY(f.opened);
    later.prepare(f.ctx, AV_PIX_FMT_YUV420P, 640, 360, 1);
    QCOMPARE(later.made(), 1);
    f.decode(s, 3);
    const int inUse = later.made();
    QVERIFY2(inUse >= 2 && inUse <= 3, qPrintable(QString::number(inUse)));
    later.prepare(f.ctx, AV_PIX_FMT_YUV420P, 640, 360, 3);
    QCOMPARE(later.made(), 3);
    later.prepare(f.ctx, AV_PIX_FMT_YUV420P, 640, 360, 3);
    QCOMPARE(later.made(), 3);

    // A header's size is the peer's word: nothing is made ahead for sizes
    // no camera sends.
    FrameBufferPool other;
    Decoder e(&other);
    other.prepare(e.ctx, AV_PIX_FMT_YUV420P, 65535, 65535, 3);
    other.prepare(e.ctx, AV_PIX_FMT_YUV420P, 0, 360, 3);
    QCOMPARE(other.made(), 0);
}

void TestFrameBufferPool::picturesOutliveThePool()
{
    const TestStream s = loadClip(clipSpec("POOL3", 640, 360, 15, 1));
    QVERIFY(!s.header.isEmpty());
    AVFrame* kept = av_frame_alloc();
    QByteArray digest;
    {
        FrameBufferPool pool;
        Decoder d(&pool);
        QVERIFY(d.opened);
        d.decode(s);
        QVERIFY(!d.digests.empty());
        digest = d.digests.back();
        av_frame_ref(kept, d.newest);
    }
    // The buffer went with the picture's last reference, not with the pool.
    QCOMPARE(digestOf(kept), digest);
    memset(kept->data[0], 0, size_t(kept->linesize[0]) * size_t(kept->height));
    av_frame_free(&kept);
}

void TestFrameBufferPool::decodersOpenedAhead()
{
    // One for the process's first stream, opened when the library loaded.
    QTRY_COMPARE(DecoderStash::ready(), 1);
    DecoderStash::clear();
    QCOMPARE(DecoderStash::ready(), 0);
    for (int i = 0; i < DecoderStash::kSpares + 1; ++i)
        DecoderStash::topUp();
    QCOMPARE(DecoderStash::ready(), DecoderStash::kSpares);

    const TestStream s = loadClip(clipSpec("POOL4", 640, 360, 15, 1));
    QVERIFY(!s.header.isEmpty());
    Decoder fresh;
    fresh.decode(s);
    QVERIFY(!fresh.digests.empty());
    // A ready one, with the port's buffers attached after its opening.
    FrameBufferPool pool;
    Decoder taken(DecoderStash::take());
    QVERIFY(taken.opened);
    QCOMPARE(DecoderStash::ready(), DecoderStash::kSpares - 1);
    pool.attach(taken.ctx);
    pool.prepare(taken.ctx, AV_PIX_FMT_YUV420P, 640, 360, 3);
    taken.decode(s);
    QCOMPARE(taken.digests, fresh.digests);
    QCOMPARE(pool.made(), 3);

    DecoderStash::clear();
    QCOMPARE(DecoderStash::ready(), 0);
    // None ready: one is opened for the caller.
    Decoder opened(DecoderStash::take());
    QVERIFY(opened.opened);
}

QTEST_GUILESS_MAIN(TestFrameBufferPool)
#include "tst_framebufferpool.moc"
