/*
 * Runs the simulator as a child process, learns its two addresses from its standard output and
 * turns HTTP requests to it into blocking calls. Either start() must succeed or attach() must
 * supply the addresses before a request, since urlFor() builds on m_httpUrl. Requests go through
 * get() or post() to waitFor(), which spins a local event loop and returns a Reply. The admin
 * helpers unwrap that reply with envelopeData() and turn a failure into false, -1 or an empty
 * value. Ending the child relies on closing its standard input, with a kill left to the
 * destructor.
 */
#include "cloudsimprocess.h"
#include "testpaths.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrlQuery>

#include <functional>

namespace {

const int kStartTimeoutMs = 10000;

// Success needs both HTTP 200 and a "code" of "200" in the body. The code must be a JSON string: a
// number 200 reads as an empty text and counts as failure. The object is returned even then, so
// callers look at ok before they use it.
QJsonObject envelopeData(const CloudSimProcess::Reply &reply, bool *ok)
{
    const QJsonObject json = reply.json();
    *ok = reply.status == 200 && json.value(QLatin1String("code")).toString() == QLatin1String("200");
    return json;
}

// Keeps the journal's order. An entry without a path is tested as an empty text.
QList<QJsonObject> entriesWhere(const QJsonArray &journal, const std::function<bool(const QString &)> &pathMatches)
{
    QList<QJsonObject> out;
    for (const QJsonValue &entry : journal) {
        const QJsonObject request = entry.toObject();
        if (pathMatches(request.value(QLatin1String("path")).toString()))
            out.append(request);
    }
    return out;
}

} // namespace

QJsonObject CloudSimProcess::Reply::json() const
{
    return QJsonDocument::fromJson(body).object();
}

// The folder, not the content of m_data, tells start() that data was handed over. An empty object
// is therefore reported as an error instead of falling back to the demo company.
CloudSimProcess::CloudSimProcess(const QJsonObject &data)
    : CloudSimProcess(QString())
{
    m_data = data;
    m_dataDir = std::make_unique<QTemporaryDir>();
}

CloudSimProcess::CloudSimProcess(const QString &dataFile)
    : m_dataFile(dataFile)
{
    // Requests go straight to the simulator even where an application or system proxy is set.
    m_network.setProxy(QNetworkProxy::NoProxy);
    m_process.setProgram(tavloBinDir() + QStringLiteral("/cloudsim"));
    // Its complaints belong in the test's log.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

CloudSimProcess::~CloudSimProcess()
{
    // Also the way out for an attached simulator, which m_process never started.
    if (m_process.state() == QProcess::NotRunning)
        return;
    // In the worst case this takes 7 seconds: 5 in stop() and 2 after the kill.
    if (!stop()) {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
}

QJsonObject CloudSimProcess::demoData()
{
    // A missing or malformed file gives an empty object, which start() refuses when it is passed
    // on unchanged.
    QFile file(tavloSourceDir() + QStringLiteral("/tools/cloudsim/data/demo.json"));
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

bool CloudSimProcess::start()
{
    if (m_dataDir) {
        if (m_data.isEmpty()) {
            m_error = QStringLiteral("no data for cloudsim");
            return false;
        }
        QFile file(m_dataDir->filePath(QStringLiteral("data.json")));
        // write() may only fill a buffer, so flush() is needed to notice a full disk before the
        // child is started on the file. The file lives as long as m_dataDir.
        if (!m_dataDir->isValid() || !file.open(QIODevice::WriteOnly)
            || file.write(QJsonDocument(m_data).toJson(QJsonDocument::Compact)) < 0 || !file.flush()) {
            m_error = QStringLiteral("cannot write cloudsim's data to ") + file.fileName();
            return false;
        }
        m_dataFile = file.fileName();
    }
    // Port 0 lets the system pick free ports, so tests can run side by side; the real ones are
    // read from the output below. The last option is what lets stop() end the child by closing its
    // input.
    QStringList arguments{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--ws-port"),
                          QStringLiteral("0"), QStringLiteral("--exit-on-stdin-eof")};
    if (!m_dataFile.isEmpty())
        arguments << QStringLiteral("--data") << m_dataFile;
    m_process.setArguments(arguments);
    m_process.start();
    if (!m_process.waitForStarted(kStartTimeoutMs)) {
        m_error = QStringLiteral("cloudsim did not start: ") + m_process.errorString();
        return false;
    }

    const QDeadlineTimer deadline(kStartTimeoutMs);
    // Both addresses are needed, in either order, and other lines are skipped.
    while (!m_httpUrl.isValid() || !m_wsUrl.isValid()) {
        // New bytes may hold only part of a line, hence the loop around the wait. Complete lines
        // are taken before the state is looked at, so output written just before an exit is still
        // read.
        while (!m_process.canReadLine()) {
            if (m_process.state() == QProcess::NotRunning || deadline.hasExpired()
                || !m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
                m_error = m_process.state() == QProcess::NotRunning
                              ? QStringLiteral("cloudsim ended with exit code %1").arg(m_process.exitCode())
                              : QStringLiteral("cloudsim did not say where it listens within %1 ms").arg(kStartTimeoutMs);
                return false;
            }
        }
        const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
        if (line.startsWith(QLatin1String("listening http ")))
            m_httpUrl = QUrl(line.mid(15));
        else if (line.startsWith(QLatin1String("listening ws ")))
            m_wsUrl = QUrl(line.mid(13));
    }
    return true;
}

bool CloudSimProcess::stop()
{
    // A child that has ended already is judged by how it ended, so a crash before this call still
    // gives false.
    if (m_process.state() == QProcess::NotRunning)
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    m_process.closeWriteChannel();
    // On a time-out the child is left running; the caller may try again, and the destructor kills
    // it if need be.
    if (!m_process.waitForFinished(5000))
        return false;
    return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

bool CloudSimProcess::isRunning() const
{
    return m_process.state() == QProcess::Running;
}

QUrl CloudSimProcess::urlFor(const QString &path) const
{
    // Plain joining keeps a query intact, but the path must begin with a slash.
    return QUrl(m_httpUrl.toString() + path);
}

CloudSimProcess::Reply CloudSimProcess::get(const QString &path, int timeoutMs)
{
    return waitFor(m_network.get(QNetworkRequest(urlFor(path))), timeoutMs);
}

CloudSimProcess::Reply CloudSimProcess::post(const QString &path, const QByteArray &body, int timeoutMs,
                                             const QByteArray &contentType)
{
    QNetworkRequest request(urlFor(path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    return waitFor(m_network.post(request, body), timeoutMs);
}

// Takes over the reply and has it deleted later. Timer and reply both quit the same loop, and
// afterwards isFinished() tells which of them came first.
CloudSimProcess::Reply CloudSimProcess::waitFor(QNetworkReply *reply, int timeoutMs)
{
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    // A reply that has finished already would not signal again, and the loop would then run until
    // the time-out. User input is held back meanwhile, so no click reaches a widget in the middle
    // of a request.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);

    Reply result;
    if (!reply->isFinished()) {
        reply->abort();
        result.error = QStringLiteral("no reply within %1 ms").arg(timeoutMs);
    } else {
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.body = reply->readAll();
        // A 404 keeps its status and body and leaves the error empty. A refused connection has no
        // status attribute, which reads as 0, and so gets the network's error text.
        if (result.status == 0)
            result.error = reply->errorString();
    }
    reply->deleteLater();
    return result;
}

bool CloudSimProcess::fail(const QJsonObject &rule)
{
    bool ok = false;
    envelopeData(post(QStringLiteral("/__admin/fail"), QJsonDocument(rule).toJson(QJsonDocument::Compact)), &ok);
    return ok;
}

bool CloudSimProcess::reset()
{
    bool ok = false;
    envelopeData(post(QStringLiteral("/__admin/reset"), QByteArray()), &ok);
    return ok;
}

QJsonObject CloudSimProcess::issueTokens(const QJsonObject &wanted)
{
    bool ok = false;
    const QJsonObject json = envelopeData(
        post(QStringLiteral("/__admin/session"),
             QJsonDocument(QJsonObject{{QStringLiteral("issue"), wanted}}).toJson(QJsonDocument::Compact)),
        &ok);
    // A reply that lacks "data" or "issued" also ends as an empty object.
    return ok ? json.value(QLatin1String("data")).toObject().value(QLatin1String("issued")).toObject() : QJsonObject();
}

QUrl CloudSimProcess::recordingCover(const QString &accessToken, const QString &serial)
{
    // Yesterday's half hour is over at whatever time the test runs. Both ends are local time sent
    // as milliseconds since the epoch, 1800000 apart.
    const QDate yesterday = QDate::currentDate().addDays(-1);
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("accessToken"), accessToken);
    form.addQueryItem(QStringLiteral("deviceSerial"), serial);
    form.addQueryItem(QStringLiteral("channelNo"), QStringLiteral("1"));
    form.addQueryItem(QStringLiteral("recType"), QStringLiteral("2"));
    form.addQueryItem(QStringLiteral("startTime"),
                      QString::number(QDateTime(yesterday, QTime(10, 0)).toMSecsSinceEpoch()));
    form.addQueryItem(QStringLiteral("endTime"), QString::number(QDateTime(yesterday, QTime(10, 30)).toMSecsSinceEpoch()));
    bool ok = false;
    const QJsonObject json = envelopeData(post(QStringLiteral("/api/lapp/video/by/time"),
                                               form.toString(QUrl::FullyEncoded).toUtf8(), 10000,
                                               "application/x-www-form-urlencoded"),
                                          &ok);
    // Only the first fragment counts. Without a cover address in it the result is an empty URL, as
    // with no fragment at all.
    const QJsonArray fragments = ok ? json.value(QLatin1String("data")).toArray() : QJsonArray();
    return fragments.isEmpty()
        ? QUrl()
        : QUrl(fragments.first().toObject().value(QLatin1String("coverPic")).toString());
}

// A failed request and an empty journal look the same to the caller.
QJsonArray CloudSimProcess::requests()
{
    bool ok = false;
    const QJsonObject json = envelopeData(get(QStringLiteral("/__admin/requests")), &ok);
    return ok ? json.value(QLatin1String("data")).toArray() : QJsonArray();
}

QList<QJsonObject> CloudSimProcess::requestsTo(const QString &path)
{
    // The whole path must match here; requestsUnder() compares the beginning only, so an empty
    // prefix there returns the entire journal.
    return entriesWhere(requests(), [&path](const QString &entryPath) { return entryPath == path; });
}

QList<QJsonObject> CloudSimProcess::requestsUnder(const QString &prefix)
{
    return entriesWhere(requests(), [&prefix](const QString &entryPath) { return entryPath.startsWith(prefix); });
}

int CloudSimProcess::wsSend(const QString &pathPrefix, const QString &text)
{
    const QJsonObject message{{QStringLiteral("pathPrefix"), pathPrefix}, {QStringLiteral("text"), text}};
    bool ok = false;
    const QJsonObject json =
        envelopeData(post(QStringLiteral("/__admin/ws/send"), QJsonDocument(message).toJson(QJsonDocument::Compact)), &ok);
    // A missing count also gives -1, while 0 means that the request worked but no client matched.
    return ok ? json.value(QLatin1String("data")).toObject().value(QLatin1String("sent")).toInt(-1) : -1;
}
