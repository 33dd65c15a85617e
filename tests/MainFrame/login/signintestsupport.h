#pragma once

// What the sign-in tests share: the simulator's journal read as requests to a
// path, form bodies as fields, the SMS codes it journals, its open-auth admin
// and the Config.ini that points the launcher at it.

#include "cloudsimprocess.h"
#include "mftestsupport.h"

#include <QApplication>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>
#include <QWidget>

namespace signintest {

// The demo administrator and the special accounts of the demo data.
const QString kDemo = QStringLiteral("13800000000");
const QString kCaptchaAccount = QStringLiteral("13800000001");
const QString kBindAccount = QStringLiteral("13800000002");
const QString kUpgradeAccount = QStringLiteral("13800000003");
const QString kFrozenAccount = QStringLiteral("13800000004");
const QString kSubAccount = QStringLiteral("13800000005");
const QString kNoCompanyAccount = QStringLiteral("13800000006");
const QString kPassword = QStringLiteral("Demo@12345");

const QString kOwnerPath = QStringLiteral("/api/user/member/account/owner");
const QString kChkPath = QStringLiteral("/openauth/chk");
const QString kDoLoginPath = QStringLiteral("/openauth/doLogin");
const QString kCodeLoginPath = QStringLiteral("/api/user/openauth/code/login");
const QString kCaptchaPath = QStringLiteral("/openauth/captcha");
const QString kMemberPath = QStringLiteral("/api/user/member/login/info");
const QString kWebConfigPath = QStringLiteral("/api/user/front/web/config");
const QString kQrCodePath = QStringLiteral("/api/user/qrcode/login/code/get");
const QString kTrustPath = QStringLiteral("/api/resource/trust/token/get");

// Config.ini with every service address on the simulator (plus the extra keys).
inline void writeSimConfig(CloudSimProcess &sim, const QMap<QString, QString> &extra = {})
{
    const QString url = sim.httpUrl().toString();
    QMap<QString, QString> values{{"Login/ServUrl", url},
                                  {"Login/DcLogUrl", url},
                                  {"Login/OpenAuthUrl", url},
                                  {"Login/WsUrl", sim.wsUrl().toString()}};
    for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
        values.insert(it.key(), it.value());
    mftest::writeConfig(values);
}

// HTTP requests whose path is the given one (WS and SMS entries excluded).
inline QJsonArray requestsTo(CloudSimProcess &sim, const QString &path)
{
    QJsonArray out;
    for (const QJsonValue &entry : sim.requests()) {
        const QJsonObject e = entry.toObject();
        const QString method = e.value("method").toString();
        if (method != "WS" && method != "SMS" && e.value("path").toString() == path)
            out.append(e);
    }
    return out;
}

inline QJsonArray journalOf(CloudSimProcess &sim, const QString &method, const QString &pathPrefix)
{
    QJsonArray out;
    for (const QJsonValue &entry : sim.requests()) {
        const QJsonObject e = entry.toObject();
        if (e.value("method").toString() == method && e.value("path").toString().startsWith(pathPrefix))
            out.append(e);
    }
    return out;
}

inline bool waitForRequests(CloudSimProcess &sim, const QString &path, int count, int timeoutMs = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        if (requestsTo(sim, path).size() >= count)
            return true;
        QTest::qWait(30);
    }
    return false;
}

// The decoded fields of a form body (or a query text).
inline QUrlQuery fields(const QString &text)
{
    return QUrlQuery(text);
}

inline QString field(const QJsonObject &entry, const QString &name)
{
    return QUrlQuery(entry.value("body").toString()).queryItemValue(name, QUrl::FullyDecoded);
}

inline QJsonObject jsonBody(const QJsonObject &entry)
{
    return QJsonDocument::fromJson(entry.value("body").toString().toUtf8()).object();
}

inline QString header(const QJsonObject &entry, const QString &name)
{
    const QJsonObject headers = entry.value("headers").toObject();
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value().toString();
    }
    return QString();
}

// The last SMS code the simulator handed out for the mobile number on that path.
inline QString smsCode(CloudSimProcess &sim, const QString &path, const QString &mobile)
{
    QString code;
    for (const QJsonValue &entry : journalOf(sim, "SMS", path)) {
        const QString body = entry.toObject().value("body").toString();
        if (body.startsWith(mobile + ':'))
            code = body.mid(mobile.size() + 1);
    }
    return code;
}

inline QJsonObject openAuthState(CloudSimProcess &sim)
{
    return QJsonDocument::fromJson(sim.get("/__admin/openauth").body).object().value("data").toObject();
}

inline bool resetOpenAuth(CloudSimProcess &sim)
{
    return sim.post("/__admin/openauth", R"({"reset":true})").status == 200;
}

// Marks the latest QR login code (or the given one); the number of sockets reached.
inline int qrAction(CloudSimProcess &sim, const QJsonObject &command)
{
    const CloudSimProcess::Reply reply = sim.post("/__admin/openauth/qr", QJsonDocument(command).toJson());
    return QJsonDocument::fromJson(reply.body).object().value("data").toObject().value("sent").toInt(-1);
}

// Whether a request of the kind is in flight (the client's private check, through its meta-object).
inline bool requestRunning(QObject *client, const char *kind)
{
    bool busy = false;
    QMetaObject::invokeMethod(client, "bLoginInterfaceBusy", Qt::DirectConnection, Q_RETURN_ARG(bool, busy),
                              Q_ARG(QString, QString::fromLatin1(kind)));
    return busy;
}

// A widget of a window by its object name; the test stops when there is none.
template<typename T>
T *child(QObject *window, const char *name)
{
    T *widget = window->findChild<T *>(QLatin1String(name));
    if (!widget)
        qFatal("no widget %s", name);
    return widget;
}

// The top-level widgets of a class that are alive now.
template<typename T>
QList<T *> topLevels()
{
    QList<T *> out;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (T *match = qobject_cast<T *>(widget))
            out << match;
    }
    return out;
}

} // namespace signintest
