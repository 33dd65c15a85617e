/*
 * Sets up the simulator, the SDK and the module's globals for playback tests, and builds the
 * cameras, dates and stored codes those tests use. startService comes first, because it makes the
 * module's tokens and addresses agree with the running simulator. The remaining functions mostly
 * pass on to PlayTestSupport with this module's fixed key and channel.
 */
#include "recalltestsupport.h"

#include "httpclient.h"
#include "moduleglobals.h"
#include "recallglobals.h"
#include "tavlovistrea.h"

namespace RecallTest {

// Stops at the first step that fails. The globals are written only after the simulator, the tokens
// and the SDK are ready.
bool startService(Service* service, int headerTimeoutMs)
{
    QString url;
    if (!PlayTestSupport::startSimulator(service, &url))
        return false;
    // The module's tokens below, issued as a sign-in would.
    if (service->sim->issueTokens({{"token", "recall-token"}, {"refreshToken", "recall-refresh"},
                                   {"accessToken", "recall-access"}, {"trustAccessToken", "recall-trust"}})
            .isEmpty()) {
        service->error = QStringLiteral("the simulator issued no tokens");
        return false;
    }
    if (TavloVistrea::GetInstance()->Init("recall-test-key") != 0) {
        service->error = QStringLiteral("the SDK did not initialise");
        return false;
    }
    VistreaSDK_SetConfigInfo(VISTREA_CFG_HEADER_TIMEOUT, headerTimeoutMs);
    // The token texts must equal those issued above.
    g_pServerUrl = url.toStdString();
    g_pToken = std::string("recall-token");
    g_pRefreshToken = std::string("recall-refresh");
    g_pAccessToken = std::string("recall-access");
    g_pTrustAccessToken = std::string("recall-trust");
    // The key encryptCode also uses, so stored codes match the module's key.
    g_pAesKey = std::string(kAesKey);
    CHttpClient* client = CHttpClient::getInstance();
    client->SetOpenApiUrl(url);
    client->SetDcLogUrl(url + QStringLiteral("/dclog/"));
    client->SetCmDcLogUrl(QStringLiteral("app=recall-test"));
    return true;
}

std::string encryptCode(const std::string& plain)
{
    return PlayTestSupport::encryptCode(plain, kAesKey);
}

// Takes the code in plain text and stores it encrypted. An empty code stays empty instead of
// becoming encrypted empty text.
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

// Counts from today's local date: -1 is yesterday, also across a month's end.
std::string day(int offset)
{
    return QDate::currentDate().addDays(offset).toString(QStringLiteral("yyyy-MM-dd")).toStdString();
}

QString writeCfg(const QTemporaryDir& dir)
{
    return PlayTestSupport::writeCfg(dir, QString());
}

// Always channel 1, the channel camera() gives its cameras.
bool setKnobs(CloudSimProcess* sim, const QString& serial, const QJsonObject& knobs)
{
    return PlayTestSupport::setKnobs(sim, serial, 1, knobs);
}

QJsonArray streams(CloudSimProcess* sim, const QString& kind)
{
    // A stream opened and dropped before its first fetch (a start replaced
    // by the next one) delivers nothing and expires at the service: only
    // streams being delivered count.
    return PlayTestSupport::streams(sim, kind, true);
}

QList<QJsonObject> requestsTo(CloudSimProcess* sim, const QString& path)
{
    return sim->requestsTo(path);
}

int nextFreePort()
{
    return PlayTestSupport::nextFreePort();
}

} // namespace RecallTest
