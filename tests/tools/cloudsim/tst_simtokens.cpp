// The simulator takes only the tokens it issued, each for its own user and
// company: every route that reaches a camera refuses an invented token, a
// retired one, one of another company and none at all, and serves the same
// request with the token issued for it. A plain alarm picture is served only
// at the signed address the platform handed out.

#include "aestext.h"
#include "cloudsimprocess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QUrlQuery>
#include <QtTest>

#include <functional>

namespace {

const char kCamera[] = "F31640037";       // the demo company's, online, ordinary
const char kOtherCamera[] = "G52870011"; // the second demo company's, online, ordinary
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

    CloudSimProcess m_sim;
    QNetworkAccessManager m_network;
    QJsonObject m_own;     // issued to the demo administrator in the demo company
    QJsonObject m_other;   // issued to the same user in the second company
    QJsonObject m_retired; // issued by a refresh, then refreshed again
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
    m_retired = refresh(m_own.value("refreshToken").toString());
    QVERIFY(!m_retired.value("token").toString().isEmpty());
    QVERIFY(!refresh(m_retired.value("refreshToken").toString()).value("token").toString().isEmpty());
    // A refresh token is taken once, and only one the simulator issued.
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
        for (const char *which : {"invented", "retired", "other company", "missing", "refresh token"})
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
