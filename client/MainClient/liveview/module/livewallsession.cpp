/*
 * Cuts the construction string into keys and values and stores each value in a module-wide global
 * or in a member, handing some straight to the SDK or the REST client. ParseCmdLine does the
 * cutting and ApplyItem the routing, with emptyText serving both as the list of accepted keys and
 * as the source of the log text for empty values. Tokens move in two directions later on:
 * updateToken writes the host's set into the globals, while slot_UpdateToken relays the client's
 * set outward by signal and afterwards stops the client's refresh timer.
 */
#include "livewallsession.h"

#include "httpclient.h"
#include "livewallglobals.h"
#include "livewalllog.h"
#include "moduleglobals.h"
#include "tavlovistrea.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

namespace {

// An empty text means "no change", so a stored value cannot be cleared through here.
void replaceIfSet(CSessionText &value, const QString &text)
{
    if (!text.isEmpty())
        value = text.toLocal8Bit().toStdString();
}

// The number of the leading decimal digits; 0 when there are none.
uintptr_t leadingNumber(const QString &text)
{
    uintptr_t number = 0;
    for (const QChar ch : text) {
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            break;
        // "12ab" gives 1, then 1 * 10 + 2 = 12, and stops at "a"; "-5" stops at once and gives 0.
        number = number * 10 + uintptr_t(ch.unicode() - '0');
    }
    return number;
}

// The whole text has to be an int: "12ab" gives 0 here, where leadingNumber would give 12. A
// number outside the int range gives 0 as well.
int wholeNumber(const QString &text)
{
    bool ok = false;
    const int number = text.toInt(&ok, 10);
    return ok ? number : 0;
}

// The log text of an empty value, by key; null for keys that log nothing.
const char *emptyText(const QString &key)
{
    // ApplyItem skips a key that has no row here, so a new key needs both a row in this table and
    // a branch there.
    static const struct
    {
        const char *key;
        const char *text;
    } texts[] = {
        {"ParentWnd", "---CmdLine ParentWnd Is Empty"},
        {"Token", "---CmdLine Token Is Empty"},
        {"RefreshToken", "---CmdLine RefreshToken Is Empty"},
        {"ServerUrl", "---CmdLine ServerUrl Is Empty"},
        {"Appkey", "---CmdLine Appkey Is Empty"},
        {"AccessToken", "---CmdLine AccessToken Is Empty"},
        {"TrustAccessToken", "---CmdLine Trust AccessToken Is Empty"},
        {"AesKey", "---CmdLine AesKey Is Empty"},
        {"NewWnd", "---CmdLine NewWnd Is Empty"},
        {"DcLogUrl", "---CmdLine DcLogUrl Is Empty"},
        {"CmDclogUrl", "---CmdLine CmDclogUrl Is Empty"},
        {"Phone", "---CmdLine Phone Is Empty"},
        {"UserId", "---CmdLine UserId Is Empty"},
        {"CompanyId", "---CmdLine CompanyId Is Empty"},
    };
    for (const auto &entry : texts) {
        if (key == QLatin1String(entry.key))
            return entry.text;
    }
    return nullptr;
}

} // namespace

CLiveWallSession::CLiveWallSession(CHttpClient *client, QObject *parent)
    : QObject(parent)
    , m_pClient(client)
{
    connect(client, &CHttpClient::sigUpdateToken, this, &CLiveWallSession::slot_UpdateToken);
    connect(client, &CHttpClient::sigRemoteLogin, this, &CLiveWallSession::sigRemoetLogin);
    disconnect(client, &CHttpClient::GetUserErrSignal, this, &CLiveWallSession::OnLogOut);
    connect(client, &CHttpClient::GetUserErrSignal, this, &CLiveWallSession::OnLogOut);
}

// Cuts the last folder off the program's directory: "C:/app/bin" has its last slash at index 6,
// which leaves "C:/app" and gives "C:/app/KVF/default/global_cfg.cfg". Without a slash the result
// begins at "/KVF".
std::string CLiveWallSession::defaultCfgPath()
{
    const QString appDir = QCoreApplication::applicationDirPath();
    const int cut = appDir.lastIndexOf(QLatin1Char('/'));
    return (appDir.left(cut < 0 ? 0 : cut) + QStringLiteral("/KVF/default/global_cfg.cfg")).toLocal8Bit().toStdString();
}

bool CLiveWallSession::ParseCmdLine(const QString &cmdLine)
{
    if (cmdLine.isEmpty())
        return false;
    for (const QString &item : cmdLine.split(QLatin1Char(';'))) {
        const int colon = item.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        // The value keeps its further colons: "ServerUrl:a:b" gives the key "ServerUrl" and the
        // value "a:b". Items are applied from left to right, so for a repeated key the last value
        // that is not empty stays.
        ApplyItem(item.left(colon), item.mid(colon + 1));
    }
    return true;
}

void CLiveWallSession::ApplyItem(const QString &key, const QString &value)
{
    const char *func = "CLiveWall::ParseCmdLine";
    // Handled ahead of the general empty check, because here an empty value selects the default
    // file instead of leaving the target alone.
    if (key == QLatin1String("CfgPath")) {
        m_strCfgPath = value.isEmpty() ? defaultCfgPath() : value.toLocal8Bit().toStdString();
        g_pCfgPath = m_strCfgPath;
        if (value.isEmpty())
            LW_LOG(5, func, "---CmdLine CfgPath Is Empty,Reset CfgPath=%s", m_strCfgPath.c_str());
        return;
    }
    const char *empty = emptyText(key);
    if (!empty)
        return; // unknown here, or read by another module
    if (value.isEmpty()) {
        LW_LOG(5, func, "%s", empty);
        return;
    }
    const std::string bytes = value.toLocal8Bit().toStdString();
    if (key == QLatin1String("ParentWnd")) {
        m_hParentWnd = leadingNumber(value);
    } else if (key == QLatin1String("Token")) {
        g_pToken = bytes;
    } else if (key == QLatin1String("RefreshToken")) {
        g_pRefreshToken = bytes;
    } else if (key == QLatin1String("ServerUrl")) {
        g_pServerUrl = bytes;
    } else if (key == QLatin1String("Appkey")) {
        m_strAppKey = bytes;
        // The key is stored before Init, which gets a pointer into the member and not into a local
        // copy that ends with this call.
        TavloVistrea::GetInstance()->Init(m_strAppKey.c_str());
    } else if (key == QLatin1String("AccessToken")) {
        g_pAccessToken = bytes;
        TavloVistrea::GetInstance()->SetAccessToken(bytes.c_str());
    } else if (key == QLatin1String("TrustAccessToken")) {
        g_pTrustAccessToken = bytes;
    } else if (key == QLatin1String("AesKey")) {
        g_pAesKey = bytes;
    } else if (key == QLatin1String("DcLogUrl")) {
        m_pClient->SetDcLogUrl(value);
    } else if (key == QLatin1String("CmDclogUrl")) {
        m_pClient->SetCmDcLogUrl(value);
    } else if (key == QLatin1String("Phone")) {
        m_strPhone = value;
    } else if (key == QLatin1String("UserId")) {
        // A text that is no whole number stores 0, the same value as an account that was never
        // named.
        m_nUserId = wholeNumber(value);
    } else if (key == QLatin1String("CompanyId")) {
        m_nCompanyId = wholeNumber(value);
    }
    // "NewWnd" is read by the other modules; the live view only logs an empty one.
}

void CLiveWallSession::updateToken(QString token, QString refreshToken, QString accessToken, QString trustAccessToken)
{
    const char *func = "CLiveWall::updateToken";
    // The values themselves never reach the log.
    if (!token.isEmpty())
        LW_LOG(3, func, "strToken:%s", xlogr::masked(token.toStdString()).c_str());
    if (!refreshToken.isEmpty())
        LW_LOG(3, func, "strRefreshToken:%s", xlogr::masked(refreshToken.toStdString()).c_str());
    if (!accessToken.isEmpty())
        LW_LOG(3, func, "strAccToken:%s", xlogr::masked(accessToken.toStdString()).c_str());
    if (!trustAccessToken.isEmpty())
        LW_LOG(3, func, "strTrstAccToken:%s", xlogr::masked(trustAccessToken.toStdString()).c_str());
    replaceIfSet(g_pToken, token);
    replaceIfSet(g_pRefreshToken, refreshToken);
    replaceIfSet(g_pAccessToken, accessToken);
    replaceIfSet(g_pTrustAccessToken, trustAccessToken);
}

void CLiveWallSession::slot_UpdateToken(QString token, QString refreshToken, QString accessToken,
                                        QString trustAccessToken)
{
    emit sig_UpdateToken(token, refreshToken, accessToken, trustAccessToken);
    CHttpClient *client = m_pClient;
    // The client is the timer's context and the only thing captured, so the call is dropped if the
    // client is destroyed within the second and does not depend on this session still existing.
    QTimer::singleShot(1000, client, [client] { client->stopReshTokenTm(); });
}

void CLiveWallSession::OnLogOut(QString)
{
}
