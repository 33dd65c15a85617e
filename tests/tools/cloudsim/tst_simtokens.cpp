// The simulator takes only the tokens it issued, each for its own user and
// company: every route that reaches a camera refuses an invented token, a
// retired one (a refresh retires the set it replaces), one of another company
// and none at all, and serves the same request with the token issued for it.
// A plain alarm picture and a recording's cover are served only at the signed
// address the platform handed out, and wrong codes of a cover are limited.
// Pushed alarms reach only the signed-in users of their company.

#include "aestext.h"
#include "cloudsimprocess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>
#include <QWebSocket>

#include <functional>

namespace {

const char kCamera[] = "F31640037";       // the demo company's, online, ordinary
const char kOtherCamera[] = "G52870011"; // the second demo company's, online, ordinary
const char kEncryptedCamera[] = "F31640259"; // the demo company's, encrypted
const char kEncryptedCode[] = "TEKPET";
const int kSecondCompany = 20002;

enum class Kind { Platform, Access };

} // namespace

class TstSimTokens : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cameraRoutesTakeOnlyIssuedTokens_data();
    void cameraRoutesTakeOnlyIssuedTokens();
    void streamIsFetchedWithItsOpensToken_data();
    void streamIsFetchedWithItsOpensToken();
    void signInAndSwitchIssueTokensOfTheirCompany();
    void storedCodeIsHandedOutForTheCompanysKey();
    void plainAlarmPicturesOnlyAtTheirSignedAddress_data();
    void plainAlarmPicturesOnlyAtTheirSignedAddress();
    void coversOnlyAtTheirSignedAddress_data();
    void coversOnlyAtTheirSignedAddress();
    void wrongCoverCodesAreLimited();
    void pushedAlarmsOnlyToTheirCompanysUsers();
    void launcherAlarmsOnlyToTheirCompanysUsers();
    void pushStopsWithItsToken_data();
    void pushStopsWithItsToken();
    void deviceSearchMatchesSerials_data();
    void deviceSearchMatchesSerials();

private:
    struct Answer
    {
        int status = 0;
        QJsonObject json;
        QByteArray body;
    };
    Answer send(const QString &method, const QString &path, const QByteArray &body, const QByteArray &contentType,
                const QString &bearer);
    // Whether the route served the camera: 200 with the platform's success code
    // (or a body that is not an envelope: a picture).
    static bool served(const Answer &answer);
    // The request of one route with one token.
    Answer ask(const QString &route, const QString &token, const QString &serial);
    QString token(const QString &which, Kind kind);
    QString openLive(const QString &serial, const QString &accessToken);
    Answer fetch(const QUrl &url, const QString &code = QString());
    int advanceClockMs(qint64 ms);

    CloudSimProcess m_sim;
    QNetworkAccessManager m_network;
    QJsonObject m_own;      // issued to the demo administrator in the demo company
    QJsonObject m_other;    // issued to the same user in the second company
    QJsonObject m_signedIn; // a sign-in's set, then refreshed
    QJsonObject m_retired;  // issued by that refresh, then refreshed again
    QJsonObject m_current;  // issued by the last refresh
};

void TstSimTokens::initTestCase()
{
    m_network.setProxy(QNetworkProxy::NoProxy);
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
    m_own = m_sim.issueTokens();
    m_other = m_sim.issueTokens(QJsonObject{{"companyId", kSecondCompany}});
    QVERIFY(!m_own.value("token").toString().isEmpty());
    QVERIFY(!m_other.value("accessToken").toString().isEmpty());
    QVERIFY(m_own.value("accessToken") != m_other.value("accessToken"));

    const auto refresh = [this](const QString &refreshToken) {
        return send("POST", "/api/user/app/refresh/token",
                    QJsonDocument(QJsonObject{{"clientType", 4}, {"refreshToken", refreshToken}}).toJson(),
                    "application/json", QString())
            .json.value("data").toObject();
    };
    m_signedIn = m_sim.issueTokens();
    m_retired = refresh(m_signedIn.value("refreshToken").toString());
    QVERIFY(!m_retired.value("token").toString().isEmpty());
    m_current = refresh(m_retired.value("refreshToken").toString());
    QVERIFY(!m_current.value("token").toString().isEmpty());
    // A refresh token is taken once, and only one the simulator issued.
    QVERIFY(refresh(m_signedIn.value("refreshToken").toString()).isEmpty());
    QVERIFY(refresh(m_retired.value("refreshToken").toString()).isEmpty());
    QVERIFY(refresh(QStringLiteral("rt-invented")).isEmpty());
}

TstSimTokens::Answer TstSimTokens::send(const QString &method, const QString &path, const QByteArray &body,
                                        const QByteArray &contentType, const QString &bearer)
{
    QNetworkRequest request(QUrl(m_sim.httpUrl().toString() + path));
    if (!contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    if (!bearer.isNull())
        request.setRawHeader("Authorization", "Bearer " + bearer.toUtf8());
    QNetworkReply *reply = method == QLatin1String("GET") ? m_network.get(request) : m_network.post(request, body);
    QSignalSpy done(reply, &QNetworkReply::finished);
    if (!reply->isFinished())
        done.wait(15000);
    Answer answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
    answer.json = QJsonDocument::fromJson(answer.body).object();
    reply->deleteLater();
    return answer;
}

bool TstSimTokens::served(const Answer &answer)
{
    if (answer.status != 200)
        return false;
    if (answer.json.isEmpty())
        return !answer.body.isEmpty();
    // The open platform's device detail answers in {"result": {"code"}}.
    const QJsonObject envelope =
        answer.json.contains("result") ? answer.json.value("result").toObject() : answer.json;
    return envelope.value("code").toString() == QLatin1String("200");
}

QString TstSimTokens::token(const QString &which, Kind kind)
{
    const char *key = kind == Kind::Platform ? "token" : "accessToken";
    if (which == QLatin1String("issued"))
        return m_own.value(key).toString();
    if (which == QLatin1String("invented"))
        return kind == Kind::Platform ? QStringLiteral("tk-invented") : QStringLiteral("at-invented");
    if (which == QLatin1String("retired"))
        return m_retired.value(key).toString();
    if (which == QLatin1String("refreshed sign-in"))
        return m_signedIn.value(key).toString();
    if (which == QLatin1String("refreshed sign-in, trust"))
        return kind == Kind::Platform ? m_signedIn.value("token").toString()
                                      : m_signedIn.value("trustAccessToken").toString();
    if (which == QLatin1String("current"))
        return m_current.value(key).toString();
    if (which == QLatin1String("other company"))
        return m_other.value(key).toString();
    if (which == QLatin1String("refresh token"))
        return m_own.value("refreshToken").toString();
    return QString(); // missing
}

TstSimTokens::Answer TstSimTokens::ask(const QString &route, const QString &which, const QString &serial)
{
    const QString platform = token(which, Kind::Platform);
    const QString access = token(which, Kind::Access);
    const QByteArray form = "application/x-www-form-urlencoded";
    const QByteArray json = "application/json";
    const auto formOf = [&](const QString &cameraKey) {
        QUrlQuery q;
        if (!access.isNull())
            q.addQueryItem("accessToken", access);
        q.addQueryItem("deviceSerial", serial);
        q.addQueryItem(cameraKey, "1");
        return q;
    };
    const QString day = QDate::currentDate().addDays(-1).toString("yyyy-MM-dd");
    if (route == QLatin1String("camera info"))
        return send("POST", "/api/resource/v2/camera/info",
                    QJsonDocument(QJsonObject{{"clientType", 4}, {"deviceSerial", serial}, {"channelNo", 1}}).toJson(),
                    json, platform);
    if (route == QLatin1String("record fragments")) {
        QUrlQuery q = formOf("channelNo");
        const qint64 end = QDateTime::currentMSecsSinceEpoch();
        q.addQueryItem("startTime", QString::number(end - 3600 * 1000));
        q.addQueryItem("endTime", QString::number(end));
        q.addQueryItem("recType", "1");
        return send("POST", "/api/lapp/video/by/time", q.toString(QUrl::FullyEncoded).toUtf8(), form, QString());
    }
    if (route == QLatin1String("capture"))
        return send("POST", "/api/lapp/device/capture", formOf("channelNo").toString(QUrl::FullyEncoded).toUtf8(),
                    form, QString());
    if (route == QLatin1String("capture picture")) {
        QUrlQuery q;
        if (!access.isNull())
            q.addQueryItem("accessToken", access);
        return send("GET", QStringLiteral("/pictures/capture/%1-1.jpg?").arg(serial) + q.toString(QUrl::FullyEncoded),
                    QByteArray(), QByteArray(), QString());
    }
    if (route == QLatin1String("open device detail"))
        return send("POST", "/api/device/detail", formOf("cameraNo").toString(QUrl::FullyEncoded).toUtf8(), form,
                    QString());
    if (route == QLatin1String("sdk picture"))
        return send("GET", QStringLiteral("/vistrea/v1/picture?deviceSerial=%1&channelNo=1").arg(serial), QByteArray(),
                    QByteArray(), access);
    if (route == QLatin1String("sdk detail"))
        return send("GET", QStringLiteral("/vistrea/v1/device/detail?deviceSerial=%1&channelNo=1").arg(serial),
                    QByteArray(), QByteArray(), access);
    if (route == QLatin1String("sdk records"))
        return send("POST", "/vistrea/v1/records",
                    QJsonDocument(QJsonObject{{"deviceSerial", serial}, {"channelNo", 1}, {"source", "cloud"},
                                              {"start", day + " 00:00:00"}, {"end", day + " 23:59:59"}})
                        .toJson(),
                    json, access);
    if (route == QLatin1String("sdk live open"))
        return send("POST", "/vistrea/v1/stream/open",
                    QJsonDocument(QJsonObject{{"deviceSerial", serial}, {"channelNo", 1}, {"kind", "live"},
                                              {"videoLevel", 1}})
                        .toJson(),
                    json, access);
    if (route == QLatin1String("sdk ptz"))
        return send("POST", "/vistrea/v1/ptz",
                    QJsonDocument(QJsonObject{{"deviceSerial", serial}, {"channelNo", 1}, {"action", 1},
                                              {"direction", 0}, {"speed", 1}})
                        .toJson(),
                    json, access);
    qFatal("unknown route %s", qPrintable(route));
    return Answer();
}

void TstSimTokens::cameraRoutesTakeOnlyIssuedTokens_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("token");
    const QStringList routes{"camera info", "record fragments", "capture", "capture picture", "open device detail",
                             "sdk picture", "sdk detail", "sdk records", "sdk live open", "sdk ptz"};
    for (const QString &route : routes) {
        for (const char *which : {"invented", "retired", "refreshed sign-in", "refreshed sign-in, trust",
                                  "other company", "missing", "refresh token"})
            QTest::newRow(qPrintable(route + ", " + which)) << route << QString::fromLatin1(which);
    }
}

void TstSimTokens::cameraRoutesTakeOnlyIssuedTokens()
{
    QFETCH(QString, route);
    QFETCH(QString, token);
    // The same request with the token issued for the company is served: what
    // is refused below is refused for its token alone.
    const Answer issued = ask(route, QStringLiteral("issued"), kCamera);
    QVERIFY2(served(issued), issued.body.left(300).constData());
    // The set the last refresh issued is taken until it is refreshed in turn.
    const Answer current = ask(route, QStringLiteral("current"), kCamera);
    QVERIFY2(served(current), current.body.left(300).constData());
    const Answer refused = ask(route, token, kCamera);
    QVERIFY2(!served(refused), refused.body.left(300).constData());
    // The other company's token reaches its own company's cameras.
    if (token == QLatin1String("other company")) {
        const Answer own = ask(route, token, kOtherCamera);
        QVERIFY2(served(own), own.body.left(300).constData());
    }
}

QString TstSimTokens::openLive(const QString &serial, const QString &accessToken)
{
    const Answer opened = send("POST", "/vistrea/v1/stream/open",
                               QJsonDocument(QJsonObject{{"deviceSerial", serial}, {"channelNo", 1}, {"kind", "live"},
                                                         {"videoLevel", 1}})
                                   .toJson(),
                               "application/json", accessToken);
    return opened.json.value("data").toObject().value("streamId").toString();
}

void TstSimTokens::streamIsFetchedWithItsOpensToken_data()
{
    QTest::addColumn<QString>("token");
    for (const char *which : {"invented", "retired", "other company", "missing"})
        QTest::newRow(which) << QString::fromLatin1(which);
}

void TstSimTokens::streamIsFetchedWithItsOpensToken()
{
    QFETCH(QString, token);
    const QString id = openLive(kCamera, m_own.value("accessToken").toString());
    QVERIFY(!id.isEmpty());
    const QString path = QStringLiteral("/vistrea/v1/stream/") + id;

    const Answer control = send("POST", path + "/control", R"({"pause":true})", "application/json",
                                this->token(token, Kind::Access));
    QVERIFY(!served(control));
    const Answer refused = send("GET", path, QByteArray(), QByteArray(), this->token(token, Kind::Access));
    QVERIFY(refused.status != 200);

    // The open's own token gets the stream, still unfetched after the refusals.
    QNetworkRequest request(QUrl(m_sim.httpUrl().toString() + path));
    request.setRawHeader("Authorization", "Bearer " + m_own.value("accessToken").toString().toUtf8());
    QNetworkReply *reply = m_network.get(request);
    QSignalSpy data(reply, &QNetworkReply::readyRead);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QTRY_VERIFY_WITH_TIMEOUT(data.count() > 0 || finished.count() > 0, 15000);
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    reply->abort();
    reply->deleteLater();
}

void TstSimTokens::signInAndSwitchIssueTokensOfTheirCompany()
{
    // A company switch issues a set for the company switched to: its cameras
    // are reached with it, the first company's are not.
    const Answer switched =
        send("POST", "/api/user/member/company/swith",
             QJsonDocument(QJsonObject{{"companyId", kSecondCompany}, {"corpId", "corp-20002"}}).toJson(),
             "application/json", m_own.value("token").toString());
    const QJsonObject set = switched.json.value("data").toObject();
    QVERIFY2(!set.value("token").toString().isEmpty(), switched.body.constData());
    const auto info = [this](const QString &serial, const QString &bearer) {
        return send("POST", "/api/resource/v2/camera/info",
                    QJsonDocument(QJsonObject{{"deviceSerial", serial}, {"channelNo", 1}}).toJson(),
                    "application/json", bearer);
    };
    QVERIFY(served(info(kOtherCamera, set.value("token").toString())));
    QVERIFY(!served(info(kCamera, set.value("token").toString())));
    // The organisation trees are the companies' own.
    const auto roots = [this](const QString &bearer) {
        QList<int> ids;
        const Answer a = send("POST", "/api/resource/camera/cnt/org/tree", R"({"clientType":4})", "application/json",
                              bearer);
        for (const QJsonValue &org : a.json.value("data").toArray())
            ids.append(org.toObject().value("id").toInt());
        return ids;
    };
    QCOMPARE(roots(m_own.value("token").toString()), QList<int>{1001});
    QCOMPARE(roots(set.value("token").toString()), QList<int>{2001});

    // The trust token asked for later is the caller's too.
    const Answer trust = send("POST", "/api/resource/trust/token/get", "{}", "application/json",
                              set.value("token").toString());
    const QString trustToken = trust.json.value("data").toObject().value("accessToken").toString();
    QVERIFY(!trustToken.isEmpty());
    const auto detail = [this](const QString &serial, const QString &accessToken) {
        return send("POST", "/api/device/detail",
                    QStringLiteral("accessToken=%1&deviceSerial=%2&cameraNo=1").arg(accessToken, serial).toUtf8(),
                    "application/x-www-form-urlencoded", QString());
    };
    QVERIFY(served(detail(kOtherCamera, trustToken)));
    QVERIFY(!served(detail(kCamera, trustToken)));
}

void TstSimTokens::storedCodeIsHandedOutForTheCompanysKey()
{
    // The code a user typed is stored on the platform and comes back in every
    // camera record, a tour's included, encrypted with the company's key as
    // the modules read it (not as the typed text, which they cannot decrypt).
    const QString bearer = m_own.value("token").toString();
    const char *encrypted = "F31640222"; // 机房
    const Answer stored = send("POST", "/api/resource/camera/modify/validatecode",
                               QJsonDocument(QJsonObject{{"deviceSerial", encrypted}, {"channelNo", 1},
                                                         {"ipcValidateCode", "UUNBHB"}, {"clientType", 4}})
                                   .toJson(),
                               "application/json", bearer);
    QVERIFY(served(stored));
    // The company's secret key, which the launcher hands the modules as their AES key.
    const std::string key = "SimKey20001abcde";
    const Answer info = send("POST", "/api/resource/v2/camera/info",
                             QJsonDocument(QJsonObject{{"deviceSerial", encrypted}, {"channelNo", 1}}).toJson(),
                             "application/json", bearer);
    const QString handedOut = info.json.value("data").toObject().value("ipcValidateCode").toString();
    QCOMPARE(QString::fromStdString(DecryptAesText(handedOut.toStdString(), key)), QStringLiteral("UUNBHB"));

    // The custom tour of the demo data lists 机房 with the same code.
    const Answer plans = send("POST", "/api/resource/round/scheme/list", "{}", "application/json", bearer);
    qint64 custom = -1;
    for (const QJsonValue &plan : plans.json.value("data").toArray()) {
        if (plan.toObject().value("roundSchemeType").toInt() == 1)
            custom = plan.toObject().value("id").toVariant().toLongLong();
    }
    QVERIFY(custom > 0);
    const Answer page = send("POST", "/api/resource/round/scheme/v2/camera/list/page",
                             QJsonDocument(QJsonObject{{"id", custom}, {"pageNo", 1}, {"pageSize", 20}}).toJson(),
                             "application/json", bearer);
    bool seen = false;
    for (const QJsonValue &camera : page.json.value("data").toArray()) {
        if (camera.toObject().value("deviceSerial").toString() == QLatin1String(encrypted)) {
            QCOMPARE(camera.toObject().value("ipcValidateCode").toString(), handedOut);
            seen = true;
        }
    }
    QVERIFY(seen);
    // The device's own code is not changed by what the platform stores.
    const Answer picture = send("GET", QStringLiteral("/vistrea/v1/picture?deviceSerial=%1&channelNo=1").arg(encrypted),
                                QByteArray(), QByteArray(), m_own.value("accessToken").toString());
    QVERIFY(served(picture));
}

void TstSimTokens::plainAlarmPicturesOnlyAtTheirSignedAddress_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("served");
    QTest::newRow("as handed out") << QString() << true;
    QTest::newRow("no expiry or signature") << "bare" << false;
    QTest::newRow("another alarm's signature") << "other" << false;
    QTest::newRow("expiry moved later") << "later" << false;
    QTest::newRow("signature cut short") << "short" << false;
}

void TstSimTokens::plainAlarmPicturesOnlyAtTheirSignedAddress()
{
    QFETCH(QString, change);
    QFETCH(bool, served);
    // Two plain alarms as the platform hands them out.
    QList<QUrlQuery> plain;
    QStringList paths;
    for (int round = 0; round < 5 && plain.size() < 2; ++round) {
        const Answer added = send("POST", "/__admin/alarms", R"({"add": 6})", "application/json", QString());
        for (const QJsonValue &v : added.json.value("data").toObject().value("added").toArray()) {
            const QUrl url(v.toObject().value("picUrl").toString());
            if (QUrlQuery(url).queryItemValue("isEncrypted") == QLatin1String("0") && plain.size() < 2) {
                plain.append(QUrlQuery(url));
                paths.append(url.path());
            }
        }
    }
    QCOMPARE(plain.size(), 2);
    QUrlQuery query = plain.at(0);
    QVERIFY(query.hasQueryItem("signature"));
    const QString signature = query.queryItemValue("signature");
    query.removeQueryItem("signature");
    const qint64 expires = query.queryItemValue("expires").toLongLong();
    QVERIFY(expires > QDateTime::currentSecsSinceEpoch());
    if (change == QLatin1String("bare"))
        query.removeQueryItem("expires");
    else if (change == QLatin1String("other"))
        query.addQueryItem("signature", plain.at(1).queryItemValue("signature"));
    else if (change == QLatin1String("later")) {
        query.removeQueryItem("expires");
        query.addQueryItem("expires", QString::number(expires + 3600));
        query.addQueryItem("signature", signature);
    } else if (change == QLatin1String("short"))
        query.addQueryItem("signature", signature.left(signature.size() - 2));
    else
        query.addQueryItem("signature", signature);
    const Answer answer = send("GET", paths.at(0) + '?' + query.toString(QUrl::FullyEncoded), QByteArray(),
                               QByteArray(), QString());
    QCOMPARE(answer.status, served ? 200 : 403);
    if (served)
        QVERIFY(answer.body.startsWith("\xff\xd8")); // the JPEG itself
}

TstSimTokens::Answer TstSimTokens::fetch(const QUrl &url, const QString &code)
{
    // As the client asks: the address as handed out, the width and the code after it.
    QString text = url.toString(QUrl::FullyEncoded) + QStringLiteral("&x=128");
    if (!code.isNull())
        text += QStringLiteral("&decodekey=") + code;
    return send("GET", QUrl(text).toString(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::FullyEncoded),
                QByteArray(), QByteArray(), QString());
}

int TstSimTokens::advanceClockMs(qint64 ms)
{
    return send("POST", "/__admin/clock", QJsonDocument(QJsonObject{{"advanceMs", double(ms)}}).toJson(),
                "application/json", QString())
        .status;
}

void TstSimTokens::coversOnlyAtTheirSignedAddress_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("status");
    QTest::newRow("as handed out") << QString() << 200;
    QTest::newRow("no signature") << "bare" << 403;
    QTest::newRow("another camera") << "camera" << 403;
    QTest::newRow("another instant") << "time" << 403;
    QTest::newRow("another user") << "user" << 403;
    QTest::newRow("expiry moved later") << "later" << 403;
    QTest::newRow("a day later, expired") << "expired" << 403;
}

// The fragment query hands out the cover addresses; the platform's storage
// serves only those, as handed out and until they expire, to whoever asks
// (the client sends no token there).
void TstSimTokens::coversOnlyAtTheirSignedAddress()
{
    QFETCH(QString, change);
    QFETCH(int, status);
    QUrl url = m_sim.recordingCover(m_own.value("accessToken").toString(), kCamera);
    QVERIFY(url.isValid());
    QUrlQuery query(url);
    QVERIFY(query.hasQueryItem("signature"));
    const auto replace = [&query](const char *key, const QString &value) {
        query.removeAllQueryItems(key);
        query.addQueryItem(key, value);
    };
    if (change == QLatin1String("bare")) {
        query.removeAllQueryItems("signature");
        query.removeAllQueryItems("expires");
    } else if (change == QLatin1String("camera")) {
        replace("deviceSerial", QStringLiteral("F31640074"));
    } else if (change == QLatin1String("time")) {
        replace("time", QString::number(query.queryItemValue("time").toLongLong() + 1000));
    } else if (change == QLatin1String("user")) {
        replace("user", QString::number(query.queryItemValue("user").toInt() + 1));
    } else if (change == QLatin1String("later")) {
        replace("expires", QString::number(query.queryItemValue("expires").toLongLong() + 3600));
    } else if (change == QLatin1String("expired")) {
        QCOMPARE(advanceClockMs(24 * 3600 * 1000 + 1000), 200);
    }
    url.setQuery(query);
    const Answer answer = fetch(url);
    QCOMPARE(answer.status, status);
    if (status == 200)
        QVERIFY(answer.body.startsWith("\xff\xd8"));
    // Another company's holder gets no address of this camera.
    QVERIFY(m_sim.recordingCover(m_other.value("accessToken").toString(), kCamera).isEmpty());
}

// Past a few wrong codes a minute of a camera and a user, the cover refuses
// every code of that user for the camera, the right one too, until the
// minute is over; another user of the company is not kept out. Past a few
// more a minute of the camera from all its users, every user is.
void TstSimTokens::wrongCoverCodesAreLimited()
{
    const QUrl url = m_sim.recordingCover(m_own.value("accessToken").toString(), kEncryptedCamera);
    QVERIFY(url.isValid());
    QCOMPARE(fetch(url, kEncryptedCode).status, 200);
    QCOMPARE(fetch(url).status, 403);
    for (int i = 1; i < 5; ++i)
        QCOMPARE(fetch(url, QStringLiteral("WRONG%1").arg(i)).status, 403);
    QCOMPARE(fetch(url, QStringLiteral("WRONG6")).status, 429);
    QCOMPARE(fetch(url, kEncryptedCode).status, 429);

    const QJsonObject colleague = m_sim.issueTokens(QJsonObject{{"userId", 3002}});
    const QUrl theirs = m_sim.recordingCover(colleague.value("accessToken").toString(), kEncryptedCamera);
    QCOMPARE(fetch(theirs, kEncryptedCode).status, 200);

    QCOMPARE(advanceClockMs(59 * 1000), 200);
    QCOMPARE(fetch(url, kEncryptedCode).status, 429);
    QCOMPARE(advanceClockMs(2 * 1000), 200);
    QCOMPARE(fetch(url, kEncryptedCode).status, 200);
    QVERIFY(fetch(url, kEncryptedCode).body.startsWith("\xff\xd8"));

    // Three accounts taking turns, each below its own limit, guess the camera's
    // code 15 times in a minute: the camera's limit refuses them past ten,
    // and every code of the camera, of any user, for the rest of the minute.
    QList<QUrl> guessers{url, theirs};
    for (int userId : {3004, 3005}) {
        const QJsonObject tokens = m_sim.issueTokens(QJsonObject{{"userId", userId}});
        guessers << m_sim.recordingCover(tokens.value("accessToken").toString(), kEncryptedCamera);
    }
    QList<int> statuses;
    for (int i = 0; i < 15; ++i)
        statuses << fetch(guessers.at(i % 3), QStringLiteral("GUESS%1").arg(i)).status;
    QCOMPARE(statuses, (QList<int>{403, 403, 403, 403, 403, 403, 403, 403, 403, 403, 429, 429, 429, 429, 429}));
    QCOMPARE(fetch(guessers.at(1), kEncryptedCode).status, 429);
    QCOMPARE(fetch(guessers.at(3), kEncryptedCode).status, 429);
    QCOMPARE(advanceClockMs(61 * 1000), 200);
    QCOMPARE(fetch(guessers.at(3), kEncryptedCode).status, 200);
}

// The alarm module's push channel: a connection gets alarms once a line of
// it carried a token the platform takes, those of the token's company only,
// and none after a line with a token it no longer takes.
void TstSimTokens::pushedAlarmsOnlyToTheirCompanysUsers()
{
    const auto push = [this](const QJsonObject &command) {
        return send("POST", "/__admin/push", QJsonDocument(command).toJson(), "application/json", QString())
            .json.value("data").toObject();
    };
    const quint16 port = quint16(push({}).value("port").toInt());
    QVERIFY(port != 0);
    struct Client {
        QTcpSocket socket;
        QByteArray received;
    };
    const auto line = [](const char *command, const QString &token, const char *mac) {
        return QByteArray(command) + ',' + token.toUtf8() + mac + "test,10005\n";
    };
    Client own, other, stranger, silent;
    for (Client *c : {&own, &other, &stranger, &silent}) {
        connect(&c->socket, &QTcpSocket::readyRead, this, [c] { c->received += c->socket.readAll(); });
        c->socket.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(c->socket.waitForConnected(5000));
    }
    own.socket.write(line("START", m_own.value("token").toString(), "aa:bb:cc:dd:ee:ff"));
    other.socket.write(line("START", m_other.value("token").toString(), ""));
    stranger.socket.write(line("START", QStringLiteral("tk-invented"), "aa:bb:cc:dd:ee:ff"));
    QTRY_COMPARE(push({}).value("connections").toInt(), 4);
    QTRY_COMPARE(push({}).value("clients").toInt(), 1);
    QTRY_COMPARE(push({{"companyId", kSecondCompany}}).value("clients").toInt(), 1);

    const QJsonObject first = push({{"alarms", 1}});
    QCOMPARE(first.value("clients").toInt(), 1);
    const QByteArray firstId = QByteArray::number(qint64(first.value("ids").toArray().first().toDouble()));
    QTRY_VERIFY(own.received.contains("\"id\":" + firstId));
    push({{"raw", "AIMSG,second\n"}, {"companyId", kSecondCompany}});
    QTRY_COMPARE(other.received, QByteArray("AIMSG,second\n"));

    // Signed in later, the stranger's first line is the next alarm: nothing came before.
    stranger.socket.write(line("HEARTBEAT", m_own.value("token").toString(), ""));
    QTRY_COMPARE(push({}).value("clients").toInt(), 2);
    // A retired token signs the connection out.
    own.socket.write(line("HEARTBEAT", m_retired.value("token").toString(), "aa:bb:cc:dd:ee:ff"));
    QTRY_COMPARE(push({}).value("clients").toInt(), 1);
    const QByteArray before = own.received;
    push({{"raw", "AIMSG,third\n"}});
    QTRY_COMPARE(stranger.received, QByteArray("AIMSG,third\n"));
    QCOMPARE(own.received, before);
    QVERIFY(silent.received.isEmpty());
    QVERIFY(!other.received.contains("third"));
}

// The launcher's push socket is opened with the session token; an alarm goes
// to the sockets of the members of its company: the demo member hears of both
// its companies' alarms, a user of one company of that company's only.
void TstSimTokens::launcherAlarmsOnlyToTheirCompanysUsers()
{
    struct Launcher {
        QWebSocket socket;
        QStringList received; // the pushed alarms' ids
    };
    const auto idOf = [](const QString &frame) {
        const QJsonObject outer = QJsonDocument::fromJson(frame.toUtf8()).object();
        const QJsonObject eps = QJsonDocument::fromJson(outer.value("body").toString().toUtf8()).object();
        const QString inner = eps.value("eps").toObject().value("alert").toArray().first().toObject()
                                  .value("body").toString();
        return QJsonDocument::fromJson(inner.toUtf8()).object().value("id").toString();
    };
    Launcher member, colleague, outsider, retired;
    const auto open = [&](Launcher *l, const QString &token) {
        connect(&l->socket, &QWebSocket::textMessageReceived, this,
                [l, idOf](const QString &text) { l->received << idOf(text); });
        l->socket.open(QUrl(m_sim.wsUrl().toString() + QStringLiteral("/ws/10003/") + token));
    };
    open(&member, m_own.value("token").toString());
    open(&colleague, m_sim.issueTokens(QJsonObject{{"userId", 3002}}).value("token").toString());
    open(&outsider,
         m_sim.issueTokens(QJsonObject{{"userId", 3003}, {"companyId", kSecondCompany}}).value("token").toString());
    QSignalSpy refused(&retired.socket, &QWebSocket::disconnected);
    open(&retired, m_retired.value("token").toString());
    for (Launcher *l : {&member, &colleague, &outsider})
        QTRY_COMPARE(l->socket.state(), QAbstractSocket::ConnectedState);
    QTRY_COMPARE(refused.count(), 1);

    const auto alarm = [this](int id, int companyId) {
        return send("POST", "/__admin/appcentre/alarm",
                    QJsonDocument(QJsonObject{{"id", id}, {"companyId", companyId}}).toJson(), "application/json",
                    QString())
            .json.value("data").toObject().value("sent").toInt();
    };
    QCOMPARE(alarm(71, 20001), 2);
    QCOMPARE(alarm(72, kSecondCompany), 2);
    QCOMPARE(alarm(73, 20001), 2);
    QTRY_COMPARE(member.received, (QStringList{"71", "72", "73"}));
    QTRY_COMPARE(colleague.received, (QStringList{"71", "73"}));
    QTRY_COMPARE(outsider.received, QStringList{"72"});
    QVERIFY(retired.received.isEmpty());
}

void TstSimTokens::pushStopsWithItsToken_data()
{
    QTest::addColumn<QString>("retire");
    QTest::newRow("refreshed away") << "refresh";
    QTest::newRow("expired") << "expireToken";
    QTest::newRow("signed in elsewhere") << "signedInElsewhere";
}

// A push connection that signed in (and then says nothing more) and a
// launcher's push socket opened with a valid token get no alarm once the
// platform no longer takes that token; a connection with a token it takes,
// beside them, still does. The launcher's socket is closed.
void TstSimTokens::pushStopsWithItsToken()
{
    QFETCH(QString, retire);
    // A company of this test's own: what its clients get is counted exactly.
    const QJsonObject ofCompany{{"userId", 3077}, {"companyId", 20077}};
    const QJsonObject kept = m_sim.issueTokens(ofCompany);
    const QJsonObject retired = m_sim.issueTokens(ofCompany);
    const QString token = retired.value("token").toString();

    const auto push = [this](QJsonObject command) {
        command.insert("companyId", 20077);
        return send("POST", "/__admin/push", QJsonDocument(command).toJson(), "application/json", QString())
            .json.value("data").toObject();
    };
    const quint16 port = quint16(push({}).value("port").toInt());
    QVERIFY(port != 0);
    QTcpSocket keptLine, retiredLine;
    QByteArray keptHeard, retiredHeard;
    connect(&keptLine, &QTcpSocket::readyRead, this, [&] { keptHeard += keptLine.readAll(); });
    connect(&retiredLine, &QTcpSocket::readyRead, this, [&] { retiredHeard += retiredLine.readAll(); });
    for (QTcpSocket *socket : {&keptLine, &retiredLine}) {
        socket->connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(socket->waitForConnected(5000));
    }
    keptLine.write("START," + kept.value("token").toString().toUtf8() + "test,10005\n");
    retiredLine.write("START," + token.toUtf8() + "test,10005\n");
    QTRY_COMPARE(push({}).value("clients").toInt(), 2);

    QWebSocket keptSocket, retiredSocket;
    QSignalSpy closed(&retiredSocket, &QWebSocket::disconnected);
    QSignalSpy retiredAlarms(&retiredSocket, &QWebSocket::textMessageReceived);
    keptSocket.open(QUrl(m_sim.wsUrl().toString() + QStringLiteral("/ws/10003/") + kept.value("token").toString()));
    retiredSocket.open(QUrl(m_sim.wsUrl().toString() + QStringLiteral("/ws/10003/") + token));
    QTRY_COMPARE(keptSocket.state(), QAbstractSocket::ConnectedState);
    QTRY_COMPARE(retiredSocket.state(), QAbstractSocket::ConnectedState);
    const auto launcherAlarm = [this](int id) {
        return send("POST", "/__admin/appcentre/alarm",
                    QJsonDocument(QJsonObject{{"id", id}, {"companyId", 20077}}).toJson(), "application/json",
                    QString())
            .json.value("data").toObject().value("sent").toInt();
    };
    QCOMPARE(launcherAlarm(81), 2);
    QTRY_COMPARE(retiredAlarms.count(), 1);

    if (retire == QLatin1String("refresh")) {
        const QJsonObject body{{"clientType", 4}, {"refreshToken", retired.value("refreshToken")}};
        const Answer refreshed = send("POST", "/api/user/app/refresh/token", QJsonDocument(body).toJson(),
                                      "application/json", QString());
        QVERIFY(!refreshed.json.value("data").toObject().value("token").toString().isEmpty());
    } else {
        const Answer applied = send("POST", "/__admin/session", QJsonDocument(QJsonObject{{retire, token}}).toJson(),
                                    "application/json", QString());
        QCOMPARE(applied.status, 200);
    }

    push({{"raw", "AIMSG,after\n"}});
    QTRY_VERIFY(keptHeard.contains("AIMSG,after\n"));
    QCOMPARE(push({}).value("clients").toInt(), 1);
    QCOMPARE(launcherAlarm(82), 1);
    QTRY_COMPARE(closed.count(), 1);
    QVERIFY(!retiredHeard.contains("after"));
    QCOMPARE(retiredAlarms.count(), 1);
}

void TstSimTokens::deviceSearchMatchesSerials_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("serial");
    QTest::newRow("name") << QStringLiteral("机房") << QStringLiteral("F31640222");
    QTest::newRow("whole serial") << QStringLiteral("F31640222") << QStringLiteral("F31640222");
    QTest::newRow("part of a serial, other case") << QStringLiteral("f3164022") << QStringLiteral("F31640222");
}

void TstSimTokens::deviceSearchMatchesSerials()
{
    QFETCH(QString, text);
    QFETCH(QString, serial);
    const Answer page = send("POST", "/api/resource/device/list/page",
                             QJsonDocument(QJsonObject{{"clientType", 4}, {"orgId", 1001}, {"deviceType", 0},
                                                       {"pageNo", 1}, {"pageSize", 50}, {"deviceName", text}})
                                 .toJson(),
                             "application/json", m_own.value("token").toString());
    QStringList serials;
    for (const QJsonValue &device : page.json.value("data").toArray())
        serials.append(device.toObject().value("deviceSerial").toString());
    QVERIFY2(serials.contains(serial), qPrintable(serials.join(',')));
    for (const QString &found : serials)
        QVERIFY(found.contains(text, Qt::CaseInsensitive) || found == serial);
}

QTEST_GUILESS_MAIN(TstSimTokens)
#include "tst_simtokens.moc"
