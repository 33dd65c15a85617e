#pragma once

// The update engine's own download client (not the REST clients of the other
// deliverables, which share the name): one HTTP GET at a time, streamed into
// "<folder>/<version>/<name>.part", resumed with Range after a cut, renamed to
// "<name>" once every byte is there. Lives on its download worker's thread;
// all members are used there only.
//
// What is accepted: https with the peer verified (system CAs plus the extra CA
// file of the settings), http to 127.0.0.1 only, at most 3 redirects and never
// from https to http, status 200 or 206, a known length, a size that matches
// the version record's (within 1 KB, when it gives one), and a URL whose last
// path segment is one plain file name. Anything else fails the download.

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

class CTransportPolicy;
class QFile;

class CHttpClient : public QObject
{
    Q_OBJECT
public:
    // With a parent (the download worker), the client's signals are the
    // worker's.
    explicit CHttpClient(QObject *parent = nullptr);
    ~CHttpClient() override;

    void HttpSetDwnSaveDir(const QString &dir);
    // Whether a download needs a size (above 0) to check its length against:
    // so for every package of a version record. A new application's installer
    // comes from the application list, which gives no size: it is checked
    // only when one is given.
    void setSizeRequired(bool bRequired) { m_bSizeRequired = bRequired; }
    // Starts one download; nFileSizeKb is the size the version record gives
    // (0: none). Ignored when nCurVer < 1 or the URL is empty.
    void HttpDownOneFile(int nCurVer, const QString &strDwnUrl, int nFileSizeKb);
    // Ends the download in progress without a report; its .part file stays.
    void abortDownload();

    // Creates the folder (owner-only) with missing parents; the path as given.
    static QString checkDirAndMk(const QString &dir);
    // Bytes received over ms milliseconds in the speed unit (bytes per second
    // divided by 8192), or -1 when ms is too short (1000 or less) to measure.
    static int speedOf(qint64 n64Bytes, qint64 n64Ms);
    // Whether a URL's last path segment, fully decoded, is one plain file name.
    static bool isPlainFileName(const QString &name);
    // The address as the log shows it: scheme, host and path, never a query
    // (it may carry a signature or a token) or user information.
    static QByteArray logAddress(const QUrl &url);

signals:
    void sigDwnOneFnsh(QString strFileDir, int nErrNum, int nVer);
    void sigDwnOnePrg(int nOnrPrg);
    void sigDwnSpd(int nSpd);

private slots:
    void slot_dwnOneFnsh();
    void slot_dwnOneReadyRead();
    void slot_dwnOneMetaData();

private:
    void sendRequest();
    // Follows the redirect the reply holds, or fails the download.
    bool followRedirect();
    // Checks status, length and size once the final reply's headers are in.
    bool checkHeaders();
    bool writeAvailable();
    void fail(int nErrNum, bool bDropPart, const char *why);
    void delRplyPt();
    void delFilePt();

    QNetworkReply *m_pReply = nullptr;
    QNetworkAccessManager m_netManager;
    std::unique_ptr<CTransportPolicy> m_transport;
    QUrl m_url;
    QString m_strFileName;  // the finished file
    QString m_strPartName;  // the file being written
    QString m_strDir;
    QFile *m_pFile = nullptr;
    int m_nCurVer = 0;
    int m_nExpectKb = 0;
    bool m_bSizeRequired = true;
    int m_nRedirects = 0;
    bool m_bChecked = false;
    qint64 m_n64Offset = 0;   // bytes of the .part file the request resumes after
    qint64 m_n64Total = 0;    // the whole file's length
    qint64 m_n64Recv = 0;     // body bytes of this reply written so far
    qint64 m_nStaDwnldSize = 0;
    QDateTime m_tmSta;
    QDateTime m_tmCur;
    int m_nLastPrg = -1;
};
