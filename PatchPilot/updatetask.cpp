/*
 * Drives one update task through fetching, unpacking and installing, with the slow work done by
 * worker objects on threads of their own. run starts the workers and asks for the lowest version;
 * the finish slots then pass the task on from download to unpack and back to the next version,
 * until it is ready or the installer is started. m_eStep records the current step, and the
 * download and unpack slots ignore events that belong to another one. m_mapVerAndInfo is used up
 * as versions are fetched, while m_tTskInfo keeps the full set for retries and for finding the
 * last version.
 */
#include "updatetask.h"

#include "decompthread.h"
#include "downloadthread.h"
#include "httpclient.h"
#include "lstverinfofile.h"
#include "pilotlog.h"
#include "repinstall.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

namespace {

const char kTxtReady[] = "下载解压完成";
const char kTxtNotInstaller[] = "全量包下载后的文件错误不是exe安装程序";
const char kTxtUnpack[] = "解压文件失败";
const char kTxtStartInstaller[] = "启动安装进程失败，进程路径:%1，可路径下找到程序安装";

const unsigned long kThreadEndWaitMs = 2000;

const QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Creates the folders of path that are missing, each for the owner only.
void makePrivatePath(const QString &path)
{
    // An absolute path splits into an empty first part, which becomes "/"; "/a/b" is then built as
    // "/a/" and "/a/b/". Folders that already exist keep their permissions.
    const QStringList parts = QDir::cleanPath(path).split(QLatin1Char('/'));
    QString built;
    for (const QString &part : parts) {
        built += part.isEmpty() && built.isEmpty() ? QStringLiteral("/") : part + QLatin1Char('/');
        if (part.isEmpty() || QFileInfo::exists(built))
            continue;
        if (QDir().mkdir(built))
            QFile::setPermissions(built, kOwnerOnly);
    }
}

template<class Worker>
QThread *startWorkerThread(Worker *worker)
{
    // The worker must have no parent, or moveToThread refuses it. When the loop ends, finished
    // frees both the worker and the thread object through deleteLater.
    auto *thread = new QThread;
    thread->setObjectName(QStringLiteral("UpdateWorker"));
    worker->moveToThread(thread);
    QObject::connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start(QThread::InheritPriority);
    return thread;
}

// canonicalFilePath resolves links and gives an empty string for a missing path, so neither a link
// leading out nor a missing file passes.
bool isInside(const QString &path, const QString &dir)
{
    const QString root = QFileInfo(dir).canonicalFilePath();
    const QString file = QFileInfo(path).canonicalFilePath();
    return !root.isEmpty() && file.startsWith(root + QLatin1Char('/'));
}

} // namespace

UpdateTask::UpdateTask()
{
    registerUpdateRecordTypes();
    setObjectName(QStringLiteral("UpdateTask"));
}

UpdateTask::~UpdateTask()
{
    // The downloader is told through its own event loop, whereas abort is called directly, since a
    // queued call would not run until the worker returned to its loop.
    if (m_pDwnThread)
        QMetaObject::invokeMethod(m_pDwnThread, "abortDownload", Qt::QueuedConnection);
    if (m_pDecompThread)
        m_pDecompThread->abort();
    // The workers are idle between events (an unpack was just stopped), so
    // their threads end at once; an install in progress gets a moment to
    // finish its step and is otherwise left to end by itself.
    for (QThread *thread : {m_pDwnQThread, m_pDecompQThread, m_pInsQThread}) {
        if (!thread)
            continue;
        thread->quit();
        thread->wait(kThreadEndWaitMs);
    }
}

QString UpdateTask::downloadBaseDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/QvTavlo/UpDownFile");
}

void UpdateTask::setTskInfo(const taskInfo &tTskInfo)
{
    m_tTskInfo = tTskInfo;
    m_nTaskId = tTskInfo.nTaskId;
    QString name = QFileInfo(tTskInfo.strMainExeDir).fileName();
    // "Foo.exe" gives the folder "Foo"; a name that begins with ".exe" is kept whole, so the
    // folder name does not become empty.
    const int exe = name.indexOf(QLatin1String(".exe"));
    if (exe >= 1)
        name = name.left(exe);
    m_strDwnDir = name.isEmpty() ? QString() : downloadBaseDir() + QLatin1Char('/') + name;
    m_nUrlVerCnt = tTskInfo.mapVerAndInfo.size();
}

void UpdateTask::setMapVerDcpFleDir(const QMap<int, QString> &mapVerDcpFleDir)
{
    m_mapVerDcpFleDir = mapVerDcpFleDir;
}

QMap<int, QString> UpdateTask::getMapVerDecpFleDir(int &nVerType) const
{
    nVerType = m_nVerType;
    // A full installer is handed on as the downloaded file, incremental versions as their unpacked
    // folders; nVerType tells the caller which it got.
    return m_nVerType == 1 ? m_mapVerDwnFle : m_mapVerDcpFleDir;
}

void UpdateTask::report(int nDownProg, int nProcState, const QString &strMsg)
{
    m_tTskStat = taskState();
    m_tTskStat.nDownProg = nDownProg;
    m_tTskStat.nDownSped = m_nSpd;
    m_tTskStat.nProcState = nProcState;
    m_tTskStat.strMsg = strMsg;
    emit sigTskStt(m_tTskInfo.nTaskId, m_tTskStat);
}

void UpdateTask::reportEnd(int nProcState, const QString &strMsg)
{
    // Set before the signal goes out, so download and unpack events that arrive later are ignored.
    m_eStep = StepEnded;
    m_tTskStat = taskState();
    m_tTskStat.nProcState = nProcState;
    m_tTskStat.strMsg = strMsg;
    emit sigTskStt(m_tTskInfo.nTaskId, m_tTskStat);
}

void UpdateTask::run()
{
    if (m_bStarted)
        return;
    m_bStarted = true;
    // The unpacked versions come from setMapVerDcpFleDir in this case, so no download or unpack
    // worker is made.
    if (m_tTskInfo.nNxtStp == 1) {
        runInstallOnly();
        return;
    }
    makePrivatePath(m_strDwnDir);
    m_pDwnThread = new CDownloadThread(this);
    m_pDwnThread->setDwnSaveDir(m_strDwnDir);
    // A new application's record comes from the application list, without a size.
    m_pDwnThread->setSizeRequired(m_tTskInfo.nTaskType != 3);
    m_pDwnQThread = startWorkerThread(m_pDwnThread);

    m_mapVerAndInfo = m_tTskInfo.mapVerAndInfo;
    // A single full installer needs no unpacking, so the unpack worker is left out.
    if (m_mapVerAndInfo.size() == 1 && m_mapVerAndInfo.first().nVerType == 1) {
        m_nVerType = 1;
    } else {
        m_nVerType = 0;
        m_pDecompThread = new CDecompThread;
        m_pDecompThread->HttpSetDwnSaveDir(m_strDwnDir);
        connect(m_pDecompThread, &CDecompThread::sigFshOneDecp, this, &UpdateTask::slot_decpOneFileFnsh);
        m_pDecompQThread = startWorkerThread(m_pDecompThread);
    }
    downloadOneVerFile();
}

void UpdateTask::ensureInstaller()
{
    if (m_pRepInstall)
        return;
    // Configured and connected before its thread starts, so these calls do not race with the
    // install. It is made on first use and then kept.
    m_pRepInstall = new RepInstall(this);
    m_pRepInstall->setDwnFileDir(m_strDwnDir);
    m_pRepInstall->setTskInfo(m_tTskInfo);
    connect(m_pRepInstall, &RepInstall::sigClosed, this, &UpdateTask::slot_closedForFull);
    m_pInsQThread = startWorkerThread(m_pRepInstall);
}

void UpdateTask::startInstall(int nStopVer, bool bCloseFirst)
{
    ensureInstaller();
    m_eStep = StepInstalling;
    RepInstall *install = m_pRepInstall;
    // The install thread gets its own copy of the map, so the task can go on using its member.
    const QMap<int, QString> folders = m_mapVerDcpFleDir;
    QMetaObject::invokeMethod(
        install, [install, folders, nStopVer, bCloseFirst] { install->slot_install(folders, nStopVer, bCloseFirst); },
        Qt::QueuedConnection);
}

void UpdateTask::runInstallOnly()
{
    m_mapVerAndInfo = m_tTskInfo.mapVerAndInfo;
    if (m_mapVerAndInfo.size() == 1 && m_mapVerAndInfo.first().nVerType == 1) {
        m_nVerType = 1;
        // The programs are closed on the install thread first; slot_closedForFull then starts the
        // installer when the answer arrives.
        ensureInstaller();
        m_eStep = StepInstalling;
        QMetaObject::invokeMethod(m_pRepInstall, "slot_closeForFull", Qt::QueuedConnection);
        return;
    }
    m_nVerType = 0;
    startInstall(0, true);
}

void UpdateTask::slot_closedForFull(bool)
{
    // As with files, a program that stayed open does not stop the installer.
    if (m_mapVerDcpFleDir.isEmpty())
        return;
    // For a full installer the map's value is the path of the installer file, not of a folder.
    if (startFullInstall(m_mapVerDcpFleDir.first()))
        emit sigFullStartInstall(m_tTskInfo.nAppId, m_mapVerAndInfo.first().strVerCode);
}

void UpdateTask::downloadOneVerFile()
{
    // Version numbers below 1 are not fetched. take removes the entry, so the next call finds the
    // next higher version.
    if (m_nCurUrlIdx >= m_nUrlVerCnt || m_mapVerAndInfo.isEmpty() || m_mapVerAndInfo.firstKey() < 1)
        return;
    const int ver = m_mapVerAndInfo.firstKey();
    const versionInfo info = m_mapVerAndInfo.take(ver);
    if (!m_pDwnThread)
        return;
    m_eStep = StepDownloading;
    emit m_pDwnThread->sigStaOneDwn(ver, info.strPackageUrl, info.nFileSize);
}

void UpdateTask::slot_dwnOnePrg(int nPrg)
{
    if (m_eStep != StepDownloading)
        return;
    // Each version has an equal share: with 3 versions, one done and the second at 50, this is 33
    // + 16 = 49. 100 is kept for the report that says ready, hence the cap at 99.
    m_nWhlePrg = m_nUrlVerCnt > 0 ? m_nCurUrlIdx * 100 / m_nUrlVerCnt + nPrg / m_nUrlVerCnt : 0;
    if (m_nWhlePrg >= 99)
        m_nWhlePrg = 99;
    report(m_nWhlePrg, 0, QString());
}

void UpdateTask::slot_dwnSpd(int nSpd)
{
    if (m_eStep != StepDownloading)
        return;
    m_nSpd = nSpd;
    report(m_nWhlePrg, 0, QString());
}

void UpdateTask::slot_dwnOneFileFnsh(QString strDwnDir, int nErrNum, int nVer)
{
    if (m_eStep != StepDownloading)
        return;
    const versionInfo info = m_tTskInfo.mapVerAndInfo.value(nVer);
    if (nErrNum != 0) {
        // m_nCurDwnCnt counts repeats and is set back to 0 once a version is through, so the next
        // one has its full number of retries.
        if (m_nCurDwnCnt >= m_nMaxDwnCnt) {
            PP_LOG(5, "UpdateTask::slot_dwnOneFileFnsh", "download of %s failed",
                   CHttpClient::logAddress(QUrl(info.strPackageUrl)).constData());
            reportEnd(6, QString::fromUtf8(kTxtDownload));
            return;
        }
        ++m_nCurDwnCnt;
        emit m_pDwnThread->sigStaOneDwn(nVer, info.strPackageUrl, info.nFileSize);
        return;
    }

    if (info.nVerType == 1) {
        if (!QFileInfo(strDwnDir).fileName().endsWith(QLatin1String(".run"))) {
            reportEnd(5, QString::fromUtf8(kTxtNotInstaller));
            return;
        }
        m_nCurDwnCnt = 0;
        ++m_nCurUrlIdx;
        // A forced full update of an application starts at once; other full installers wait at
        // ready for setTaskNxtStp.
        if (info.nForceUpd == 1 && info.nAppId != 0) {
            m_eStep = StepInstalling;
            if (startFullInstall(strDwnDir))
                emit sigFullStartInstall(info.nAppId, info.strVerCode);
            return;
        }
        m_strFullPkgFle = strDwnDir;
        m_mapVerDwnFle.insert(nVer, strDwnDir);
        m_eStep = StepReady;
        report(100, 0, QString::fromUtf8(kTxtReady));
        return;
    }

    if (!m_pDecompThread)
        return;
    // Starts at 1 because the first attempt is counted, so m_nMaxDecpCnt is the total number of
    // attempts.
    m_nCurDecpCnt = 1;
    m_mapVerDwnFle.insert(nVer, strDwnDir);
    m_eStep = StepUnpacking;
    emit m_pDecompThread->sigStaOneDecp(nVer, strDwnDir);
}

void UpdateTask::slot_decpOneFileFnsh(QString strDecpName, int nVer, int nErrNum)
{
    if (m_eStep != StepUnpacking)
        return;
    if (nErrNum != 0) {
        if (m_nCurDecpCnt >= m_nMaxDecpCnt) {
            PP_LOG(5, "UpdateTask::slot_decpOneFileFnsh", "unpack of %s failed",
                   local(m_mapVerDwnFle.value(nVer)).constData());
            reportEnd(8, QString::fromUtf8(kTxtUnpack));
            return;
        }
        ++m_nCurDecpCnt;
        emit m_pDecompThread->sigStaOneDecp(nVer, m_mapVerDwnFle.value(nVer));
        return;
    }
    m_mapVerDcpFleDir.insert(nVer, strDecpName);
    m_nCurDecpCnt = 0;
    m_nCurDwnCnt = 0;
    ++m_nCurUrlIdx;
    const versionInfo info = m_tTskInfo.mapVerAndInfo.value(nVer);
    const int type = m_tTskInfo.nTaskType;

    if (info.nMustBefAft == 0) {
        if (m_tTskInfo.mapVerAndInfo.isEmpty() || nVer != m_tTskInfo.mapVerAndInfo.lastKey()) {
            downloadOneVerFile();
            return;
        }
        m_nUrlVerCnt = 0;
        // A new application installs without waiting; the others stop at ready until setTaskNxtStp
        // chooses.
        if (type == 3) {
            emit sigTskDwnSucToIns(m_tTskInfo.nAppId, 1, 0);
            startInstall(0, false);
            return;
        }
        m_nInsUpToVer = 0;
        m_eStep = StepReady;
        report(100, 0, QString::fromUtf8(kTxtReady));
        return;
    }

    // A version that must be installed before anything later is fetched.
    m_nInsUpToVer = nVer;
    if (type == 2 || type == 3) {
        emit sigTskDwnSucToIns(m_tTskInfo.nAppId, type == 3 ? 1 : 0, 1);
        startInstall(nVer, false);
        return;
    }
    // The launcher installs from outside: it is ready up to this version.
    m_eStep = StepReady;
    report(100, 0, QString::fromUtf8(kTxtReady));
}

void UpdateTask::setTaskNxtStp(int nNxtStp)
{
    const int type = m_tTskInfo.nTaskType;
    if ((type != 1 && type != 2) || m_eStep != StepReady)
        return;
    // These are the answers to a ready task: 1 installs it, 0 saves it together with its files.
    if (nNxtStp == 1) {
        if (m_nVerType == 1) {
            m_eStep = StepInstalling;
            if (startFullInstall(m_strFullPkgFle) && !m_tTskInfo.mapVerAndInfo.isEmpty())
                emit sigFullStartInstall(m_tTskInfo.nAppId, m_tTskInfo.mapVerAndInfo.first().strVerCode);
        } else if (type == 1) {
            emit sigRepInstMainFrm(m_tTskInfo, m_mapVerDcpFleDir, 1);
        } else {
            startInstall(m_nInsUpToVer, false);
        }
    } else if (nNxtStp == 0) {
        int kind = 0;
        const QMap<int, QString> files = getMapVerDecpFleDir(kind);
        CLstVerInfoFile::saveTask(m_tTskInfo, files, kind);
    }
}

bool UpdateTask::startFullInstall(const QString &strPath)
{
    const QFileInfo file(strPath);
    // Only a downloaded ".run" file below the download folder is ever run.
    if (!file.isFile() || file.isSymLink() || !file.fileName().endsWith(QLatin1String(".run"))
        || !isInside(strPath, downloadBaseDir())) {
        PP_LOG(5, "UpdateTask::startFullInstall", "not an installer: %s", local(strPath).constData());
        reportEnd(5, QString::fromUtf8(kTxtNotInstaller));
        return false;
    }
    // A downloaded file may lack the execute bit. This comes after the checks, so a refused path
    // keeps its permissions.
    QFile::setPermissions(strPath, kOwnerOnly);
    if (!QProcess::startDetached(strPath, QStringList())) {
        reportEnd(9, QString::fromUtf8(kTxtStartInstaller).arg(strPath));
        return false;
    }
    PP_LOG(3, "UpdateTask::startFullInstall", "started %s", local(strPath).constData());
    return true;
}

// RepInstall connects to this slot by name, so renaming it or changing its argument types breaks
// the reports at run time, not at build time. The version count is filled in here because
// RepInstall leaves it at 0.
void UpdateTask::slot_recRepInsTskStt(int nTaskId, taskState tTskStat)
{
    if (nTaskId != m_tTskInfo.nTaskId)
        return;
    tTskStat.nInsVerCnt = m_mapVerDcpFleDir.size();
    emit sigTskStt(nTaskId, tTskStat);
}

void UpdateTask::slot_canclUp()
{
}
