// The launcher's application centre on the simulator: alarms pushed through
// the launcher's push socket, as the service sends them (message type 10005),
// with a plain picture or one that only the camera's verification code opens.
// An alarm the simulator makes up is also kept with the company's alarm
// messages, as the service keeps every alarm it pushes: the host's unread
// count and its alarm list then show it.

#include "platformroutes.h"

#include "envelope.h"
#include "simalarms.h"
#include "simcontext.h"
#include "simrouter.h"
#include "wshub.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QWebSocket>

#include <httplib.h>
#include <openssl/evp.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>

namespace {

const QString kPushPrefix = QStringLiteral("/ws/10003/");

// The secret key that the service hands the member with a company's token set.
QString secretKeyOf(int companyId)
{
    return QStringLiteral("SimKey%1abcdefgh").arg(companyId).left(16);
}

// One AES-128 block (ECB, PKCS#7 padding) in base64: how the service sends a
// camera's verification code to the launcher.
QString encryptCode(const QString &code, const QString &key)
{
    QByteArray keyBytes = key.toUtf8().left(16);
    keyBytes.append(QByteArray(16 - keyBytes.size(), '\0'));
    const QByteArray plain = code.toUtf8().left(15);
    QByteArray out(32, '\0');
    int n = 0;
    int tail = 0;
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    const bool ok = ctx
                    && EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr,
                                          reinterpret_cast<const unsigned char *>(keyBytes.constData()), nullptr) == 1
                    && EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &n,
                                         reinterpret_cast<const unsigned char *>(plain.constData()), plain.size()) == 1
                    && EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(out.data()) + n, &tail) == 1;
    EVP_CIPHER_CTX_free(ctx);
    return ok ? QString::fromLatin1(out.left(n + tail).toBase64()) : QString();
}

QJsonObject findCamera(SimContext &context, const QString &serial, int channel, bool encrypted)
{
    return context.read([&](const SimData &data) {
        for (const QJsonObject &camera : data.cameras()) {
            const bool isEncrypted = camera.value(QLatin1String("isEncrypt")).toInt() == 1;
            if (serial.isEmpty() ? isEncrypted == encrypted
                                 : (camera.value(QLatin1String("deviceSerial")).toString() == serial
                                    && camera.value(QLatin1String("channelNo")).toInt() == channel))
                return camera;
        }
        return QJsonObject();
    });
}

void pushAlarm(SimContext &context, SimAlarms &alarms, std::atomic<qint64> &nextId, const httplib::Request &req,
               httplib::Response &res)
{
    QJsonObject command;
    if (!req.body.empty() && !envelope::readObject(req, &command))
        return envelope::reply(res, envelope::error(QStringLiteral("400"), QStringLiteral("not a JSON object")), 400);
    const bool encrypted = command.value(QLatin1String("encrypted")).toBool();
    const QJsonObject camera = findCamera(context, command.value(QLatin1String("deviceSerial")).toString(),
                                          command.value(QLatin1String("channelNo")).toInt(1), encrypted);
    if (camera.isEmpty())
        return envelope::reply(res, envelope::error(QStringLiteral("404"), QStringLiteral("no such camera")), 404);
    const int companyId = command.value(QLatin1String("companyId")).toInt(20001);
    const QString serial = camera.value(QLatin1String("deviceSerial")).toString();
    const int channel = camera.value(QLatin1String("channelNo")).toInt();
    const QString alarmType = command.value(QLatin1String("alarmType")).toString(QStringLiteral("移动侦测"));
    // An id of the caller's pushes a message the simulator does not keep;
    // otherwise the alarm is kept first and pushed under its id.
    qint64 id = 0;
    bool kept = false;
    QJsonObject stored; // the kept alarm as the alarm list hands it out
    if (command.contains(QLatin1String("id"))) {
        id = qint64(command.value(QLatin1String("id")).toDouble());
    } else {
        stored = alarms.addOf(serial, channel, alarmType, QDateTime::currentMSecsSinceEpoch());
        kept = !stored.isEmpty();
        id = kept ? qint64(stored.value(QLatin1String("id")).toDouble()) : nextId++;
    }
    QString picUrl = command.value(QLatin1String("picUrl")).toString();
    if (picUrl.isEmpty() && !command.contains(QLatin1String("picUrl"))) {
        picUrl = encrypted ? QStringLiteral("%1/vistrea/v1/picture?isEncrypted=1&deviceSerial=%2&channelNo=%3")
                                 .arg(context.httpUrl(), serial)
                                 .arg(channel)
                           : QStringLiteral("%1/pictures/launcher/alarm-%2.png?isEncrypted=0")
                                 .arg(context.httpUrl())
                                 .arg(id);
    }
    const QString code = command.contains(QLatin1String("ipcValidateCode"))
                             ? command.value(QLatin1String("ipcValidateCode")).toString()
                             : encryptCode(camera.value(QLatin1String("ipcValidateCode")).toString(),
                                           secretKeyOf(companyId));
    const QJsonObject alarm{
        {QStringLiteral("id"), QString::number(id)},
        {QStringLiteral("saasUserId"), 1},
        {QStringLiteral("userId"), 1},
        {QStringLiteral("companyId"), companyId},
        {QStringLiteral("alarmType"), alarmType},
        {QStringLiteral("picUrl"), picUrl},
        {QStringLiteral("alarmTime"), double(QDateTime::currentMSecsSinceEpoch())},
        {QStringLiteral("deviceSerial"), serial},
        {QStringLiteral("deviceName"), camera.value(QLatin1String("channelName")).toString()},
        {QStringLiteral("channelNo"), channel},
        {QStringLiteral("ipcValidateCode"), code},
    };
    const int sent = sendLauncherAlarm(context, alarm);
    if (sent < 0)
        return envelope::reply(res, envelope::error(QStringLiteral("503"), QStringLiteral("web sockets unavailable")),
                               503);
    envelope::reply(res, envelope::ok(QJsonObject{{QStringLiteral("sent"), sent},
                                                  {QStringLiteral("kept"), kept},
                                                  {QStringLiteral("alarm"), alarm},
                                                  {QStringLiteral("stored"), stored}}));
}

} // namespace

int sendLauncherAlarm(SimContext &context, const QJsonObject &alarm)
{
    const auto json = [](const QJsonObject &o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); };
    const QJsonObject eps{{QStringLiteral("alert"), QJsonArray{QJsonObject{{QStringLiteral("body"), json(alarm)}}}}};
    const QString frame = json(QJsonObject{{QStringLiteral("msgType"), 10005},
                                           {QStringLiteral("body"), json(QJsonObject{{QStringLiteral("eps"), eps}})}});

    // Only to the members of the alarm's company, while the platform takes
    // the token their socket was opened with; a socket whose token it no
    // longer takes is closed (after the sending, which walks the sockets).
    const int companyId = alarm.value(QLatin1String("companyId")).toInt();
    SimSession *session = &context.session();
    const auto ofCompany = [companyId, session](const QWebSocket *socket) {
        if (session->checkToken(socket->property(kPushTokenProperty).toString()) != SimSession::TokenState::Valid) {
            auto *retired = const_cast<QWebSocket *>(socket);
            QMetaObject::invokeMethod(
                retired,
                [retired] { retired->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("token invalid")); },
                Qt::QueuedConnection);
            return false;
        }
        return socket->property(kPushCompaniesProperty).toList().contains(companyId);
    };
    WsHub *hub = context.wsHub();
    auto sent = std::make_shared<std::promise<int>>();
    std::future<int> result = sent->get_future();
    QMetaObject::invokeMethod(
        hub, [hub, sent, frame, ofCompany] { sent->set_value(hub->sendText(kPushPrefix, frame, ofCompany)); },
        Qt::QueuedConnection);
    try {
        if (result.wait_for(std::chrono::seconds(5)) == std::future_status::ready)
            return result.get();
    } catch (const std::future_error &) {
        // The Qt thread dropped the call: the simulator is stopping.
    }
    return -1;
}

void registerAppCentreRoutes(SimRouter &router, SimContext &context, const std::shared_ptr<SimAlarms> &alarms)
{
    auto nextId = std::make_shared<std::atomic<qint64>>(900001);
    // {"encrypted": bool, "companyId": n, "id": n, "deviceSerial": s, "channelNo": n,
    //  "alarmType": s, "picUrl": s, "ipcValidateCode": s}: every item optional; the
    // camera defaults to the first plain or encrypted one of the company data.
    // Without "id" the alarm is also kept with the alarm messages ("kept").
    router.adminPost("/__admin/appcentre/alarm", [&context, alarms, nextId](const httplib::Request &req,
                                                                             httplib::Response &res) {
        pushAlarm(context, *alarms, *nextId, req, res);
    });
}
