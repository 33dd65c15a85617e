// The simulator's device capture, as the camera cards ask for it: the picture
// address it hands out is served only with a valid access token, and an
// encrypted camera's picture comes sealed under its verification code (the
// SDK's picture container), no picture to a reader without the code.

#include "cloudsimprocess.h"
#include "tvscrypto.h"
#include "vistreawire.h"

#include <QImage>
#include <QJsonObject>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

#include <cstring>

namespace {

const char kToken[] = "at-capture";

} // namespace

class TestCloudSimCapture : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void picturesOfTheCapture_data();
    void picturesOfTheCapture();
    void pictureAddressNeedsTheToken_data();
    void pictureAddressNeedsTheToken();

private:
    // The picture address of a capture of the camera, as a path with its query.
    QString capturePath(const QString &serial, const QString &token);

    CloudSimProcess m_sim;
};

void TestCloudSimCapture::initTestCase()
{
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
    QVERIFY(!m_sim.issueTokens({{"accessToken", kToken}}).isEmpty());
}

void TestCloudSimCapture::init()
{
    QVERIFY(m_sim.reset());
    QCOMPARE(m_sim.post("/__admin/session", R"({"reset":true})").status, 200);
}

QString TestCloudSimCapture::capturePath(const QString &serial, const QString &token)
{
    const QByteArray form = "accessToken=" + token.toUtf8() + "&deviceSerial=" + serial.toUtf8() + "&channelNo=1";
    const CloudSimProcess::Reply reply
        = m_sim.post("/api/lapp/device/capture", form, 10000, "application/x-www-form-urlencoded");
    const QJsonObject body = reply.json();
    if (body["code"].toString() != "200")
        return QString();
    const QUrl url(body["data"].toObject()["picUrl"].toString());
    return url.path() + (url.hasQuery() ? "?" + url.query(QUrl::FullyEncoded) : QString());
}

void TestCloudSimCapture::picturesOfTheCapture_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("code"); // empty: not encrypted
    QTest::newRow("plain camera") << "F31640037" << QString();
    QTest::newRow("encrypted camera 机房") << "F31640222" << "UUNBHB";
    QTest::newRow("encrypted camera 测试台一") << "F31640259" << "TEKPET";
}

void TestCloudSimCapture::picturesOfTheCapture()
{
    QFETCH(QString, serial);
    QFETCH(QString, code);
    const QString path = capturePath(serial, kToken);
    QVERIFY(!path.isEmpty());
    const CloudSimProcess::Reply picture = m_sim.get(path);
    QCOMPARE(picture.status, 200);
    const QImage plain = QImage::fromData(picture.body);
    if (code.isEmpty()) {
        QCOMPARE(plain.size(), QSize(320, 180));
        return;
    }
    // Nothing a card can show.
    QVERIFY(plain.isNull());
    vistreawire::PictureHead head;
    QVERIFY(picture.body.size() > int(sizeof head));
    std::memcpy(&head, picture.body.constData(), sizeof head);
    QCOMPARE(head.magic, vistreawire::kPictureMagic);
    QCOMPARE(int(head.length), picture.body.size() - int(sizeof head));
    QVERIFY(!tvs::keyMatches("ABCDEF", head.keyCheck));
    QVERIFY(tvs::keyMatches(code.toStdString(), head.keyCheck));
    // With the code: the camera's picture.
    QByteArray data = picture.body.mid(sizeof head);
    uint8_t key[16];
    tvs::streamKey(code.toStdString(), key);
    QVERIFY(tvs::cryptPayload(key, head.nonce, 0, reinterpret_cast<uint8_t *>(data.data()), size_t(data.size())));
    QCOMPARE(QImage::fromData(data).size(), QSize(320, 180));
}

void TestCloudSimCapture::pictureAddressNeedsTheToken_data()
{
    QTest::addColumn<QString>("serial");
    QTest::newRow("plain camera") << "F31640037";
    QTest::newRow("encrypted camera") << "F31640222";
}

void TestCloudSimCapture::pictureAddressNeedsTheToken()
{
    QFETCH(QString, serial);
    const QString path = capturePath(serial, kToken);
    QVERIFY(path.contains("accessToken="));
    const QString bare = QUrl(path).path();
    QCOMPARE(m_sim.get(bare).status, 401);
    QCOMPARE(m_sim.get(bare + "?accessToken=").status, 401);
    // A token the service no longer takes.
    QCOMPARE(m_sim.post("/__admin/session", QByteArray(R"({"expireAccessToken":")") + kToken + "\"}").status, 200);
    const CloudSimProcess::Reply refused = m_sim.get(path);
    QCOMPARE(refused.status, 401);
    QCOMPARE(refused.json()["code"].toString(), QString("10002"));
}

QTEST_GUILESS_MAIN(TestCloudSimCapture)
#include "tst_cloudsimcapture.moc"
