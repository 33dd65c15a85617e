#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <mutex>

// What the launcher's side of the service keeps: the demo member's companies
// with their application lists, the banners, the token sets handed out by
// company switches (each token belongs to one company; any other token to
// the member's default company), the versions offered per application (none:
// code "92000") and the auth codes given out. Read from its own JSON file
// ("member", "companies", "apps" {companyId: categories}, "banners"); paths
// that begin with "/" become addresses on the simulator. Any thread may call.
class SimLauncher
{
public:
    // nameMarkup (may be empty) is appended to every name (SimData::markNames).
    bool load(const QString &path, const QString &baseUrl, const QString &nameMarkup, QString *error);

    QJsonArray companies() const;
    // The companies a user is a member of: the one of the user's token, and
    // the demo member's companies for the demo member.
    QList<int> companiesOf(int userId, int tokenCompanyId) const;
    // The company a platform token belongs to.
    int companyOf(const QString &token) const;
    // Categories with their "appDataList" for the token's company.
    QJsonArray appsFor(const QString &token) const;
    QJsonArray banners() const;

    // A new token set for the company (its "data" object of the token reply);
    // false when the member has no company with that id and corp id.
    bool switchTo(int companyId, const QString &corpId, QJsonObject *tokenData);

    // Versions offered for the application; empty: none.
    QJsonArray versionsOf(int appId) const;
    // A fresh code for the application with this key; false for an unknown key.
    bool authCodeFor(const QString &appKey, const QString &agentId, QString *code);

    // Admin: {"reset": true, "versions": {"<appId>": [...]}, "companies": [...], "banners": [...]}.
    void apply(const QJsonObject &command);
    // Admin: {"switches": n, "authCodes": n, "tokens": {token: companyId}}.
    QJsonObject state() const;

private:
    QJsonObject findApp(const QString &appKey) const;

    mutable std::mutex m_launcherMutex;
    // guarded by m_launcherMutex:
    QString m_baseUrl;
    int m_memberId = 0;
    QJsonArray m_companies;
    QJsonObject m_apps;
    QJsonArray m_banners;
    QHash<QString, int> m_tokenCompany;
    QMap<int, QJsonArray> m_versions;
    int m_switches = 0;
    int m_authCodes = 0;
};
