#pragma once

// The live view's part in the module session: it reads the construction
// string into the module-wide values (tokens and server address for the
// module's REST client, the SDK's key and token, the key of stored
// verification codes, the settings path) and into the values the live view
// keeps (host window, account, company), feeds the host's token updates into
// the module-wide tokens, and hands a refreshed token set on to the host.
// CLiveWall owns one and forwards its signals. GUI thread only.
//
// The construction string is a list of "key:value" items joined by ";". An
// item is cut at its first ":" (values such as addresses hold more); keys are
// case-sensitive; items without ":" and unknown keys are skipped without a
// word; an empty value is logged and leaves its target as it was (an empty
// "CfgPath" takes the settings file beside the program's parent folder).

#include <QObject>
#include <QString>

#include <cstdint>
#include <string>

class CHttpClient;

class CLiveWallSession : public QObject
{
    Q_OBJECT

public:
    // client: the module's REST client (CHttpClient::getInstance() in the
    // module); not owned, must outlive this object.
    explicit CLiveWallSession(CHttpClient *client, QObject *parent = nullptr);

    // Applies every item in order: false only for an empty string (then
    // nothing is set). "Appkey" initialises the cloud-video SDK and
    // "AccessToken" gives it its token at once.
    bool ParseCmdLine(const QString &cmdLine);

    // The host's token update: each non-empty text replaces its value.
    void updateToken(QString token, QString refreshToken, QString accessToken, QString trustAccessToken);

    // What the string named; 0 and empty texts until then.
    uintptr_t parentWnd() const { return m_hParentWnd; }
    std::string appKey() const { return m_strAppKey; }
    std::string cfgPath() const { return m_strCfgPath; }
    QString phone() const { return m_strPhone; }
    int userId() const { return m_nUserId; }
    int companyId() const { return m_nCompanyId; }

    // The settings file used when "CfgPath" is empty.
    static std::string defaultCfgPath();

signals:
    // A refreshed token set, for the host to hand to every module and the launcher.
    void sig_UpdateToken(QString token, QString refreshToken, QString accessToken, QString trustAccessToken);
    // The account signed in elsewhere (the client's report, unchanged).
    void sigRemoetLogin(QString result);

public slots:
    void slot_UpdateToken(QString token, QString refreshToken, QString accessToken, QString trustAccessToken);
    // The client's report of a rejected refresh token; nothing to do here.
    void OnLogOut(QString result);

private:
    void ApplyItem(const QString &key, const QString &value);

    CHttpClient *const m_pClient;
    uintptr_t m_hParentWnd = 0;
    std::string m_strAppKey;
    std::string m_strCfgPath;
    QString m_strPhone;
    int m_nUserId = 0;
    int m_nCompanyId = 0;
};
