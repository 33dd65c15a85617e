#include "recalltestsupport.h"

#include "httpclient.h"
#include "moduleglobals.h"
#include "recallglobals.h"
#include "rendx.h"
#include "tavlovistrea.h"

#include <QFile>
#include <QJsonDocument>

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

namespace RecallTest {

bool startService(Service* service, int headerTimeoutMs)
{
    service->sim.reset(new CloudSimProcess);
    if (!service->sim->start()) {
        service->error = service->sim->errorString();
        return false;
    }
    const QString url = service->sim->httpUrl().toString(QUrl::StripTrailingSlash);
    qputenv("VISTREA_SERVER", url.toUtf8());
    if (TavloVistrea::GetInstance()->Init("recall-test-key") != 0) {
        service->error = QStringLiteral("the SDK did not initialise");
        return false;
    }
    VistreaSDK_SetConfigInfo(VISTREA_CFG_HEADER_TIMEOUT, headerTimeoutMs);
    g_pServerUrl = url.toStdString();
    g_pToken = std::string("recall-token");
    g_pRefreshToken = std::string("recall-refresh");
    g_pAccessToken = std::string("recall-access");
    g_pTrustAccessToken = std::string("recall-trust");
    g_pAesKey = std::string(kAesKey);
    CHttpClient* client = CHttpClient::getInstance();
    client->SetOpenApiUrl(url);
    client->SetDcLogUrl(url + QStringLiteral("/dclog/"));
    client->SetCmDcLogUrl(QStringLiteral("app=recall-test"));
    return true;
}

std::string encryptCode(const std::string& plain)
{
    unsigned char key[16] = {0};
    std::memcpy(key, kAesKey, std::min<size_t>(std::strlen(kAesKey), 16));
    // Padding bytes below a line feed: the decryption cuts there.
    QByteArray block = QByteArray::fromStdString(plain);
    const int pad = 16 - block.size() % 16;
    block += QByteArray(pad, char(pad));
    QByteArray out(block.size() + 16, '\0');
    int len = 0;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key, nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                      reinterpret_cast<const unsigned char*>(block.constData()), block.size());
    EVP_CIPHER_CTX_free(ctx);
    out.resize(len);
    return out.toBase64().toStdString();
}

CAMERA_INFORMATION camera(const char* serial, int id, int cloudStatus, const std::string& storedCode)
{
    CAMERA_INFORMATION cam;
    cam.deviceSerial = serial;
    cam.channelNo = 1;
    cam.id = id;
    cam.status = 1;
    cam.cloudStatus = cloudStatus;
    cam.model = "QV-C6N";
    cam.channelName = std::string("cam-") + serial;
    cam.ipcValidateCode = storedCode.empty() ? std::string() : encryptCode(storedCode);
    return cam;
}

std::string day(int offset)
{
    return QDate::currentDate().addDays(offset).toString(QStringLiteral("yyyy-MM-dd")).toStdString();
}

QString writeCfg(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("global_cfg.cfg"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configure>\n"
                              "<snap_folder>%1</snap_folder>\n<rec_folder>%2</rec_folder>\n<open_ai>0</open_ai>\n"
                              "</Configure>\n")
                   .arg(dir.filePath(QStringLiteral("snap")), dir.filePath(QStringLiteral("rec")))
                   .toUtf8());
    return path;
}

bool setKnobs(CloudSimProcess* sim, const QString& serial, const QJsonObject& knobs)
{
    QJsonObject body = knobs;
    body.insert(QStringLiteral("deviceSerial"), serial);
    body.insert(QStringLiteral("channelNo"), 1);
    return sim->post(QStringLiteral("/__admin/camera"), QJsonDocument(body).toJson()).status == 200;
}

QJsonArray streams(CloudSimProcess* sim, const QString& kind)
{
    const QJsonArray all =
        sim->get(QStringLiteral("/__admin/video/streams")).json().value(QLatin1String("data")).toArray();
    QJsonArray out;
    for (const QJsonValue& s : all) {
        // A stream opened and dropped before its first fetch (a start replaced
        // by the next one) delivers nothing and expires at the service: only
        // streams being delivered count.
        const QJsonObject stream = s.toObject();
        if (stream.value(QLatin1String("kind")).toString() == kind && stream.value(QLatin1String("taken")).toBool())
            out.append(s);
    }
    return out;
}

QList<QJsonObject> requestsTo(CloudSimProcess* sim, const QString& path)
{
    QList<QJsonObject> out;
    for (const QJsonValue& v : sim->requests()) {
        const QJsonObject r = v.toObject();
        if (r.value(QLatin1String("path")).toString() == path)
            out.append(r);
    }
    return out;
}

int nextFreePort()
{
    int port = -1;
    if (!Rendx_GetPort(&port))
        return -1;
    Rendx_FreePort(port);
    return port;
}

} // namespace RecallTest
