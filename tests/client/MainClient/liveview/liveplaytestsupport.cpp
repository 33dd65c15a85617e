/*
 * Sets up one simulator and the SDK for a whole test program, then supplies the live play tests
 * with their inputs and measurements. startService comes first, since the other helpers that take
 * a service or simulator need it running. The tokens it issues and puts in the module globals are
 * the same constants moduleCmdLine writes, so both routes agree. Pictures are judged by comparing
 * dominantColor with cameraColor through sameColor, which allows for coding losses.
 */
#include "liveplaytestsupport.h"

#include "clipmaker.h"
#include "httpclient.h"
#include "moduleglobals.h"
#include "tavlovistrea.h"

#include <QHash>
#include <QThread>
#include <QJsonArray>

namespace LivePlayTest {

bool startService(Service* service, int headerTimeoutMs)
{
    QString url;
    if (!PlayTestSupport::startSimulator(service, &url))
        return false;
    // The tokens of the module's command line, issued as a sign-in would.
    if (service->sim->issueTokens({{"token", "tk-1"}, {"refreshToken", "rt-1"}, {"accessToken", kAccessToken},
                                   {"trustAccessToken", kTrustAccessToken}})
            .isEmpty()) {
        service->error = QStringLiteral("the simulator issued no tokens");
        return false;
    }
    // The steps run in order and stop at the first failure, so the globals below are set only once
    // the simulator, the tokens and the SDK are ready.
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

QString moduleCmdLine(const Service& service, const QString& hostItem, const QString& cfgPath)
{
    // arg() applies to the literal alone, so a percent sign in hostItem is left as it is. The one
    // call with all values also keeps a "%2" inside a value from being replaced in turn.
    return hostItem + QStringLiteral(";Token:tk-1;RefreshToken:rt-1;ServerUrl:%1;Appkey:%2;AccessToken:%3;"
                                     "TrustAccessToken:%4;AesKey:%5;CfgPath:%6")
                          .arg(service.sim->httpUrl().toString(), QLatin1String(kAppKey), QLatin1String(kAccessToken),
                               QLatin1String(kTrustAccessToken), QLatin1String(kAesKey), cfgPath);
}

std::string encryptCode(const std::string& plain)
{
    return PlayTestSupport::encryptCode(plain, kAesKey);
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
    // An empty code stays empty rather than becoming the encryption of an empty string.
    cam.ipcValidateCode = storedCode.empty() ? std::string() : encryptCode(storedCode);
    return cam;
}

QString writeCfg(const QTemporaryDir& dir)
{
    return PlayTestSupport::writeCfg(dir, QStringLiteral("<video_level>2</video_level>\n"));
}

bool setKnobs(CloudSimProcess* sim, const QString& serial, int channelNo, const QJsonObject& knobs)
{
    return PlayTestSupport::setKnobs(sim, serial, channelNo, knobs);
}

QJsonArray liveStreams(CloudSimProcess* sim)
{
    return PlayTestSupport::streams(sim, QStringLiteral("live"), false);
}

int requestCount(CloudSimProcess* sim, const QString& path)
{
    return sim->requestsTo(path).size();
}

int nextFreePort()
{
    return PlayTestSupport::nextFreePort();
}

QRgb dominantColor(const QImage& image)
{
    QHash<QRgb, int> counts;
    // The mask drops the alpha and the low four bits of each channel, so near shades share a
    // bucket: 0x37 and 0x3C both count as 0x30.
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
    // Averaging returns to finer values than the bucket's: equal numbers of 55 and 60 give 57. An
    // image without pixels gives 0, which differs from real black because qRgb sets the alpha to
    // 255.
    return n ? qRgb(int(r / n), int(g / n), int(b / n)) : 0;
}

bool sameColor(QRgb a, QRgb b, int tolerance)
{
    // Each channel must pass by itself and the limit is included: at tolerance 20, 100 matches 120
    // but not 121. Alpha is ignored.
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

void runOnThread(QObject* engine, QThread* thread)
{
    engine->moveToThread(thread);
    // Connected before the start so that even a short run deletes the engine. The engine must have
    // no parent, or moveToThread refuses to move it.
    QObject::connect(thread, &QThread::finished, engine, &QObject::deleteLater);
    thread->start();
}

void endThread(QThread* thread)
{
    thread->quit();
    // QThread handles the deferred deletion before wait() returns, so the engine is gone by then.
    thread->wait();
}

} // namespace LivePlayTest
