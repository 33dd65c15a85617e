#include "liveplaytestsupport.h"

#include "clipmaker.h"
#include "httpclient.h"
#include "moduleglobals.h"
#include "rendx.h"
#include "tavlovistrea.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

namespace LivePlayTest {

bool startService(Service* service, int headerTimeoutMs)
{
    service->sim.reset(new CloudSimProcess);
    if (!service->sim->start()) {
        service->error = service->sim->errorString();
        return false;
    }
    const QString url = service->sim->httpUrl().toString();
    qputenv("VISTREA_SERVER", url.toUtf8());
    if (TavloVistrea::GetInstance()->Init(kAppKey) != 0) {
        service->error = QStringLiteral("the SDK did not initialise");
        return false;
    }
    VistreaSDK_SetConfigInfo(VISTREA_CFG_HEADER_TIMEOUT, headerTimeoutMs);
    g_pServerUrl = url.toStdString();
    g_pAccessToken = std::string(kAccessToken);
    g_pTrustAccessToken = std::string(kTrustAccessToken);
    CHttpClient::getInstance()->SetOpenApiUrl(url);
    return true;
}

std::string encryptCode(const std::string& plain)
{
    unsigned char key[16] = {0};
    std::memcpy(key, kAesKey, std::min<size_t>(std::strlen(kAesKey), 16));
    // PKCS#7 padding of a code under 16 bytes is line feeds and below: the
    // decryption cuts there.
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

CAMERA_INFORMATION camera(const char* serial, int channelNo, int id, bool isTrust, const std::string& storedCode)
{
    CAMERA_INFORMATION cam;
    cam.deviceSerial = serial;
    cam.channelNo = channelNo;
    cam.id = id;
    cam.isTrust = isTrust;
    cam.status = 1;
    cam.model = "QV-C6N";
    cam.channelName = std::string("cam-") + serial;
    cam.ipcValidateCode = storedCode.empty() ? std::string() : encryptCode(storedCode);
    return cam;
}

QString writeCfg(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("global_cfg.cfg"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configure>\n"
                              "<snap_folder>%1</snap_folder>\n<rec_folder>%2</rec_folder>\n"
                              "<video_level>2</video_level>\n<open_ai>0</open_ai>\n</Configure>\n")
                   .arg(dir.filePath(QStringLiteral("snap")), dir.filePath(QStringLiteral("rec")))
                   .toUtf8());
    return path;
}

bool setKnobs(CloudSimProcess* sim, const QString& serial, int channelNo, const QJsonObject& knobs)
{
    QJsonObject body = knobs;
    body.insert(QStringLiteral("deviceSerial"), serial);
    body.insert(QStringLiteral("channelNo"), channelNo);
    return sim->post(QStringLiteral("/__admin/camera"), QJsonDocument(body).toJson()).status == 200;
}

QJsonArray liveStreams(CloudSimProcess* sim)
{
    const QJsonArray all = sim->get(QStringLiteral("/__admin/video/streams")).json().value(QLatin1String("data")).toArray();
    QJsonArray live;
    for (const QJsonValue& s : all) {
        if (s.toObject().value(QLatin1String("kind")).toString() == QLatin1String("live"))
            live.append(s);
    }
    return live;
}

int requestCount(CloudSimProcess* sim, const QString& path)
{
    int n = 0;
    for (const QJsonValue& entry : sim->requests())
        n += entry.toObject().value(QLatin1String("path")).toString() == path;
    return n;
}

int nextFreePort()
{
    int port = -1;
    if (!Rendx_GetPort(&port))
        return -1;
    Rendx_FreePort(port);
    return port;
}

QRgb dominantColor(const QImage& image)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y) & 0xF0F0F0];
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    }
    // Mean of the pixels in that bucket.
    qint64 r = 0, g = 0, b = 0, n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if ((p & 0xF0F0F0) == best) {
                r += qRed(p), g += qGreen(p), b += qBlue(p), ++n;
            }
        }
    return n ? qRgb(int(r / n), int(g / n), int(b / n)) : 0;
}

bool sameColor(QRgb a, QRgb b, int tolerance)
{
    return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance
           && qAbs(qBlue(a) - qBlue(b)) <= tolerance;
}

QRgb cameraColor(const char* serial, int channelNo)
{
    ClipSpec spec;
    spec.serial = QString::fromLatin1(serial);
    spec.channel = channelNo;
    return ClipMaker::backgroundColor(spec);
}

} // namespace LivePlayTest
