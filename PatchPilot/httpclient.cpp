/*
 * Downloads one file at a time and reports progress, speed and outcome by signal. HttpDownOneFile
 * checks the request and opens the .part file, sendRequest asks for the bytes still wanted, and
 * the reply's signals then drive checkHeaders, writeAvailable and slot_dwnOneFnsh. m_bChecked is
 * the gate between them: no body byte is written until status and length have passed. A started
 * download ends in one sigDwnOneFnsh, unless abortDownload or a newer request ends it silently.
 * HttpSetDwnSaveDir has to come first.
 */
#include "httpclient.h"

#include "pilotlog.h"
#include "testkill.h"
#include "transportpolicy.h"
#include "writablepaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

namespace {

const int kMaxRedirects = 3;

QString extraCaFile()
{
    const QSettings settings(CWritablePaths::platformSettings(), QSettings::IniFormat);
    return settings.value(QStringLiteral("CloudClient/ExtraCaFile")).toString();
}

} // namespace

CHttpClient::CHttpClient(QObject *parent)
    : QObject(parent)
    , m_netManager(this)
    , m_transport(new CTransportPolicy)
{
    const QString caFile = extraCaFile();
    // A CA file that cannot be used is only logged; the client goes on with the policy it has.
    if (!caFile.isEmpty() && !m_transport->setExtraCaFile(caFile))
        PP_LOG(5, "CHttpClient::CHttpClient", "no certificate in the CA file %s", local(caFile).constData());
    if (parent) {
        // Signals are chained to signals by name, so a parent must declare all three with exactly
        // these signatures; a mismatch shows only at run time.
        connect(this, SIGNAL(sigDwnOnePrg(int)), parent, SIGNAL(sigDwnOnePrg(int)));
        connect(this, SIGNAL(sigDwnSpd(int)), parent, SIGNAL(sigDwnSpd(int)));
        connect(this, SIGNAL(sigDwnOneFnsh(QString, int, int)), parent, SIGNAL(sigDwnOneFnsh(QString, int, int)));
    }
}

CHttpClient::~CHttpClient()
{
    abortDownload();
}

QString CHttpClient::checkDirAndMk(const QString &dir)
{
    QDir d(dir);
    // Only a folder created here gets the owner-only permissions; one that was there keeps its
    // own.
    if (!d.exists() && d.mkpath(QStringLiteral(".")))
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return QDir::toNativeSeparators(dir);
}

int CHttpClient::speedOf(qint64 n64Bytes, qint64 n64Ms)
{
    if (n64Ms <= 1000)
        return -1;
    // 8192000 bytes in 2000 ms are 4096000 bytes per second, which gives 500. The check above also
    // keeps the divisor from being 0.
    return int(n64Bytes * 1000 / (n64Ms * 8192));
}

QByteArray CHttpClient::logAddress(const QUrl &url)
{
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePort | QUrl::RemoveQuery | QUrl::RemoveFragment)
        .toDisplayString()
        .toLocal8Bit();
}

bool CHttpClient::isPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

void CHttpClient::HttpSetDwnSaveDir(const QString &dir)
{
    m_strDir = checkDirAndMk(dir);
}

void CHttpClient::HttpDownOneFile(int nCurVer, const QString &strDwnUrl, int nFileSizeKb)
{
    // Such a request is dropped without a finish signal, and a download in progress goes on.
    if (nCurVer < 1 || strDwnUrl.isEmpty())
        return;
    abortDownload();
    m_nCurVer = nCurVer;
    m_nExpectKb = nFileSizeKb;
    m_url = QUrl(strDwnUrl);
    m_nRedirects = 0;
    m_bChecked = false;
    m_n64Offset = 0;
    m_n64Total = 0;
    m_n64Recv = 0;
    m_nLastPrg = -1;
    // With both names empty, a failure before they are set again has no file of an earlier
    // download to remove.
    m_strFileName.clear();
    m_strPartName.clear();

    if (!CTransportPolicy::isAllowed(m_url)) {
        fail(QNetworkReply::ProtocolUnknownError, false, "address not allowed");
        return;
    }
    // Without a size from the version record the length cannot be checked.
    if (nFileSizeKb <= 0 && m_bSizeRequired) {
        fail(QNetworkReply::UnknownContentError, false, "no size in the version record");
        return;
    }
    // An address whose path ends in a slash has an empty last segment and fails here.
    const QString name = m_url.fileName(QUrl::FullyDecoded);
    if (!isPlainFileName(name)) {
        fail(QNetworkReply::ProtocolInvalidOperationError, false, "no plain file name in the address");
        return;
    }

    const QString folder = checkDirAndMk(m_strDir + QLatin1Char('/') + QString::number(nCurVer));
    m_strFileName = folder + QLatin1Char('/') + name;
    m_strPartName = m_strFileName + QStringLiteral(".part");
    // A finished file of the same name is not reused: it goes now, and the name comes back only
    // when the new download is complete.
    if (QFileInfo::exists(m_strFileName))
        QFile::remove(m_strFileName);

    m_pFile = new QFile(m_strPartName, this);
    // Unbuffered: what was received is in the file, whatever ends the process.
    if (!m_pFile->open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered)) {
        fail(QNetworkReply::UnknownContentError, false, "the download file cannot be written");
        return;
    }
    // Whatever an earlier attempt left in the .part file counts as received, and Append mode makes
    // new bytes follow it.
    m_n64Offset = m_pFile->size();

    sendRequest();
}

void CHttpClient::sendRequest()
{
    QNetworkRequest request(m_url);
    request.setSslConfiguration(m_transport->sslConfiguration());
    // Redirects are followed here, each one checked.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // With 1000 bytes on disk the header reads "bytes=1000-", which asks for byte 1000 (the
    // 1001st) up to the end.
    if (m_n64Offset > 0)
        request.setRawHeader("Range", "bytes=" + QByteArray::number(m_n64Offset) + "-");
    m_pReply = m_netManager.get(request);
    m_tmSta = QDateTime::currentDateTime();
    m_nStaDwnldSize = 0;
    PP_LOG(3, "CHttpClient::sendRequest", "ver:%d url:%s resume at:%lld", m_nCurVer,
           logAddress(m_url).constData(), m_n64Offset);

    connect(m_pReply, &QNetworkReply::metaDataChanged, this, &CHttpClient::slot_dwnOneMetaData);
    connect(m_pReply, &QNetworkReply::readyRead, this, &CHttpClient::slot_dwnOneReadyRead);
    connect(m_pReply, &QNetworkReply::finished, this, &CHttpClient::slot_dwnOneFnsh);
}

void CHttpClient::abortDownload()
{
    delRplyPt();
    delFilePt();
}

bool CHttpClient::followRedirect()
{
    // The target may be relative, so it is resolved against the current address.
    const QUrl target =
        m_url.resolved(m_pReply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl());
    const bool downgrade = m_url.scheme().toLower() == QLatin1String("https")
        && target.scheme().toLower() != QLatin1String("https");
    // Only HttpDownOneFile resets the count, so it spans the whole chain: the third redirect is
    // still followed, the fourth fails the download.
    ++m_nRedirects;
    if (m_nRedirects > kMaxRedirects || downgrade || !CTransportPolicy::isAllowed(target)) {
        PP_LOG(4, "CHttpClient::followRedirect", "refused redirect to %s", logAddress(target).constData());
        fail(QNetworkReply::InsecureRedirectError, false, "redirect refused");
        return false;
    }
    // Only the reply is dropped. The open .part file, its offset and the file name taken from the
    // first address carry over to the new request.
    delRplyPt();
    m_url = target;
    sendRequest();
    return true;
}

void CHttpClient::slot_dwnOneMetaData()
{
    if (!m_pReply || m_bChecked)
        return;
    const int status = m_pReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A redirect's headers say nothing about the file; slot_dwnOneFnsh deals with it when the
    // reply ends.
    if (status >= 300 && status < 400)
        return;
    checkHeaders();
}

// On false the caller must return at once: unless the reply itself holds an error, fail has
// already run and m_pReply and m_pFile are null.
bool CHttpClient::checkHeaders()
{
    if (m_bChecked)
        return true;
    const int status = m_pReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (m_pReply->error() != QNetworkReply::NoError)
        return false; // reported by the finish
    if (status == 200) {
        const QVariant length = m_pReply->header(QNetworkRequest::ContentLengthHeader);
        if (!length.isValid()) {
            fail(QNetworkReply::UnknownContentError, false, "no length");
            return false;
        }
        m_n64Total = length.toLongLong();
        if (m_n64Offset > 0) {
            // The server sends the whole file: start over.
            m_pFile->resize(0);
            m_n64Offset = 0;
        }
    } else if (status == 206) {
        // For an offset of 1000 in a file of 5000 bytes the answer must be "bytes 1000-4999/5000":
        // it starts at the offset and 4999 + 1 reaches the total. A total given as "*" does not
        // match. On a mismatch the .part file is deleted, so the next attempt starts from nothing.
        static const QRegularExpression range(QStringLiteral("^bytes (\\d+)-(\\d+)/(\\d+)$"));
        const QRegularExpressionMatch m =
            range.match(QString::fromLatin1(m_pReply->rawHeader("Content-Range")).trimmed());
        if (!m.hasMatch() || m.captured(1).toLongLong() != m_n64Offset
            || m.captured(2).toLongLong() + 1 != m.captured(3).toLongLong()) {
            fail(QNetworkReply::UnknownContentError, true, "range does not continue the file");
            return false;
        }
        m_n64Total = m.captured(3).toLongLong();
    } else {
        fail(QNetworkReply::UnknownContentError, false, "status neither 200 nor 206");
        return false;
    }
    if (m_n64Total <= 0) {
        PP_LOG(5, "CHttpClient::checkHeaders", "Http ServdwnOneProgressice Error n64Tot <= 0");
        fail(QNetworkReply::UnknownContentError, true, "no length");
        return false;
    }
    // The record counts in whole KB, hence the margin. For 100 KB, lengths from 101376 to 103424
    // bytes pass.
    if (m_nExpectKb > 0 && qAbs(m_n64Total - qint64(m_nExpectKb) * 1024) > 1024) {
        fail(QNetworkReply::UnknownContentError, true, "size differs from the version record");
        return false;
    }
    m_bChecked = true;
    // A resumed download starts at what it already has: 1000 of 5000 bytes reports 20.
    m_nLastPrg = int(m_n64Offset * 100 / m_n64Total);
    emit sigDwnOnePrg(m_nLastPrg);
    return true;
}

// Returns true when there was nothing to read as well. After false the reply and the file are
// gone, so the caller must not touch them.
bool CHttpClient::writeAvailable()
{
    const QByteArray data = m_pReply->readAll();
    if (data.isEmpty())
        return true;
    // Checked before the write, so the .part file does not grow past the announced length.
    if (m_n64Offset + m_n64Recv + data.size() > m_n64Total) {
        fail(QNetworkReply::UnknownContentError, true, "more bytes than the length");
        return false;
    }
    if (m_pFile->write(data) != data.size()) {
        fail(QNetworkReply::UnknownContentError, false, "the download file cannot be written");
        return false;
    }
    m_n64Recv += data.size();
    CTestKill::point("download");

    m_tmCur = QDateTime::currentDateTime();
    // Until more than a second has passed speedOf gives -1 and the window keeps growing; after a
    // report a new window starts at the present byte count.
    const int speed = speedOf(m_n64Recv - m_nStaDwnldSize, m_tmSta.msecsTo(m_tmCur));
    if (speed >= 0) {
        emit sigDwnSpd(speed);
        m_tmSta = m_tmCur;
        m_nStaDwnldSize = m_n64Recv;
    }
    const int prg = int((m_n64Offset + m_n64Recv) * 100 / m_n64Total);
    // Reported only when the whole percentage changes, not for each block that arrives.
    if (prg != m_nLastPrg) {
        m_nLastPrg = prg;
        emit sigDwnOnePrg(prg);
    }
    return true;
}

void CHttpClient::slot_dwnOneReadyRead()
{
    if (!m_pReply)
        return;
    if (!m_bChecked) {
        const int status = m_pReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status >= 300 && status < 400) {
            // The body of a redirect is read and thrown away, so it does not end up in the .part
            // file.
            m_pReply->readAll();
            return;
        }
        if (!checkHeaders())
            return;
    }
    writeAvailable();
}

void CHttpClient::slot_dwnOneFnsh()
{
    if (!m_pReply) {
        PP_LOG(3, "CHttpClient::slot_dwnOneFnsh", "m_pReply is NULL");
        delFilePt();
        return;
    }
    const int status = m_pReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A 3xx answer without a Location header goes on to checkHeaders, which refuses its status.
    if (status >= 300 && status < 400 && m_pReply->hasRawHeader("Location")) {
        followRedirect();
        return;
    }
    const QNetworkReply::NetworkError error = m_pReply->error();
    if (error != QNetworkReply::NoError) {
        PP_LOG(3, "CHttpClient::slot_dwnOneFnsh", "finish Error:%s status:%d",
               local(m_pReply->errorString()).constData(),
               m_pReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
        // The .part file stays after a network error, so the next request for the same version and
        // name resumes it.
        fail(error, false, "network error");
        return;
    }
    // Headers may not have been checked yet, for instance when no body arrived. The same goes for
    // the last bytes, which writeAvailable collects below.
    if (!m_bChecked && !checkHeaders())
        return;
    if (!writeAvailable())
        return;
    if (m_n64Offset + m_n64Recv != m_n64Total) {
        fail(QNetworkReply::UnknownContentError, false, "fewer bytes than the length");
        return;
    }
    const int ver = m_nCurVer;
    delRplyPt();
    m_pFile->close();
    delFilePt();
    // QFile::rename does not overwrite an existing file, so the name has to be free.
    QFile::remove(m_strFileName);
    if (!QFile::rename(m_strPartName, m_strFileName)) {
        PP_LOG(5, "CHttpClient::slot_dwnOneFnsh", "Http read write to file Error:file open error");
        emit sigDwnOneFnsh(QString(), QNetworkReply::UnknownContentError, ver);
        return;
    }
    PP_LOG(3, "CHttpClient::slot_dwnOneFnsh", "ver:%d saved %s", ver, local(m_strFileName).constData());
    emit sigDwnOneFnsh(m_strFileName, 0, ver);
}

// Reply and file are released before the signal goes out, so a directly connected receiver may
// start the next download from its handler. bDropPart is set where the data on disk cannot be
// trusted to continue; otherwise the .part file stays for a resume.
void CHttpClient::fail(int nErrNum, bool bDropPart, const char *why)
{
    PP_LOG(5, "CHttpClient::fail", "ver:%d url:%s error:%d %s", m_nCurVer, logAddress(m_url).constData(), nErrNum,
           why);
    delRplyPt();
    delFilePt();
    if (bDropPart && !m_strPartName.isEmpty())
        QFile::remove(m_strPartName);
    emit sigDwnOneFnsh(QString(), nErrNum, m_nCurVer);
}

void CHttpClient::delRplyPt()
{
    if (!m_pReply)
        return;
    QNetworkReply *reply = m_pReply;
    // Clearing the pointer and disconnecting come before abort, because abort emits finished at
    // once and would otherwise re-enter slot_dwnOneFnsh.
    m_pReply = nullptr;
    disconnect(reply, nullptr, this, nullptr);
    // Aborting closes the connection, so a cancelled download stops at once.
    if (reply->isRunning())
        reply->abort();
    // This often runs inside one of the reply's own signals, where deleting it directly would pull
    // the object from under its caller.
    reply->deleteLater();
}

void CHttpClient::delFilePt()
{
    if (!m_pFile)
        return;
    m_pFile->close();
    m_pFile->deleteLater();
    m_pFile = nullptr;
}
