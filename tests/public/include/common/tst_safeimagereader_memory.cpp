// What decoding pictures costs the process's memory, measured by its peak
// size (the sanitizers' allocator keeps freed memory: not run under them):
// each picture read grows it by no more than its row says, a refusal by
// next to nothing, and eight hostile pictures at once, as the alarm pool
// decodes them, by less than 300 MB.

#include "peakmemory.h"
#include "safeimagereadertest.h"

#include <QCoreApplication>

using namespace safeimagereadertest;

class TestSafeImageReaderMemory : public QObject
{
    Q_OBJECT
private slots:
    void read_data();
    void read();
    void eightAtOnce_data();
    void eightAtOnce();
};

void TestSafeImageReaderMemory::read_data()
{
    AddReadRows();
}

void TestSafeImageReaderMemory::read()
{
    QFETCH(QByteArray, data);
    QFETCH(QSize, scaled);
    QFETCH(int, result);
    QFETCH(int, peakMiB);
    QVERIFY(peakmemory::ResetPeak());
    const long before = peakmemory::PeakKiB();
    SafeImageReader::SetDecodeLimitMs(kRoomyDecodeLimitMs);
    const Decoded got = DecodeOnWorker(data, scaled);
    SafeImageReader::SetDecodeLimitMs(kDecodeLimitMs);
    const long grown = peakmemory::PeakKiB() - before;
    qInfo() << got.cpuMs << "ms of CPU," << got.wallMs << "ms, peak grown by" << grown / 1024 << "MiB";
    QCOMPARE(int(got.result), result);
    QVERIFY2(grown < peakMiB * 1024, qPrintable(QString::number(grown / 1024)));
    QCOMPARE(DecodeBudget::HeldBytes(), 0);
}

// Eight at once, as the alarm pool decodes: the process grows by less than
// 300 MB, and none takes more CPU than the limit and a fifth.
void TestSafeImageReaderMemory::eightAtOnce_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("result");
    for (const int components : {3, 4})
        QTest::addRow("8192 square JPEG of %d components in scans of their own", components)
            << HostilePictures::scanPerComponentJpeg(8192, components) << int(SafeImageReader::TooLarge);
    // One at a time in the large pictures' share: a late one may time out.
    QTest::newRow("progressive 8192 square grey JPEG")
        << HostilePictures::progressiveGreyJpeg(8192) << int(SafeImageReader::Decoded);
}

void TestSafeImageReaderMemory::eightAtOnce()
{
    QFETCH(QByteArray, data);
    QFETCH(int, result);
    QVERIFY(peakmemory::ResetPeak());
    const long before = peakmemory::PeakKiB();
    std::vector<Decoded> got(8);
    std::vector<std::thread> threads;
    for (Decoded& one : got)
        threads.emplace_back([&data, &one] { one = DecodeOnWorker(data, QSize(101, 57)); });
    for (std::thread& t : threads)
        t.join();
    const long grown = peakmemory::PeakKiB() - before;
    int decoded = 0;
    qint64 mostCpu = 0;
    for (const Decoded& one : got) {
        mostCpu = std::max(mostCpu, one.cpuMs);
        if (one.result == SafeImageReader::Decoded)
            ++decoded;
        else if (result == SafeImageReader::Decoded)
            QCOMPARE(one.result, SafeImageReader::TimedOut);
        else
            QCOMPARE(int(one.result), result);
    }
    qInfo() << "peak grown by" << grown / 1024 << "MiB; most CPU" << mostCpu << "ms;" << decoded << "decoded";
    QVERIFY2(grown < 300 * 1000 * 1000 / 1024, qPrintable(QString::number(grown / 1024)));
    QVERIFY2(mostCpu <= kDecodeLimitMs * 6 / 5, qPrintable(QString::number(mostCpu)));
    if (result == SafeImageReader::Decoded)
        QVERIFY(decoded > 0);
}

QTEST_GUILESS_MAIN(TestSafeImageReaderMemory)
#include "tst_safeimagereader_memory.moc"
