/*
 * Keeps the launcher data of the simulated service in memory and derives each answer from it. A
 * load fills companies, applications and banners from JSON; a company switch then issues a token
 * and records which company it belongs to, and later look-ups go from token to company to that
 * company's applications. Admin commands can replace parts of this data or reset the counters,
 * tokens and versions, and a snapshot reports the counters and tokens. Everything shared sits
 * behind one non-recursive mutex, so a method that holds it must not call another method that
 * takes it.
 */
#include "simlauncher.h"

#include "platformroutes.h"

#include "simdata.h"

#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>

namespace {

// Formats 64 random bits as exactly 16 lower-case hex digits; the zero fill keeps the width fixed,
// so 255 becomes "00000000000000ff".
QString randomPart()
{
    return QStringLiteral("%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
}

// Every text member in the tree that holds a path beginning with "/" gets the base in front.
QJsonValue resolved(const QJsonValue &value, const QString &baseUrl)
{
    // Only the first character decides: with base B, "/img/a.png" becomes "B/img/a.png", while
    // "img/a.png" and a complete address stay as they are.
    if (value.isString()) {
        const QString text = value.toString();
        return text.startsWith(QLatin1Char('/')) ? QJsonValue(baseUrl + text) : value;
    }
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue &item : value.toArray())
            out.append(resolved(item, baseUrl));
        return out;
    }
    // Keys are copied unchanged and only values are rewritten, so a key that begins with "/" keeps
    // its spelling.
    if (value.isObject()) {
        QJsonObject out;
        const QJsonObject in = value.toObject();
        for (auto it = in.begin(); it != in.end(); ++it)
            out.insert(it.key(), resolved(it.value(), baseUrl));
        return out;
    }
    return value;
}

} // namespace

// Reads and checks the whole file before touching any member. On failure it fills in the error
// text, returns false and leaves the previously loaded data in place.
bool SimLauncher::load(const QString &path, const QString &baseUrl, const QString &nameMarkup, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot open %1: %2").arg(path, file.errorString());
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        *error = QStringLiteral("%1: not a JSON object").arg(path);
        return false;
    }
    // The three required members are checked by type only: an empty array or object passes, a
    // missing one fails because an undefined value is neither. "member" is not checked, and
    // without it the member id becomes 0.
    const QJsonObject root = SimData::markNames(resolved(doc.object(), baseUrl), nameMarkup).toObject();
    if (!root.value(QLatin1String("companies")).isArray() || !root.value(QLatin1String("apps")).isObject()
        || !root.value(QLatin1String("banners")).isArray()) {
        *error = QStringLiteral("%1: needs \"companies\", \"apps\" and \"banners\"").arg(path);
        return false;
    }
    // Taken only now, so other threads are not held up by file reading and parsing, and they see
    // either the old data or the new, not a mixture.
    std::lock_guard<std::mutex> lock(m_launcherMutex);
    // Kept because paths in companies and banners that arrive later through apply() need the same
    // base.
    m_baseUrl = baseUrl;
    m_memberId = root.value(QLatin1String("member")).toObject().value(QLatin1String("id")).toInt();
    m_companies = root.value(QLatin1String("companies")).toArray();
    m_apps = root.value(QLatin1String("apps")).toObject();
    m_banners = root.value(QLatin1String("banners")).toArray();
    return true;
}

QJsonArray SimLauncher::companies() const
{
    std::lock_guard<std::mutex> lock(m_launcherMutex);
    return m_companies;
}

// The token's company comes first and is not checked against the company list. For the demo member
// the others follow in file order without a repeat: token company 7 with companies 5, 7, 9 gives
// 7, 5, 9.
QList<int> SimLauncher::companiesOf(int userId, int tokenCompanyId) const
{
    std::lock_guard<std::mutex> lock(m_launcherMutex);
    QList<int> ids{tokenCompanyId};
    if (userId != m_memberId)
        return ids;
    for (const QJsonValue &company : m_companies) {
        const int id = company.toObject().value(QLatin1String("companyId")).toInt();
        if (!ids.contains(id))
            ids.append(id);
    }
    return ids;
}

// Resolves in three steps: the company recorded by switchTo(), else the first company whose
// "isDefaultEnv" is the number 1, else the first company in the list. The result is 0 only when
// there are no companies or the chosen one has no numeric "companyId".
int SimLauncher::companyOf(const QString &token) const
{
    std::lock_guard<std::mutex> lock(m_launcherMutex);
    const auto it = m_tokenCompany.constFind(token);
    if (it != m_tokenCompany.constEnd())
        return it.value();
    for (const QJsonValue &company : m_companies) {
        if (company.toObject().value(QLatin1String("isDefaultEnv")).toInt() == 1)
            return company.toObject().value(QLatin1String("companyId")).toInt();
    }
    return m_companies.isEmpty() ? 0 : m_companies.first().toObject().value(QLatin1String("companyId")).toInt();
}

QJsonArray SimLauncher::appsFor(const QString &token) const
{
    // companyOf() takes the mutex itself, so it has to finish before the lock below; calling it
    // with the lock held would lock a std::mutex twice in one thread.
    const int company = companyOf(token);
    std::lock_guard<std::mutex> lock(m_launcherMutex);
    // JSON keys are text, so company 12 is looked up as "12"; a company without an entry gives an
    // empty array.
    return m_apps.value(QString::number(company)).toArray();
}

QJsonArray SimLauncher::banners() const
{
    std::lock_guard<std::mutex> lock(m_launcherMutex);
    return m_banners;
}

// Both ids must match the same company entry. A refusal returns before the counter, the token
// table or *tokenData is changed.
bool SimLauncher::switchTo(int companyId, const QString &corpId, QJsonObject *tokenData)
{
    std::lock_guard<std::mutex> lock(m_launcherMutex);
    QJsonObject company;
    for (const QJsonValue &value : qAsConst(m_companies)) {
        const QJsonObject candidate = value.toObject();
        if (candidate.value(QLatin1String("companyId")).toInt() == companyId
            && candidate.value(QLatin1String("corpId")).toString() == corpId)
            company = candidate;
    }
    if (company.isEmpty())
        return false;
    ++m_switches;
    // The tag shows where a token came from: the third switch, to company 7, gives "c7-3-" and a
    // token "tk-c7-3-" plus 16 hex digits. The counter restarts on a reset, so the random part is
    // what keeps later tokens distinct from earlier ones.
    const QString tag = QStringLiteral("c%1-%2-").arg(companyId).arg(m_switches);
    const QString token = QStringLiteral("tk-") + tag + randomPart();
    // This entry is what lets companyOf() and appsFor() answer for the new company; without it the
    // token would count as unknown and fall to the default company.
    m_tokenCompany.insert(token, companyId);
    *tokenData = QJsonObject{
        {QStringLiteral("accountType"), 1},
        {QStringLiteral("userType"), company.value(QLatin1String("userType")).toInt()},
        {QStringLiteral("token"), token},
        {QStringLiteral("token_type"), QStringLiteral("bearer")},
        {QStringLiteral("refreshToken"), QStringLiteral("rt-") + tag + randomPart()},
        {QStringLiteral("expiresDate"), QStringLiteral("2099-12-31 23:59:59")},
        {QStringLiteral("scope"), QStringLiteral("all")},
        {QStringLiteral("accessToken"), QStringLiteral("at-") + tag + randomPart()},
        {QStringLiteral("trustAccessToken"), QStringLiteral("tat-") + tag + randomPart()},
        {QStringLiteral("expireTime"), QStringLiteral("7200")},
        {QStringLiteral("appKey"), QStringLiteral("appkey-%1").arg(companyId)},
        {QStringLiteral("tavloEnv"), QStringLiteral("sim")},
        {QStringLiteral("certStatus"), 1},
        {QStringLiteral("companyId"), companyId},
        {QStringLiteral("corpId"), corpId},
        {QStringLiteral("id"), m_memberId},
        {QStringLiteral("secretKey"), simapi::companySecretKey(companyId)},
    };
    return true;
}

QJsonArray SimLauncher::versionsOf(int appId) const
{
    std::lock_guard<std::mutex> lock(m_launcherMutex);
    return m_versions.value(appId);
}

// Call with m_launcherMutex held. Searches the applications of all companies, not just those of
// one token's company, and returns the first match or an empty object.
QJsonObject SimLauncher::findApp(const QString &appKey) const
{
    for (auto category = m_apps.begin(); category != m_apps.end(); ++category) {
        for (const QJsonValue &group : category.value().toArray()) {
            for (const QJsonValue &app : group.toObject().value(QLatin1String("appDataList")).toArray()) {
                // The empty test matters because an application without an "appKey" reads as an
                // empty string and would otherwise match an empty key.
                if (!appKey.isEmpty() && app.toObject().value(QLatin1String("appKey")).toString() == appKey)
                    return app.toObject();
            }
        }
    }
    return QJsonObject();
}

bool SimLauncher::authCodeFor(const QString &appKey, const QString &agentId, QString *code)
{
    std::lock_guard<std::mutex> lock(m_launcherMutex);
    const QJsonObject app = findApp(appKey);
    // The agent id has to be a JSON string in the data; a number there reads as an empty string
    // and so does not equal a non-empty agentId.
    if (app.isEmpty() || app.value(QLatin1String("agentId")).toString() != agentId)
        return false;
    ++m_authCodes;
    *code = QStringLiteral("ac-%1-%2").arg(appKey).arg(m_authCodes);
    return true;
}

void SimLauncher::apply(const QJsonObject &command)
{
    std::lock_guard<std::mutex> lock(m_launcherMutex);
    // Runs before the other members are read, so one command can clear the old versions and set
    // new ones.
    if (command.value(QLatin1String("reset")).toBool()) {
        m_versions.clear();
        m_tokenCompany.clear();
        m_switches = 0;
        m_authCodes = 0;
    }
    // Merges per application: a given id gets its whole list replaced, other ids keep theirs, and
    // an empty list withdraws an application's versions.
    const QJsonObject versions = command.value(QLatin1String("versions")).toObject();
    for (auto it = versions.begin(); it != versions.end(); ++it)
        m_versions.insert(it.key().toInt(), it.value().toArray());
    // The member's companies and the banners, replaced as given.
    if (command.value(QLatin1String("companies")).isArray())
        m_companies = resolved(command.value(QLatin1String("companies")), m_baseUrl).toArray();
    // The array test separates "not given" from "given as empty": a missing key keeps the banners,
    // [] removes them.
    if (command.value(QLatin1String("banners")).isArray())
        m_banners = resolved(command.value(QLatin1String("banners")), m_baseUrl).toArray();
}

QJsonObject SimLauncher::state() const
{
    std::lock_guard<std::mutex> lock(m_launcherMutex);
    QJsonObject tokens;
    for (auto it = m_tokenCompany.constBegin(); it != m_tokenCompany.constEnd(); ++it)
        tokens.insert(it.key(), it.value());
    return QJsonObject{{QStringLiteral("switches"), m_switches},
                       {QStringLiteral("authCodes"), m_authCodes},
                       {QStringLiteral("tokens"), tokens}};
}
