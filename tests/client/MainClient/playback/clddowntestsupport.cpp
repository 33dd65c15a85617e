/*
 * Sets up a cloud download test: writes the simulator's data, starts the simulator on it, has it
 * issue tokens, and points the SDK and the session globals at its address. startSim runs these
 * steps in this order, since the address is known only once the simulator is up. useSim does the
 * last step alone, for a simulator that is already running.
 */
#include "clddowntestsupport.h"
#include "testpaths.h"

#include "moduleglobals.h"
#include "recallglobals.h"
#include "tavlovistrea.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace CldDownTest {

// Keeps everything in the demo data and appends the extra cameras to its list. An empty string
// means that a file couldn't be opened or written.
QString writeSimData(const QString& dir)
{
    QFile demo(tavloSourceDir() + QStringLiteral("/tools/cloudsim/data/demo.json"));
    QFile extra(tavloSourceDir() + QStringLiteral("/tools/cloudsim/data/clddown.json"));
    if (!demo.open(QIODevice::ReadOnly) || !extra.open(QIODevice::ReadOnly))
        return QString();
    QJsonObject root = QJsonDocument::fromJson(demo.readAll()).object();
    QJsonArray cameras = root.value(QLatin1String("cameras")).toArray();
    for (const QJsonValue& c : QJsonDocument::fromJson(extra.readAll()).object().value(QLatin1String("cameras")).toArray())
        cameras.append(c);
    root.insert(QStringLiteral("cameras"), cameras);
    const QString path = dir + QStringLiteral("/clddown-sim.json");
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(root).toJson()) < 0)
        return QString();
    return path;
}

bool useSim(const QString& url)
{
    qputenv("VISTREA_SERVER", url.toUtf8());
    // The static runs Init once per process and keeps the result: a failure stays a failure, and a
    // later call with another address only changes the environment and the globals.
    static const bool initialised = TavloVistrea::GetInstance()->Init("clddown-test-key") == 0;
    if (!initialised)
        return false;
    g_pServerUrl = url.toStdString();
    g_pToken = std::string("clddown-token");
    g_pAccessToken = std::string("clddown-access");
    g_pTrustAccessToken = std::string("clddown-trust");
    g_pAesKey = std::string("ClddownAesKey016");
    return true;
}

// On failure it fills *error, which must not be null, and returns nullptr; the simulator object
// goes with the unique_ptr. On success the caller owns it.
std::unique_ptr<CloudSimProcess> startSim(const QString& dataDir, QString* error)
{
    const QString data = writeSimData(dataDir);
    if (data.isEmpty()) {
        *error = QStringLiteral("cannot write the simulator's data");
        return nullptr;
    }
    std::unique_ptr<CloudSimProcess> sim(new CloudSimProcess(data));
    if (!sim->start()) {
        *error = sim->errorString();
        return nullptr;
    }
    // The tokens useSim gives the module, issued as a sign-in would.
    if (sim->issueTokens({{"token", "clddown-token"}, {"accessToken", "clddown-access"},
                          {"trustAccessToken", "clddown-trust"}})
            .isEmpty()) {
        *error = QStringLiteral("the simulator issued no tokens");
        return nullptr;
    }
    if (!useSim(sim->httpUrl().toString(QUrl::StripTrailingSlash))) {
        *error = QStringLiteral("the SDK did not initialise");
        return nullptr;
    }
    return sim;
}

} // namespace CldDownTest
