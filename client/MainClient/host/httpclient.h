#pragma once

// CHttpClient of the host program: its account and data-collection client,
// apart from the modules' REST clients. One object per process, created by
// the first getInstance() and never deleted.
//
// Threads: the object lives on the GUI thread. HttpUpLoadDcLog may be called
// from any thread (the post is handed to the GUI thread); the setters and
// getInstance's first call belong to the GUI thread.

#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

class QNetworkReply;

class CHttpClient : public QObject
{
    Q_OBJECT
public:
    static CHttpClient* getInstance();

    // The command line's "DcLogUrl" and "CmDclogUrl".
    void SetDcLogUrl(const QString& url);
    void SetCmDcLogUrl(const QString& commonParams);

    // Posts one data-collection record of the given kind; returns at once.
    // Nothing is sent while either command-line value is empty. Only https,
    // with the peer verified, or plain http to 127.0.0.1 is used.
    void HttpUpLoadDcLog(const QString& content, const QString& kind, int mode);

private slots:
    void serviceRequestFinished(QNetworkReply* reply);

private:
    CHttpClient();
    void PostDcLog(const QString& content, const QString& kind, int mode);

    QNetworkAccessManager m_netManager;
    QString m_strDcLogUrl;
    QString m_strCmDcLogUrl;
};
