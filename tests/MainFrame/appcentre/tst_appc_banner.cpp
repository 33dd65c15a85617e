// The banners against the simulator: the big banner shows only the first of
// three banners (its picture behind a 302), keeps presses on the dimmed area
// to itself, asks for the page before it closes, and the strip that follows
// shows the picture it was given or fetches it itself; what a picture
// request follows and refuses (redirections, size, https to http, a
// certificate no trusted CA signed).

#include "appctestsupport.h"
#include "testpaths.h"
#include "bannerwnd.h"
#include "bigbannerwnd.h"
#include "sizedpicturedecoder.h"
#include "tlstestserver.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTest>

namespace {

const QString kFixtures = tavloSourceDir() + QStringLiteral("/tests/public/include/cloudclient/fixtures/");
const QString kOwnFixtures = tavloSourceDir() + QStringLiteral("/tests/MainFrame/appcentre/fixtures/");

// The main window under the banner: counts the presses that reach it.
class MainWindowStandIn : public QWidget
{
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

// An https server on 127.0.0.1 with the given certificate: "/to-http"
// redirects to a plain-http address, anything else is a picture.
class TlsPictureServer : public TlsTestServer
{
public:
    TlsPictureServer()
    {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::green);
        QBuffer buffer(&m_png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        onReadyRead = [this](QSslSocket *socket) {
            const QByteArray request = socket->readAll();
            if (request.startsWith("GET /to-http ")) {
                socket->write("HTTP/1.1 302 Found\r\nContent-Length: 0\r\nLocation: " + m_plainTarget.toEncoded()
                              + "\r\n\r\n");
                return;
            }
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: "
                          + QByteArray::number(m_png.size()) + "\r\n\r\n" + m_png);
        };
    }
    bool start(const QString &certFile, const QString &keyFile, const QUrl &plainTarget)
    {
        m_plainTarget = plainTarget;
        return TlsTestServer::start(certFile, keyFile);
    }

private:
    QUrl m_plainTarget;
    QByteArray m_png;
};

// The pictures decoded so far handed to their windows.
bool picturesDelivered()
{
    if (!CSizedPictureDecoder::waitForDone(10000))
        return false;
    QCoreApplication::sendPostedEvents();
    return true;
}

// a looks like b scaled to a's size, give or take the scalers' rounding.
bool looksLike(const QImage &a, const QImage &b)
{
    if (a.isNull() || b.isNull())
        return false;
    const QImage shown = a.convertToFormat(QImage::Format_RGB32);
    const QImage expected =
        b.scaled(shown.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
    qint64 difference = 0;
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            const QRgb p = shown.pixel(x, y);
            const QRgb q = expected.pixel(x, y);
            difference += qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q));
        }
    }
    return difference <= qint64(expected.width()) * expected.height() * 3 * 8;
}

// Fetches through a strip given no picture; the number of replies and whether a picture came.
QPair<int, bool> stripFetch(const QString &url, int replies)
{
    QWidget window;
    auto *strip = new CBannerWnd(&window);
    QSignalSpy finished(strip->findChild<QNetworkAccessManager *>(), &QNetworkAccessManager::finished);
    strip->setBannerInfo(QPixmap(), "https://127.0.0.1/page", url);
    if (!QTest::qWaitFor([&] { return finished.count() >= replies; }, 15000))
        return {finished.count(), strip->hasPicture()};
    QTest::qWait(100); // nothing further follows
    picturesDelivered();
    return {finished.count(), strip->hasPicture()};
}

} // namespace

class TestAppcBanner : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void bigBannerThenStrip();
    void stripFetchesWhatItWasNotGiven_data();
    void stripFetchesWhatItWasNotGiven();
    void tlsIsVerified();

private:
    QVector<BannerInfo> banners() const;
    QImage served(const QString &path);
    CloudSimProcess m_sim;
};

void TestAppcBanner::initTestCase()
{
    // The test CA is trusted through the platform settings, in a settings
    // folder of this test's own (read before any settings are opened).
    const QString config = QCoreApplication::applicationDirPath() + "/config";
    QDir(config).removeRecursively();
    QDir().mkpath(config + "/QvTavlo");
    qputenv("XDG_CONFIG_HOME", config.toUtf8());
    QFile ini(config + "/QvTavlo/platform.ini");
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[CloudClient]\nExtraCaFile=" + (kFixtures + "testca.pem").toUtf8() + "\n");
    ini.close();
    QVERIFY2(appc::prepareFolder(m_sim), qPrintable(m_sim.errorString()));
}

QVector<BannerInfo> TestAppcBanner::banners() const
{
    QVector<BannerInfo> out;
    for (const QJsonValue &v : appc::appCentreData().value("banners").toArray()) {
        const QJsonObject b = v.toObject();
        BannerInfo info;
        info.id = b.value("id").toInt();
        info.bannerName = b.value("bannerName").toString();
        info.logoUrl = m_sim.httpUrl().toString() + b.value("logoUrl").toString();
        info.redirectUrl = m_sim.httpUrl().toString() + b.value("redirectUrl").toString();
        out.append(info);
    }
    return out;
}

QImage TestAppcBanner::served(const QString &path)
{
    return QImage::fromData(m_sim.get(path).body);
}

void TestAppcBanner::bigBannerThenStrip()
{
    const QVector<BannerInfo> list = banners();
    QCOMPARE(list.size(), 3);
    MainWindowStandIn window;
    window.resize(1100, 768);
    auto *big = new CBigBannerWnd(list, &window);
    big->resize(window.size());
    big->move(0, 0);
    QPointer<CBigBannerWnd> guard(big);
    CBannerWnd *strip = nullptr;
    QStringList order;
    // What the main window does with the two signals.
    connect(big, &CBigBannerWnd::sig_OpenBannerWeb, this, [&order](QString url) { order << "open " + url; });
    connect(big, &CBigBannerWnd::sig_bigBannerClose, this,
            [&](QPixmap pixmap, QString url, QString logo) {
                order << "close " + url + " " + logo;
                strip = new CBannerWnd(&window);
                strip->setBannerInfo(pixmap, url, logo);
                strip->move(window.width() - strip->width() - 30, window.height() - strip->height() - 30);
                strip->show();
            });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The first banner's picture, one 302 away.
    QTRY_VERIFY_WITH_TIMEOUT(!big->picture().isNull(), 10000);
    const QImage first = served("/pictures/launcher/banner-1.png");
    QVERIFY(!first.isNull());
    // Kept as the button shows it: fitted to the button, not larger.
    const QSize button = big->bannerButton()->size() * big->bannerButton()->devicePixelRatioF();
    QCOMPARE(big->picture().size(), first.size().scaled(button, Qt::KeepAspectRatio));
    QVERIFY(looksLike(big->picture().toImage(), first));
    QVERIFY(!big->bannerButton()->icon().isNull());
    QVERIFY(appc::saveShot(&window, "appc_bigbanner.png"));

    // A press on the dimmed area reaches neither the main window nor the banner's signals.
    QTest::mouseClick(big, Qt::LeftButton, {}, QPoint(20, 20));
    QCOMPARE(window.presses, 0);
    QVERIFY(big->isVisible());
    QVERIFY(order.isEmpty());

    // A click on the picture asks for the page, then hands the banner on.
    QTest::mouseClick(big->bannerButton(), Qt::LeftButton, {}, QPoint(400, 300));
    QCOMPARE(order, (QStringList{"open " + list.at(0).redirectUrl,
                                 "close " + list.at(0).redirectUrl + " " + list.at(0).logoUrl}));
    QTRY_VERIFY(guard.isNull());
    QVERIFY(strip && strip->hasPicture());
    QVERIFY(appc::saveShot(&window, "appc_bannerstrip.png"));

    // The strip opens the page on every click and stays; its close button asks to go.
    QSignalSpy opened(strip, &CBannerWnd::sig_bannerBtnClicked);
    QSignalSpy closing(strip, &CBannerWnd::sig_closeBtnClicked);
    QTest::mouseClick(strip->bannerButton(), Qt::LeftButton, {}, QPoint(60, 100));
    QTest::mouseClick(strip->bannerButton(), Qt::LeftButton, {}, QPoint(60, 100));
    QCOMPARE(opened.count(), 2);
    QCOMPARE(opened.at(1).first().toString(), list.at(0).redirectUrl);
    QVERIFY(strip->isVisible());
    QTest::mouseClick(strip->closeButton(), Qt::LeftButton);
    QCOMPARE(closing.count(), 1);
}

// A strip given no picture fetches it: what it follows and what it refuses.
void TestAppcBanner::stripFetchesWhatItWasNotGiven_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("picture");
    QTest::addColumn<int>("replies");
    QTest::newRow("302 then picture") << "/pictures/launcher/redirect/1/banner-1.png" << true << 2;
    QTest::newRow("three redirections") << "/pictures/launcher/redirect/3/banner-1.png" << true << 4;
    QTest::newRow("a fourth is refused") << "/pictures/launcher/redirect/4/banner-1.png" << false << 4;
    QTest::newRow("plain http off this computer") << "/pictures/launcher/offsite/banner-1.png" << false << 1;
    QTest::newRow("under 4 MB") << "/pictures/launcher/noise/300x300.png" << true << 1;
    QTest::newRow("over 4 MB") << "/pictures/launcher/noise/1100x1100.png" << false << 1;
    QTest::newRow("not a picture") << "/pictures/launcher/notapicture" << false << 1;
}

void TestAppcBanner::stripFetchesWhatItWasNotGiven()
{
    QFETCH(QString, path);
    QFETCH(bool, picture);
    QFETCH(int, replies);
    QWidget window;
    auto *strip = new CBannerWnd(&window);
    QSignalSpy finished(strip->findChild<QNetworkAccessManager *>(), &QNetworkAccessManager::finished);
    strip->setBannerInfo(QPixmap(), "http://127.0.0.1/page", m_sim.httpUrl().toString() + path);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), replies, 15000);
    QTest::qWait(100); // nothing further follows
    QCOMPARE(finished.count(), replies);
    QVERIFY(picturesDelivered());
    QCOMPARE(strip->hasPicture(), picture);
}

// TLS is verified: the test CA's server gives its picture, but not when it
// redirects to plain http; a certificate no trusted CA signed gives nothing.
void TestAppcBanner::tlsIsVerified()
{
    const QUrl plain(m_sim.httpUrl().toString() + "/pictures/launcher/banner-1.png");
    TlsPictureServer trusted;
    QVERIFY(trusted.start(kFixtures + "server.pem", kFixtures + "server.key", plain));
    QCOMPARE(stripFetch(trusted.url("/banner.png"), 1), qMakePair(1, true));
    QCOMPARE(stripFetch(trusted.url("/to-http"), 1), qMakePair(1, false));

    TlsPictureServer untrusted;
    QVERIFY(untrusted.start(kOwnFixtures + "untrusted.pem", kOwnFixtures + "untrusted.key", plain));
    QCOMPARE(stripFetch(untrusted.url("/banner.png"), 1), qMakePair(1, false));
    QCOMPARE(untrusted.connections(), 1);
}

QTEST_MAIN(TestAppcBanner)
#include "tst_appc_banner.moc"
