#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

class QNetworkReply;

// Runs the service simulator (cloudsim) for one test: on free ports, with the
// demo company or data of the test's own (a file, or a variant of the demo
// company handed over as JSON), stopped when this object
// dies (and by the simulator itself should the test crash: it watches its
// standard input). Helpers speak to its admin interface synchronously.
// Use from the thread that created it; the helpers spin a local event loop.
class CloudSimProcess
{
public:
    struct Reply
    {
        int status = 0;    // HTTP status; 0 when no reply came
        QByteArray body;
        QString error;     // empty on a reply, whatever its status
        QJsonObject json() const; // the body as an object, empty if it is none
    };

    // dataFile empty: the simulator's demo company.
    explicit CloudSimProcess(const QString &dataFile = QString());
    // Runs on this data (a variant of demoData(), say), written by start() into
    // a folder of this object's own.
    explicit CloudSimProcess(const QJsonObject &data);
    ~CloudSimProcess();

    CloudSimProcess(const CloudSimProcess &) = delete;
    CloudSimProcess &operator=(const CloudSimProcess &) = delete;

    // Starts it and waits (up to 10 s) until it listens; false with errorString() on failure.
    bool start();
    // Closes its standard input and waits for it to end; true when it ended
    // by itself with exit code 0.
    bool stop();
    bool isRunning() const;
    // Speaks to a simulator that another process started (a script under
    // test), at its two addresses; it is left running when this object dies.
    void attach(const QUrl &http, const QUrl &ws)
    {
        m_httpUrl = http;
        m_wsUrl = ws;
    }
    QString errorString() const { return m_error; }
    // The demo company as the simulator's data file holds it; empty when it cannot be read.
    static QJsonObject demoData();
    QProcess &process() { return m_process; }

    QUrl httpUrl() const { return m_httpUrl; } // http://127.0.0.1:<port>
    QUrl wsUrl() const { return m_wsUrl; }     // ws://127.0.0.1:<port>

    // path may carry a query ("/api/x?a=1"). Time-out: no reply within timeoutMs.
    Reply get(const QString &path, int timeoutMs = 10000);
    Reply post(const QString &path, const QByteArray &body, int timeoutMs = 10000,
               const QByteArray &contentType = "application/json");

    // The admin interface; false or empty when the simulator refused or did not answer.
    bool fail(const QJsonObject &rule);
    bool reset();
    // Has the simulator issue a token set to a user of a company, as a sign-in
    // would: "userId", "companyId" (default: the demo administrator of the
    // demo company) and the texts of "token", "refreshToken", "accessToken"
    // and "trustAccessToken" a test wants (missing ones are made up). The set
    // issued ({"token", "refreshToken", "accessToken", "trustAccessToken"}); empty on failure.
    QJsonObject issueTokens(const QJsonObject &wanted = QJsonObject());
    // The cover address of the camera's first recording on its own storage
    // between 10:00 and 10:30 yesterday (one starts on the hour), as the
    // fragment query hands it to the holder of the access token; empty when
    // it hands out none.
    QUrl recordingCover(const QString &accessToken, const QString &serial);
    QJsonArray requests();
    // The journal's entries for one path, or for every path under a prefix, oldest first.
    QList<QJsonObject> requestsTo(const QString &path);
    QList<QJsonObject> requestsUnder(const QString &prefix);
    // Text frame to every web-socket client whose path starts with the prefix;
    // the number of clients reached, -1 on failure.
    int wsSend(const QString &pathPrefix, const QString &text);

private:
    Reply waitFor(QNetworkReply *reply, int timeoutMs);
    QUrl urlFor(const QString &path) const;

    QString m_dataFile;
    QJsonObject m_data;
    std::unique_ptr<QTemporaryDir> m_dataDir;
    QProcess m_process;
    QNetworkAccessManager m_network;
    QUrl m_httpUrl;
    QUrl m_wsUrl;
    QString m_error;
};
