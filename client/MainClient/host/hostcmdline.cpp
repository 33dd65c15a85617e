/*
 * Fills the start parameters from "key=value" items that arrive by two routes, the command line
 * and standard input. Both routes split items the same way and end in Apply, but IsSecretKey
 * decides which route may deliver a key: secrets only by standard input, the rest only by the
 * command line. Apply stores the value in its member and notes the key in m_keys. ProxyToSet later
 * turns the stored proxy values into a QNetworkProxy.
 */
#include "hostcmdline.h"

#include "hostconstants.h"
#include "xlogr.h"

#include <QFile>

#include <cstdio>
#include <unistd.h>

namespace {

// Upper limit for what is taken from standard input; bytes beyond it are not parsed.
const qint64 kMaxSecretBytes = 64 * 1024;

// Text that is not wholly a number in int range counts as 0: "12" gives 12, "12x" and an empty
// text give 0.
int DecimalInt(const QString& value)
{
    bool ok = false;
    const int n = value.toInt(&ok, 10);
    return ok ? n : 0;
}

// Splits at the first equals sign only, so values may contain more of them: "Token=ab==" gives
// "Token" and "ab==". On failure the outputs stay untouched.
bool SplitItem(const QString& item, QString* key, QString* value)
{
    const int eq = item.indexOf(QLatin1Char('='));
    if (item.isEmpty() || eq < 0)
        return false;
    *key = item.left(eq);
    *value = item.mid(eq + 1);
    return true;
}

std::string Masked(const QString& secret)
{
    return xlogr::masked(secret.toStdString());
}

} // namespace

// Matches the exact spelling, case included. A secret key added to Apply must be added here as
// well, or it would be taken from the command line and refused on standard input.
bool CHostCmdLine::IsSecretKey(const QString& key)
{
    static const QSet<QString> kSecrets = {
        QStringLiteral("Token"),     QStringLiteral("RefreshToken"), QStringLiteral("Appkey"),
        QStringLiteral("AccessToken"), QStringLiteral("TrustAccessToken"), QStringLiteral("SecretKey"),
        QStringLiteral("PrxyPsswd"),
    };
    return kSecrets.contains(key);
}

void CHostCmdLine::Parse(const QStringList& args)
{
    // Starts at 1 because the first argument is the program's name. When a key is repeated, the
    // last value wins.
    for (int i = 1; i < args.size(); ++i) {
        QString key, value;
        if (!SplitItem(args.at(i), &key, &value))
            continue;
        if (IsSecretKey(key)) {
            // Logs the key alone, so the refused secret does not reach the log.
            xlogr_Print(4, HostConst::kLogModule, "<%d>\t<%s>,%s on the command line ignored: secrets come on standard input",
                        __LINE__, "MainClient::Initialize", key.toUtf8().constData());
            continue;
        }
        Apply(key, value);
    }
}

void CHostCmdLine::ReadSecrets(QIODevice* in)
{
    const QByteArray all = in->read(kMaxSecretBytes);
    for (QByteArray line : all.split('\n')) {
        // Accepts lines ending in CR LF too; otherwise the CR would become part of the secret.
        if (line.endsWith('\r'))
            line.chop(1);
        QString key, value;
        if (!SplitItem(QString::fromUtf8(line), &key, &value))
            continue;
        if (!IsSecretKey(key)) {
            xlogr_Print(4, HostConst::kLogModule, "<%d>\t<%s>,%s on standard input ignored", __LINE__, "MainClient::Initialize",
                        key.toUtf8().constData());
            continue;
        }
        Apply(key, value);
    }
}

void CHostCmdLine::ReadSecretsFromStdin()
{
    // On a terminal nobody has piped anything in, and reading would leave the program waiting for
    // typed input.
    if (isatty(STDIN_FILENO))
        return;
    QFile in;
    // The descriptor belongs to the process, so it stays open when the QFile goes away.
    if (!in.open(STDIN_FILENO, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return;
    ReadSecrets(&in);
}

// Stores the value by key and leaves unknown keys without a trace. The tokens logged here pass
// through Masked first; a new log line for a secret has to do the same.
void CHostCmdLine::Apply(const QString& key, const QString& value)
{
    const QByteArray v = value.toUtf8();
    if (key == QLatin1String("Token")) {
        token = value;
    } else if (key == QLatin1String("RefreshToken")) {
        refreshToken = value;
    } else if (key == QLatin1String("Appkey")) {
        appKey = value;
    } else if (key == QLatin1String("AccessToken")) {
        accessToken = value;
        xlogr_Print(3, HostConst::kLogModule, "<%d>\t<%s>,g_LoginRes.strAccessToken:%s", __LINE__, "MainClient::Initialize",
                    Masked(value).c_str());
    } else if (key == QLatin1String("TrustAccessToken")) {
        trustAccessToken = value;
        xlogr_Print(3, HostConst::kLogModule, "<%d>\t<%s>,g_LoginRes.strTrustAccessToken:%s", __LINE__, "MainClient::Initialize",
                    Masked(value).c_str());
    } else if (key == QLatin1String("SecretKey")) {
        secretKey = value;
    } else if (key == QLatin1String("ServerUrl")) {
        serverUrl = value;
    } else if (key == QLatin1String("Hwnd")) {
        xlogr_Print(3, HostConst::kLogModule, "<%d>\t<%s>,Hwnd= %s", __LINE__, "MainClient::Initialize", v.constData());
        bool ok = false;
        const qulonglong h = value.toULongLong(&ok, 10);
        // Read as decimal only: "0x1A" or other unreadable text gives 0.
        hwnd = ok ? uintptr_t(h) : 0;
    } else if (key == QLatin1String("Phone")) {
        phone = value;
    } else if (key == QLatin1String("UserId")) {
        userId = value;
    } else if (key == QLatin1String("UserName")) {
        userName = value;
    } else if (key == QLatin1String("CompanyId")) {
        companyId = value;
    } else if (key == QLatin1String("AppVer")) {
        appVer = value;
    } else if (key == QLatin1String("Show")) {
        // The value is not looked at; the key's presence alone clears the flag, so "Show=1" does
        // so too.
        show = false;
    } else if (key == QLatin1String("DcLogUrl")) {
        dcLogUrl = value;
    } else if (key == QLatin1String("CmDclogUrl")) {
        cmDclogUrl = value;
    } else if (key == QLatin1String("MsgId")) {
        msgId = DecimalInt(value);
    } else if (key == QLatin1String("AdmRgt")) {
        admRgt = DecimalInt(value);
        xlogr_Print(3, HostConst::kLogModule, "<%d>\t<%s>,m_nIfHasAdmRgt:%d", __LINE__, "MainClient::Initialize", admRgt);
    } else if (key == QLatin1String("PrxyType")) {
        prxyType = DecimalInt(value);
    } else if (key == QLatin1String("PrxyAdds")) {
        prxyAdds = value;
    } else if (key == QLatin1String("PrxyPort")) {
        prxyPort = value;
    } else if (key == QLatin1String("PrxyUsr")) {
        prxyUsr = value;
    } else if (key == QLatin1String("PrxyPsswd")) {
        prxyPsswd = value;
    } else {
        return;
    }
    // Reached for known keys only, and also when a number did not parse and was stored as 0.
    m_keys.insert(key);
}

// Returns true when *proxy was set. Type 0 sets an explicit "no proxy", 1 is SOCKS5 and 2 is HTTP.
// Another type, or a missing address or port for 1 and 2, returns false and leaves *proxy as the
// caller had it.
bool CHostCmdLine::ProxyToSet(QNetworkProxy* proxy) const
{
    if (prxyType == 0) {
        *proxy = QNetworkProxy(QNetworkProxy::NoProxy);
        xlogr_Print(3, HostConst::kLogModule, "<%d>\t<%s>,QNetworkProxy::NoProxy)", __LINE__, "MainClient::Initialize");
        return true;
    }
    if ((prxyType != 1 && prxyType != 2) || prxyAdds.isEmpty() || prxyPort.isEmpty())
        return false;
    const QNetworkProxy::ProxyType type = prxyType == 1 ? QNetworkProxy::Socks5Proxy : QNetworkProxy::HttpProxy;
    *proxy = QNetworkProxy(type, prxyAdds, quint16(DecimalInt(prxyPort)), prxyUsr, prxyPsswd);
    // Both format texts share one argument list, so their placeholders must stay in the same
    // order.
    xlogr_Print(3, HostConst::kLogModule,
                prxyType == 1
                    ? "<%d>\t<%s>,QNetworkProxy::Socks5Proxy strPrxyAddrs:%s strPrxyPort:%s strPrxyUsr:%s strPrxyPasswd:%s"
                    : "<%d>\t<%s>,QNetworkProxy::HttpProxy strPrxyAddrs:%s strPrxyPort:%s strPrxyUsr:%s strPrxyPasswd:%s",
                __LINE__, "MainClient::Initialize", prxyAdds.toUtf8().constData(), prxyPort.toUtf8().constData(),
                prxyUsr.toUtf8().constData(), Masked(prxyPsswd).c_str());
    return true;
}
