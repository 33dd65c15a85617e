#pragma once

// CHttpClient: the launcher's one client of the cloud service's REST
// interface (cloud API, open-auth service, statistics host). Every request
// carries its kind (a short text); every reply comes back through
// serviceRequestFinished, which stops the kind's time-out and hands the
// result on as a signal. Guarded kinds run one request at a time and report
// "timerout error" when no reply comes; only the reply of the request that
// armed a kind's time-out is taken, a late reply of an earlier one is
// dropped. HTTP 401 refreshes the token or reports a sign-in elsewhere.
//
// Transport: https with the peer verified (trusting, besides the system's
// CAs, the PEM file named by the setting "CloudClient/ExtraCaFile" of the
// product's settings file in the user's config folder) or plain http to
// 127.0.0.1; any other address fails like a network error.
//
// Threads: the client lives on the GUI thread, created there by the first
// getInstance() and never destroyed; call everything there, except
// HttpUpLoadDcLog, which any thread may call (the record is carried over).
// The tokens are swapped under the client's lock. Signals are emitted on the
// GUI thread; receivers own the bytes and pictures they get.

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QMutex>
#include <QNetworkReply>
#include <QObject>
#include <QPixmap>
#include <QSize>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

class CTransportPolicy;
class QNetworkAccessManager;
class QNetworkRequest;
class QJsonObject;
class QTimerEvent;
class QUrl;

class CHttpClient : public QObject
{
    Q_OBJECT
public:
    static CHttpClient *getInstance();
    ~CHttpClient() override;

    // The API base URL (Config.ini "Login/ServUrl"), read once at construction.
    QString GetServerUrl() const;
    QString GetOpenAuthUrl() const;

    // Replace the session token or the refresh token; SetTokens replaces each
    // of the two that is not empty in one step.
    void SetToken(QString strToken);
    void SetRefreshToken(QString strRefreshToken);
    void SetTokens(const QString &strToken, const QString &strRefreshToken);
    QString GetToken() const;
    QString GetRefreshToken() const;

    // The common statistics parameters and the statistics URL
    // (Config.ini "Login/DcLogUrl" + "/statistics.do?systemName=").
    void SetDcLogComPara(QString strComPara);
    QString GetDcLogComPara() const;
    QString GetDcLogUrl() const;
    // "key=value" with the value percent-encoded, for the form texts the launcher builds.
    static QString FormItem(const QString &key, const QString &value);

    // False only while the kind's last request has ended (answered, failed,
    // stopped or expired); true for kinds never sent.
    bool isRequestAlive(QString kind) const;
    // True while a token refresh runs (the name reads the other way).
    bool ifRefreshEnd() const;
    void StopVerTimer(int nAppId);

    // Requests; results come as the signals below.
    void HttpRefreshToken(QString strWebRefreshKey = QString());
    void HttpGetCorpList(int pageNo, int pageSize);
    void HttpGetAppList();
    // At most three redirects are followed, only to https or http on 127.0.0.1;
    // a picture over 4 MB is dropped. The picture is decoded off this thread
    // at size (device pixels, stretched as a label with scaled contents shows
    // it; without a size no larger than 128 x 128, as logos are shown), and
    // GetPicContentSig carries only that.
    void HttpGetPicContent(QString url, QString picName, QSize size = QSize());
    void HttpChangedCorp(int companyId, QString corpId);
    void HttpGetVersion(QString curVer, int appId);
    void HttpGetPushUrl();
    void HttpGetMonitorPermitttion();
    // Dropped while the statistics URL or the common parameters are empty.
    void HttpUpLoadDcLog(QString content, QString type, int mode);
    void HttpAuthCode(int appId, QString appKey, QString agentId);
    void HttpGetTrustToken();
    void HttpGetBannerList();

    // Sign-in: the QR code's web configuration and login code, the member's
    // details (with the Token held at the call), the account sign-in chain
    // (account owner, open-auth account check, open-auth form, token for the
    // code; one sigGetLoginResponse per accepted HttpAccountLogin; false, and
    // nothing sent or reported, while a chain runs: its own result is still to
    // come), the captcha picture, terminal binding and password reset.
    // Form bodies and the captcha query are percent-encoded; passwords go out
    // as their MD5 digest except the new one of the reset.
    void HttpGetWebConfig();
    void HttpGetQRCode();
    void HttpGetUserInfo();
    bool HttpAccountLogin(QString account, QString password, QString captcha);
    void HttpChkCountOwner(QString account);
    // Kind "OpenCountChk" (a step of the chain) when bLoginChain, else "CountOpenChk".
    void HttpCountOpenChk(QString account, QString type, bool bLoginChain);
    void HttpOpenAuthLogin(QString account, QString password, QString captcha);
    void HttpGetTokenInfo(QString code);
    void HttpGetOpenAuthCaptcha(QString account);
    void HttpGetSignSms(QString account, QString password);
    void HttpSignAdd(QString account, QString password, QString smsCode);
    void HttpGetResetPaswdSms(QString mobile);
    void HttpResetPaswdChkSms(QString mobile, QString smsCode);
    void HttpResetPaswdSubmit(QString mobile, QString password, QString smsCode);

    // The MD5 digest of the password's UTF-8 bytes, 32 lower-case hex digits.
    static QString PasswordDigest(const QString &password);
    // HD_GetHDSign's text (empty when it fails) and the host name in base64.
    static QString HardwareSign();
    static QString ComputerName();

    // Trusts the CAs of a PEM file besides the system's (empty: none but the
    // system's); false, and nothing changed, for a file without a certificate.
    bool SetExtraCaFile(const QString &strPath);

    // For tests: the clock of the 60-second refresh rule (milliseconds since
    // the epoch; also restamps the last refresh), and the time-out lengths.
    void setClock(std::function<qint64()> nowMs);
    void setTimeOutLengths(int defaultMs, int refreshMs, int versionMs);

signals:
    void GetWebConfigSig(QByteArray result);
    void GetQRCodeSig(QByteArray result);
    void GetUserInfoSig(QByteArray result);
    void GetCorpListSig(QByteArray result);
    void GetAppListSig(QByteArray result);
    void GetPicContentSig(QPixmap pixmap, QString picName);
    void ChangedCorpSig(QByteArray result);
    void sigGetVer(QByteArray bytarrRes, int nAppId = 0, int nErr = 0);
    void sigGetPushedUrl(QByteArray result);
    void sigGetLoginResponse(QString result, int code);
    void sigGetOpenAuthCaptcha(QPixmap pixmap);
    void sigAddSignResult(QByteArray result);
    void sigCountOpenCheck(QByteArray result);
    void sigGetResetPaswdSms(QByteArray result);
    void sigResetPaswdChkSmsResult(QByteArray result);
    void sigResetPaswdSubmitResult(QByteArray result);
    void sigAnotherLogin(QString strContent);
    void sigUpdateToken(int nErr = 0, QString strErr = QString(), QString strWebRefreshKey = QString());
    void sigRecvAuthCode(int nAppId, QByteArray byArrRes);
    void sigGetBannerLst(QByteArray result);

private slots:
    void serviceRequestFinished(QNetworkReply *reply);
    bool StartTimeFunc(QString strInteface, int nMSecs = -1);
    void StopTimeFunc(QString strInteface, bool bEmit = false, QString strErr = QStringLiteral("timerout error"));
    bool bLoginInterfaceBusy(QString strInterface);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    // One finished exchange, from the network or refused before sending.
    struct ReplyInfo
    {
        QString kind;
        QVariant userMax;
        quint64 seq = 0;        // the request's number; 0 for unguarded kinds
        int hops = 0;           // redirects followed so far (pictures)
        QSize pictureSize;      // the size a picture is decoded at (pictures)
        QString status;         // HTTP status as text, empty without an answer
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        QString errorString;
        QByteArray body;
        QUrl url;
        QUrl redirect;
    };
    enum class Auth { None, Upper, Lower };

    CHttpClient();
    qint64 nowMs() const;

    enum class Body { Json, Form, None };
    QNetworkRequest buildRequest(const QUrl &url, const QString &kind, Body body, Auth auth, bool userType,
                                 bool tls12) const;
    // Sends, or reports the address refused; a guarded kind's request carries
    // the number of the time-out it armed. Null when refused.
    QNetworkReply *send(QNetworkRequest request, const QByteArray &body, bool get = false);
    void failLater(const QNetworkRequest &request);
    // Logged with every secret-looking member masked, and the named ones too.
    QByteArray jsonBody(const QJsonObject &object, const QString &kind,
                        const QStringList &secretKeys = QStringList()) const;
    // "name=value&..." with the values percent-encoded; only the names are logged.
    QByteArray formBody(const QList<QPair<QString, QString>> &fields, const QString &kind) const;
    QNetworkRequest jsonRequest(const QString &path, const QString &kind, Auth auth = Auth::None) const;
    QNetworkRequest formRequest(const QString &url, const QString &kind) const;
    // Base of the open-auth sign-in form: the test address when ServUrl holds the test marker.
    QString signInFormBase() const;
    void handleChainReply(const ReplyInfo &info);
    void requestPicture(const QUrl &url, const QString &picName, int hops, const QSize &size);
    void postDcLog(const QString &content, const QString &type, int mode);
    void appendDmpJournal(const QString &line);

    void dispatch(const ReplyInfo &info);
    // False when the 401 reply was dropped.
    bool handle401(const ReplyInfo &info);
    void handleReply(const ReplyInfo &info);
    void handleError(const ReplyInfo &info);
    void handleRefreshReply(const ReplyInfo &info);
    bool isCurrentRequest(const ReplyInfo &info) const;

    QNetworkAccessManager *m_pNetMgr;
    std::unique_ptr<CTransportPolicy> m_transport;
    QString m_strServUrl;
    QString m_strToken;             // guarded by m_tokenMutex
    QString m_strRefreshToken;      // guarded by m_tokenMutex
    int m_nTimeOutMs = 10000;
    int m_nRefreshTimeOutMs = 20000;
    int m_nVerTimeOutMs = 10000;
    QMap<int, int> m_mapVerTimer;   // version timer id -> application id
    QMap<int, quint64> m_mapVerSeq; // application id -> request that armed its version timer
    QString m_strDcLogUrl;
    QMap<QString, int> m_mapKindTimer;      // kind -> running timer id, -1 when none
    QMap<QString, quint64> m_mapKindSeq;    // kind -> request that armed its timer
    QString m_strRefreshKey;                // key of the running refresh
    QString m_strDcLogComPara;
    QString m_strOpenAuthUrl;
    QMap<int, int> m_mapAuthTimer;          // application id -> auth-code timer id, -1 when none
    QMap<int, quint64> m_mapAuthSeq;        // application id -> request that armed it
    qint64 m_nLastRefreshMs = 0;
    mutable QMutex m_tokenMutex;            // guards the two tokens and the refresh stamp
    QString m_strMac;
    // The account sign-in chain's inputs, replaced by each accepted
    // HttpAccountLogin (and HttpGetSignSms), and the owner check's verdict.
    QString m_strChainAccount;
    QString m_strChainPasswd;
    QString m_strChainCaptcha;
    bool m_bSubAccount = false;
    quint64 m_nNextSeq = 0;
    std::function<qint64()> m_clock;
};
