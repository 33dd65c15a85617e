// A company's own logo from the program folder: read and decoded off the GUI
// thread (with the check on, a read on it would abort this program) by the
// bounded reader, at the label's size, as a style's image shows it; a file
// that is no picture, or beyond the reader's bounds, leaves the label's own
// logo. The windows that show one: the sign-in window, About, the forced
// update and the update manager.

#include "customlogo.h"
#include "hostilepictures.h"
#include "sizedpicturedecoder.h"

#include <QBuffer>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <future>

class TestMfCustomLogo : public QObject
{
    Q_OBJECT
private slots:
    void shownAtTheLabelsSize_data();
    void shownAtTheLabelsSize();
    void loadedStretched();
};

namespace {

QByteArray Png(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

QString Write(const QTemporaryDir& dir, const QByteArray& data)
{
    QFile file(dir.filePath(QStringLiteral("logo.png")));
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size() ? file.fileName() : QString();
}

} // namespace

void TestMfCustomLogo::shownAtTheLabelsSize_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QSize>("shown"); // invalid: the label keeps its own logo
    QTest::newRow("wider than the label: shrunk to fit") << Png({400, 200}) << QSize(80, 40);
    QTest::newRow("smaller than the label: its own size") << Png({40, 30}) << QSize(40, 30);
    QTest::newRow("20000 square") << HostilePictures::blackPng(20000, 20000) << QSize();
    QTest::newRow("8192 square JPEG of 127 scans behind a segment of length 0")
        << HostilePictures::shortSegmentJpeg(HostilePictures::manyScanJpeg(8192, 127), 0) << QSize();
    QTest::newRow("no picture") << QByteArray("not a picture") << QSize();
}

void TestMfCustomLogo::shownAtTheLabelsSize()
{
    QFETCH(QByteArray, file);
    QFETCH(QSize, shown);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = Write(dir, file);
    QVERIFY(!path.isEmpty());
    const QString own = QStringLiteral("image:url(:/no/such/own.png);");
    QLabel label;
    label.setFixedSize(80, 80);
    label.setStyleSheet(own);
    CCustomLogo::show(&label, path, QStringLiteral("border:none;"));
    if (!shown.isValid()) {
        // Every decode ended (waited for on a thread of the test's own), and
        // what it posted to this thread delivered.
        auto idle = std::async(std::launch::async, [] { return CSizedPictureDecoder::waitForDone(30000); });
        QTRY_VERIFY_WITH_TIMEOUT(idle.wait_for(std::chrono::seconds(0)) == std::future_status::ready, 31000);
        QVERIFY(idle.get());
        QCoreApplication::sendPostedEvents();
        QCOMPARE(label.styleSheet(), own);
        QVERIFY(label.pixmap(Qt::ReturnByValue).isNull());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(label.pixmap(Qt::ReturnByValue).size(), shown, 30000);
    QCOMPARE(label.styleSheet(), QStringLiteral("border:none;"));
    QCOMPARE(label.alignment(), Qt::AlignCenter);
}

void TestMfCustomLogo::loadedStretched()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QLabel receiver;
    QImage got;
    bool done = false;
    CCustomLogo::load(Write(dir, Png({400, 200})), QSize(48, 48), &receiver, [&](const QImage& logo) {
        got = logo;
        done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
    QCOMPARE(got.size(), QSize(48, 48));
}

QTEST_MAIN(TestMfCustomLogo)
#include "tst_mf_customlogo.moc"
