/*
 * Starts a simulator for a test, points the module's REST client at it and decodes the bodies of
 * recorded requests. startSim() starts the process, has it issue tokens, and only then copies the
 * address and the same tokens into the module's globals and the client. These are shared by the
 * whole process, so the simulator started last is the one in force.
 */
#pragma once

// The module's REST client pointed at a simulator started for the test.

#include "cloudsimprocess.h"
#include "httpclient.h"
#include "moduleglobals.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <memory>

const char kSimToken[] = "tok-panel";
const char kSimAccessToken[] = "acc-panel";
const char kSimTrustToken[] = "trust-panel";

// data empty: the demo company.
inline std::unique_ptr<CloudSimProcess> startSim(QString *error, const QJsonObject &data = QJsonObject())
{
    auto sim = data.isEmpty() ? std::make_unique<CloudSimProcess>() : std::make_unique<CloudSimProcess>(data);
    if (!sim->start()) {
        *error = sim->errorString();
        // Null tells the caller to read *error; the module's globals are still untouched.
        return nullptr;
    }
    // The module's tokens, issued by the simulator as a sign-in would.
    if (sim->issueTokens({{"token", kSimToken}, {"refreshToken", "ref-panel"}, {"accessToken", kSimAccessToken},
                          {"trustAccessToken", kSimTrustToken}})
            .isEmpty()) {
        *error = QStringLiteral("the simulator issued no tokens");
        return nullptr;
    }
    const QString url = sim->httpUrl().toString(QUrl::StripTrailingSlash);
    g_pServerUrl = url.toStdString();
    g_pToken = std::string(kSimToken);
    g_pRefreshToken = std::string("ref-panel");
    g_pAccessToken = std::string(kSimAccessToken);
    g_pTrustAccessToken = std::string(kSimTrustToken);
    CHttpClient::getInstance()->SetOpenApiUrl(url);
    return sim;
}

// The body is recorded as text; anything but a JSON object comes back as an empty object.
inline QJsonObject bodyOf(const QJsonObject &request)
{
    return QJsonDocument::fromJson(request.value("body").toString().toUtf8()).object();
}

// For bodies of the form key=value&key=value.
inline QUrlQuery formOf(const QJsonObject &request)
{
    return QUrlQuery(request.value("body").toString());
}
