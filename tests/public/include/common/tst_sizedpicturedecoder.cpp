// Pictures decoded at the size a widget shows them, off the GUI thread: the
// size each scaling gives, what is handed back (null for no picture), the
// buffer released on the pool also when the receiver is gone, a result
// that never reaches a receiver destroyed first; in the picture service's
// lanes as every caller asks (a costly picture in the large lane, a usual
// one in the usual lane), and work for receivers deleted at once costing
// nothing. This program runs under the sanitizers too.

#include "sizedpicturedecoder.h"

#include "encodedpictures.h"
#include "hostilepictures.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace {

QByteArray png(const QSize &size, Qt::GlobalColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

// The nice value of the calling thread: the large lane's run at 10.
int ThreadNice()
{
    return getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)));
}

qint64 ProcessCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// 2,798 bytes that libpng expands to four bytes a pixel, pass by pass:
// costlier than a camera's picture at any card's size.
const QByteArray &CostlyPicture()
{
    static const QByteArray png = encodedpictures::InterlacedPalettePng(4700);
    return png;
}

} // namespace

class TestSizedPictureDecoder : public QObject
{
    Q_OBJECT
private slots:
    void outputSize_data();
    void outputSize();
    void decodes_data();
    void decodes();
    void fromFile();
    void goneReceiverGetsNothing();
    void everyCallerInTheLanes_data();
    void everyCallerInTheLanes();
    void deletedReceiversCostNothing();
};

void TestSizedPictureDecoder::outputSize_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("box");
    QTest::addColumn<int>("scaling");
    QTest::addColumn<QSize>("out");
    const int stretch = CSizedPictureDecoder::Stretch;
    const int fit = CSizedPictureDecoder::Fit;
    const int shrink = CSizedPictureDecoder::Shrink;
    QTest::newRow("stretched to the box") << QSize(8192, 8192) << QSize(125, 70) << stretch << QSize(125, 70);
    QTest::newRow("fitted, shrunk") << QSize(1600, 400) << QSize(800, 480) << fit << QSize(800, 200);
    QTest::newRow("fitted, enlarged") << QSize(64, 64) << QSize(800, 480) << fit << QSize(480, 480);
    QTest::newRow("shrunk when larger") << QSize(480, 130) << QSize(240, 130) << shrink << QSize(240, 65);
    QTest::newRow("kept when within") << QSize(200, 110) << QSize(240, 130) << shrink << QSize(200, 110);
    QTest::newRow("a thin line keeps a pixel") << QSize(8192, 1) << QSize(100, 100) << fit << QSize(100, 1);
    QTest::newRow("no box: whole") << QSize(300, 200) << QSize() << fit << QSize(300, 200);
}

void TestSizedPictureDecoder::outputSize()
{
    QFETCH(QSize, picture);
    QFETCH(QSize, box);
    QFETCH(int, scaling);
    QFETCH(QSize, out);
    QCOMPARE(CSizedPictureDecoder::outputSize(picture, box, CSizedPictureDecoder::Scaling(scaling)), out);
}

void TestSizedPictureDecoder::decodes_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QSize>("box");
    QTest::addColumn<int>("scaling");
    QTest::addColumn<QSize>("out");
    QTest::newRow("8192 square in a few KB, at a card's size")
        << HostilePictures::blackPng(8192, 8192) << QSize(125, 70) << int(CSizedPictureDecoder::Stretch)
        << QSize(125, 70);
    QTest::newRow("fitted to a button") << png(QSize(400, 100), Qt::red) << QSize(240, 144)
                                        << int(CSizedPictureDecoder::Fit) << QSize(240, 60);
    QTest::newRow("within a card: its own size") << png(QSize(50, 40), Qt::red) << QSize(240, 130)
                                                 << int(CSizedPictureDecoder::Shrink) << QSize(50, 40);
    QTest::newRow("not a picture: null") << QByteArray("no picture here") << QSize(125, 70)
                                         << int(CSizedPictureDecoder::Stretch) << QSize(0, 0);
    QTest::newRow("beyond the reader's bound: null")
        << HostilePictures::blackPng(20000, 20000, 2) << QSize(125, 70) << int(CSizedPictureDecoder::Fit) << QSize(0, 0);
}

void TestSizedPictureDecoder::decodes()
{
    QFETCH(QByteArray, data);
    QFETCH(QSize, box);
    QFETCH(int, scaling);
    QFETCH(QSize, out);
    QObject receiver;
    QImage got;
    int calls = 0;
    QThread *doneOn = nullptr;
    std::atomic<QThread *> releasedOn{nullptr};
    CSizedPictureDecoder::decode(
        data, box, CSizedPictureDecoder::Scaling(scaling), &receiver,
        [&](const QImage &picture) {
            got = picture;
            doneOn = QThread::currentThread();
            ++calls;
        },
        [&releasedOn] { releasedOn = QThread::currentThread(); });
    QTRY_COMPARE(calls, 1);
    QCOMPARE(got.size(), out);
    QCOMPARE(got.isNull(), out.isEmpty());
    // Handed over on the GUI thread; decoded and released on the pool.
    QCOMPARE(doneOn, QThread::currentThread());
    QVERIFY(releasedOn.load() != nullptr);
    QVERIFY(releasedOn.load() != QThread::currentThread());
}

void TestSizedPictureDecoder::fromFile()
{
    QTemporaryDir dir;
    QFile file(dir.filePath("cover.png"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(png(QSize(320, 180), Qt::blue));
    file.close();
    QObject receiver;
    QImage got;
    CSizedPictureDecoder::decodeFile(file.fileName(), QSize(106, 60), CSizedPictureDecoder::Stretch, &receiver,
                                     [&got](const QImage &picture) { got = picture; });
    QTRY_VERIFY(!got.isNull());
    QCOMPARE(got.size(), QSize(106, 60));
    QCOMPARE(got.pixelColor(50, 30), QColor(Qt::blue));
}

void TestSizedPictureDecoder::goneReceiverGetsNothing()
{
    bool called = false;
    std::atomic<bool> released{false};
    {
        QObject receiver;
        CSizedPictureDecoder::decode(
            HostilePictures::blackPng(8192, 8192), QSize(125, 70), CSizedPictureDecoder::Stretch, &receiver,
            [&called](const QImage &) { called = true; }, [&released] { released = true; });
    }
    QVERIFY(CSizedPictureDecoder::waitForDone(10000));
    QCoreApplication::sendPostedEvents();
    QVERIFY(released);
    QVERIFY(!called);
}

// Each former caller's shape of decode: a usual picture decodes in the
// usual lane, a costly one (planned so from its header) in the large lane,
// at the size asked.
void TestSizedPictureDecoder::everyCallerInTheLanes_data()
{
    QTest::addColumn<QSize>("box");
    QTest::addColumn<int>("scaling");
    const int stretch = CSizedPictureDecoder::Stretch;
    QTest::newRow("cloud-recording cover, stretched to its card") << QSize(192, 108) << stretch;
    QTest::newRow("LAN device picture, shrunk into its label") << QSize(120, 90) << int(CSizedPictureDecoder::Shrink);
    QTest::newRow("banner, fitted") << QSize(800, 480) << int(CSizedPictureDecoder::Fit);
    QTest::newRow("logo, shrunk") << QSize(240, 130) << int(CSizedPictureDecoder::Shrink);
    QTest::newRow("pushed alarm card's picture, stretched") << QSize(320, 180) << stretch;
}

void TestSizedPictureDecoder::everyCallerInTheLanes()
{
    QFETCH(QSize, box);
    QFETCH(int, scaling);
    const auto fit = CSizedPictureDecoder::Scaling(scaling);
    struct Case
    {
        QByteArray data;
        QSize picture;
        int nice;
    };
    const Case cases[] = {
        {png(QSize(1280, 720), Qt::green), QSize(1280, 720), 0},
        {CostlyPicture(), QSize(4700, 4700), 10},
    };
    for (const Case &one : cases) {
        QObject receiver;
        QImage got;
        bool came = false;
        std::atomic<int> nice{-100};
        CSizedPictureDecoder::decode(
            one.data, box, fit, &receiver,
            [&](const QImage &picture) {
                got = picture;
                came = true;
            },
            [&nice] { nice = ThreadNice(); });
        QTRY_VERIFY_WITH_TIMEOUT(came, 30000);
        QCOMPARE(got.size(), CSizedPictureDecoder::outputSize(one.picture, box, fit));
        QCOMPARE(nice.load(), one.nice);
    }
}

// 30 costly pictures whose receivers are deleted at once (a page left as
// it opens): their work is dropped, or stopped where it runs, and together
// they cost less than one of them decoded (measured in the same run).
void TestSizedPictureDecoder::deletedReceiversCostNothing()
{
    const QSize box(192, 108);
    qint64 cpu = ProcessCpuMs();
    {
        QObject receiver;
        bool came = false;
        CSizedPictureDecoder::decode(CostlyPicture(), box, CSizedPictureDecoder::Stretch, &receiver,
                                     [&came](const QImage &picture) { came = !picture.isNull(); });
        QTRY_VERIFY_WITH_TIMEOUT(came, 30000);
    }
    const qint64 oneMs = ProcessCpuMs() - cpu;
    bool called = false;
    cpu = ProcessCpuMs();
    for (int i = 0; i < 30; ++i) {
        QObject receiver;
        CSizedPictureDecoder::decode(CostlyPicture(), box, CSizedPictureDecoder::Stretch, &receiver,
                                     [&called](const QImage &) { called = true; });
    }
    QVERIFY(CSizedPictureDecoder::waitForDone(60000));
    QCoreApplication::sendPostedEvents();
    const qint64 droppedMs = ProcessCpuMs() - cpu;
    qInfo() << "one costly picture" << oneMs << "ms of CPU; 30 for receivers deleted at once" << droppedMs << "ms";
    QVERIFY(!called);
    QVERIFY2(droppedMs < oneMs, qPrintable(QStringLiteral("%1 ms against %2 ms").arg(droppedMs).arg(oneMs)));
}

QTEST_MAIN(TestSizedPictureDecoder)
#include "tst_sizedpicturedecoder.moc"
