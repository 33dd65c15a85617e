// The big picture viewer at a scale of 2 with the simulator's large alarm
// pictures (1920x1080 and 3840x2160, JPEG and PNG): the picture area is
// decoded in the screen's pixels, enlarged or shrunk as the whole picture
// scaled smoothly would be, with no black rows or columns.

#include "bigpicwgt.h"
#include "cloudsimprocess.h"
#include "safeimagereader.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTest>
#include <QUrl>

#include <thread>

class TestAlarmViewBigPicture : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { QVERIFY(m_sim.stop()); }
    void shown_data();
    void shown();

private:
    CloudSimProcess m_sim;
    quint64 m_plainId = 0; // an alarm whose picture is served without a code
    QString m_plainPath;   // its picture's address
};

void TestAlarmViewBigPicture::initTestCase()
{
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
    const QJsonArray added =
        m_sim.post("/__admin/alarms", R"({"add": 8})").json().value("data").toObject().value("added").toArray();
    for (const QJsonValue& v : added) {
        if (v.toObject().value("picUrl").toString().contains("isEncrypted=0")) {
            m_plainId = quint64(v.toObject().value("id").toDouble());
            const QUrl url(v.toObject().value("picUrl").toString());
            m_plainPath = url.path() + QLatin1Char('?') + url.query(QUrl::FullyEncoded);
            break;
        }
    }
    QVERIFY2(m_plainId != 0, qPrintable(QJsonDocument(added).toJson()));
}

void TestAlarmViewBigPicture::shown_data()
{
    QTest::addColumn<QSize>("viewer");
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QString>("format");
    // The viewer's own size and maximised on a 1920x1080 screen (in pixels of
    // the scale): its picture area is larger than 1920x1080 in the screen's.
    QTest::newRow("1080p JPEG, usual size") << QSize(1366, 768) << QSize(1920, 1080) << "jpeg";
    QTest::newRow("1080p PNG, usual size") << QSize(1366, 768) << QSize(1920, 1080) << "png";
    QTest::newRow("1080p JPEG, maximised") << QSize(1920, 1080) << QSize(1920, 1080) << "jpeg";
    QTest::newRow("4K JPEG, usual size") << QSize(1366, 768) << QSize(3840, 2160) << "jpeg";
    QTest::newRow("4K PNG, maximised") << QSize(1920, 1080) << QSize(3840, 2160) << "png";
}

void TestAlarmViewBigPicture::shown()
{
    QFETCH(QSize, viewer);
    QFETCH(QSize, picture);
    QFETCH(QString, format);
    QCOMPARE(qApp->devicePixelRatio(), 2.0);
    QCOMPARE(m_sim
                 .post("/__admin/alarmpics",
                       QJsonDocument(QJsonObject{{"mode", ""},
                                                 {"width", picture.width()},
                                                 {"height", picture.height()},
                                                 {"format", format}})
                           .toJson())
                 .status,
             200);
    const CloudSimProcess::Reply served = m_sim.get(m_plainPath, 30000);
    QCOMPARE(served.status, 200);
    QImage whole;
    std::thread([&] { whole = SafeImageReader::read(served.body); }).join();
    QCOMPARE(whole.size(), picture);

    BigPicWgt w;
    w.resize(viewer);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* label = w.findChild<QLabel*>("picLbl");
    w.SetPicture(QPixmap(), served.body);
    const QSize area = label->contentsRect().size() * 2;
    QVERIFY2(area.width() > 1920 && area.height() > 1080, qPrintable(QStringLiteral("%1x%2").arg(area.width()).arg(area.height())));
    QTRY_VERIFY_WITH_TIMEOUT(label->pixmap(Qt::ReturnByValue).size() == area, 15000);
    const QPixmap pixmap = label->pixmap(Qt::ReturnByValue);
    QCOMPARE(pixmap.devicePixelRatio(), 2.0);

    const QImage shown = pixmap.toImage().convertToFormat(QImage::Format_RGB32);
    const QImage reference = whole.convertToFormat(QImage::Format_RGB32)
                                 .scaled(area, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Rows and columns black where the reference is not, and the colours'
    // mean and largest difference.
    int blackRows = 0;
    std::vector<int> darkInColumn(size_t(area.width()), 0);
    qint64 sum = 0;
    int largest = 0;
    for (int y = 0; y < area.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(shown.constScanLine(y));
        const auto* q = reinterpret_cast<const QRgb*>(reference.constScanLine(y));
        int dark = 0;
        for (int x = 0; x < area.width(); ++x) {
            const bool black = (p[x] & 0xffffffu) == 0 && (q[x] & 0xffffffu) != 0;
            dark += black;
            darkInColumn[size_t(x)] += black;
            for (int d : {qRed(p[x]) - qRed(q[x]), qGreen(p[x]) - qGreen(q[x]), qBlue(p[x]) - qBlue(q[x])}) {
                sum += std::abs(d);
                largest = std::max(largest, std::abs(d));
            }
        }
        blackRows += dark == area.width();
    }
    const int blackColumns = int(std::count(darkInColumn.begin(), darkInColumn.end(), area.height()));
    const double mean = double(sum) / (3.0 * area.width() * area.height());
    const QString figures = QStringLiteral("picture area %1x%2: black rows %3, columns %4, mean %5, largest %6")
                                .arg(area.width()).arg(area.height()).arg(blackRows).arg(blackColumns)
                                .arg(mean, 0, 'f', 2).arg(largest);
    qInfo().noquote() << figures;
    QVERIFY2(blackRows == 0 && blackColumns == 0, qPrintable(figures));
    // Shrunk as it comes, a target pixel is the mean of a few of the source
    // pixels it covers, not of all: the frame's sharp lines and letters
    // differ there, the mean hardly.
    QVERIFY2(mean <= 2.0, qPrintable(figures));
    if (picture.width() < area.width())
        QVERIFY2(largest <= 24, qPrintable(figures));
}

QTEST_MAIN(TestAlarmViewBigPicture)
#include "tst_alarmview_bigpicture.moc"
