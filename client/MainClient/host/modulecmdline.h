#pragma once

// The construction strings the host writes for its four modules: ";"-joined
// "key:value" items in a fixed order per module, values put in unchanged
// (nothing is escaped). A value holding ";" would split its item and let it
// set other keys, so it is left empty and logged by its key. Stateless; any
// thread (it logs).

#include <QString>

struct MODULE_SESSION
{
    QString parentWnd; // native handle of the host window, decimal
    QString token;
    QString refreshToken;
    QString serverUrl;
    QString appKey;
    QString accessToken;
    QString trustAccessToken;
    QString aesKey;
    QString cfgPath;
    int pushedMsgId = -1;
    QString dcLogUrl;
    QString cmDclogUrl;
    QString phone;
    QString userId;
    QString companyId;
    int locOrCld = 1; // 1 device storage first, 2 cloud
    QString cldSavePath;
};

class CModuleCmdLine
{
public:
    enum Kind { LiveView, Playback, AlarmByButton, AlarmByPushedMsg, LanDevices };

    static QString Build(Kind kind, const MODULE_SESSION& session);
};
