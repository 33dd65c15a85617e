#pragma once

// The live view's part in the module session: it feeds the construction
// string and the host's token updates into the module-wide values that the
// module's REST client reads, and hands a refreshed token set on to the host.
// CLiveWall owns one and forwards its signals. GUI thread only.

#include <QObject>
#include <QString>

class CHttpClient;

class CLiveWallSession : public QObject
{
    Q_OBJECT

public:
    // client: the module's REST client (CHttpClient::getInstance() in the
    // module); not owned, must outlive this object.
    explicit CLiveWallSession(CHttpClient *client, QObject *parent = nullptr);

    // Reads the construction string ("key:value" items joined by ";") into the
    // module-wide server address and tokens and the client's data-collection
    // addresses. An empty value is logged and leaves its value as it was.
    void ParseCmdLine(const QString &cmdLine);

    // The host's token update: each non-empty text replaces its value.
    void updateToken(QString token, QString refreshToken, QString accessToken, QString trustAccessToken);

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
    CHttpClient *const m_pClient;
};
