/*
 * Appends the items one after another through a single helper, so the test for ";" covers every
 * value, numbers included. The kind only decides which optional items are added; their relative
 * order stays the same.
 */
#include "modulecmdline.h"

#include "hostconstants.h"
#include "xlogr.h"

namespace {


void Add(QString* out, const char* itemText, const QString& value)
{
    QString v = value;
    const QString item = QString::fromLatin1(itemText);
    if (v.contains(QLatin1Char(';'))) {
        // Turns the item text into the bare key for the log: ";Token:" loses its first and last
        // character and gives "Token". The value itself is not logged.
        xlogr_Print(4, HostConst::kLogModule, "<%d>\t<%s>,value of %s holds \";\": left empty", __LINE__, "CModuleCmdLine::Build",
                    item.mid(item.startsWith(QLatin1Char(';')) ? 1 : 0).chopped(1).toUtf8().constData());
        v.clear();
    }
    *out += item + v;
}

} // namespace

QString CModuleCmdLine::Build(Kind kind, const MODULE_SESSION& s)
{
    const bool playback = kind == Playback;
    const bool video = kind == LiveView || playback;
    QString out;
    Add(&out, "ParentWnd:", s.parentWnd);
    Add(&out, ";Token:", s.token);
    Add(&out, ";RefreshToken:", s.refreshToken);
    Add(&out, ";ServerUrl:", s.serverUrl);
    Add(&out, ";Appkey:", s.appKey);
    Add(&out, ";AccessToken:", s.accessToken);
    // Left out for a pushed message and for LAN devices.
    if (video || kind == AlarmByButton)
        Add(&out, ";TrustAccessToken:", s.trustAccessToken);
    Add(&out, ";AesKey:", s.aesKey);
    Add(&out, ";CfgPath:", s.cfgPath);
    Add(&out, ";NewWnd:", QStringLiteral("0"));
    // With no message set, the default goes out as "-1".
    Add(&out, ";PushedMsgId:", QString::number(s.pushedMsgId));
    Add(&out, ";DcLogUrl:", s.dcLogUrl);
    Add(&out, ";CmDclogUrl:", s.cmDclogUrl);
    if (video) {
        Add(&out, ";Phone:", s.phone);
        Add(&out, ";UserId:", s.userId);
        Add(&out, ";CompanyId:", s.companyId);
    }
    if (playback) {
        Add(&out, ";LocOrCld:", QString::number(s.locOrCld));
        Add(&out, ";CldSavePath:", s.cldSavePath);
    }
    return out;
}
