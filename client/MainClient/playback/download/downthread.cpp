#include "downthread.h"

#include "coverimgfile.h"
#include "downvdlst.h"
#include "moduleglobals.h"
#include "recalllog.h"
#include "tavlovistrea.h"
#include "vistreatokenlease.h"

#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

const char kSdkTime[] = "yyyy-MM-dd hh:mm:ss";
const char kFileTime[] = "yyyy-MM-dd hh-mm-ss";
const char kPartSuffix[] = ".part";

TavloVistrea* sdk()
{
    return TavloVistrea::GetInstance();
}

QString timeText(qint64 ms, const char* format)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QLatin1String(format));
}

} // namespace

DownThread::DownThread(QObject* parent)
    : QObject(parent)
{
    if (TavloVistrea* vistrea = sdk()) {
        m_strSessionId = vistrea->AllocSession(
            [](const char* s, unsigned int t, unsigned int c, const char* i, void* u) -> int {
                messageHandler(s, t, c, i, u);
                return 0;
            },
            this);
        if (!m_strSessionId.empty())
            vistrea->SetDataCallBack(m_strSessionId.c_str(), &DownThread::vedioDataHandler, this);
    }
}

DownThread::~DownThread()
{
    if (isDowning())
        stop();
    // Not under m_mutex: freeing waits for a running callback, which takes it.
    if (!m_strSessionId.empty() && sdk())
        sdk()->FreeSession(m_strSessionId.c_str());
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    closeFileLocked();
}

void DownThread::setDownInf(CAMERA_INFORMATION tCamInf, qint64 nSttTm, qint64 nEndTm, DownVdLst* pOwner,
                            QString strCldSvPath, QString strVerifyCode)
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_tCamInf = tCamInf;
        m_nSrchStt = nSttTm;
        m_nSrchEnd = nEndTm;
        m_pOwner = pOwner;
        m_strCldSvPath = strCldSvPath;
        m_strVerifyCode = strVerifyCode;
    }
    disconnect(this, &DownThread::sigStartSearch, this, &DownThread::slot_startSearchVd);
    connect(this, &DownThread::sigStartSearch, this, &DownThread::slot_startSearchVd);
}

void DownThread::setMode(int nMode)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_nMode = nMode == 2 ? 2 : 1;
}

void DownThread::setVerifyCode(QString strCode)
{
    if (strCode.isEmpty())
        return;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_strVerifyCode = strCode;
}

void DownThread::detachOwner()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_pOwner = nullptr;
}

bool DownThread::isDowning() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_bIsDowning;
}

QString DownThread::targetPath(const QString& strCldSvPath, const CAMERA_INFORMATION& tCamInf,
                               const TCamVidInf& tVdInf)
{
    if (strCldSvPath.isEmpty() || QDir::isRelativePath(strCldSvPath))
        return QString();
    const QString base = QDir::cleanPath(strCldSvPath);
    // The serial goes through the cover files' rule: nothing of it can name
    // another folder.
    const QString folder = base + QLatin1Char('/')
        + CCoverImgFile::safeSerial(tCamInf.deviceSerial) + QLatin1Char('-')
        + QStringLiteral("%1").arg(tCamInf.channelNo, 2, 10, QLatin1Char('0'));
    const QString file = QStringLiteral("%1_%2.mp4")
                             .arg(timeText(tVdInf.startTime, kFileTime), timeText(tVdInf.endTime, kFileTime));
    const QString path = QDir::cleanPath(folder + QLatin1Char('/') + file);
    if (!path.startsWith(base + QLatin1Char('/')))
        return QString();
    return path;
}

QString DownThread::partSuffix()
{
    return QString::fromLatin1(kPartSuffix);
}

void DownThread::slot_startSearchVd()
{
    RECALL_LOG(3, "DownThread::slot_startSearchVd", "startDownVd");
    CAMERA_INFORMATION cam;
    std::string start;
    std::string end;
    int mode = 1;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        cam = m_tCamInf;
        start = timeText(m_nSrchStt, kSdkTime).toLocal8Bit().toStdString();
        end = timeText(m_nSrchEnd, kSdkTime).toLocal8Bit().toStdString();
        mode = m_nMode;
        m_bIsDowning = false;
    }
    RECALL_LOG(3, "DownThread::slot_startSearchVd", "startDown before");
    TavloVistrea* vistrea = sdk();
    if (!vistrea)
        return;
    const int searchType = mode == 2 ? 1 : 2;
    int ret = 0;
    {
        // The SDK's token is one for the process: leased (and so set) around the call.
        VistreaTokenLease lease(cam.isTrust ? g_pTrustAccessToken.get() : g_pAccessToken.get());
        ret = vistrea->StartSearch(m_strSessionId.c_str(), cam.deviceSerial.c_str(), cam.channelNo, start.c_str(),
                                   end.c_str(), searchType);
    }
    RECALL_LOG(3, "DownThread::slot_startSearchVd", "nRet:%d", ret);
    if (ret != 0) {
        const int code = vistrea->GetLastErrorCode();
        const std::string desc = vistrea->GetLastErrorDesc();
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (m_pOwner) {
            RECALL_LOG(5, "DownThread::slot_startSearchVd", "startSearchEx Error:%d strDescp:%s", code, desc.c_str());
            report(5, desc.empty() ? QStringLiteral("查询云存储录像失败") : QString::fromLocal8Bit(desc.c_str()));
        }
    }
}

void DownThread::startDown(TCamVidInf tVdInf)
{
    CAMERA_INFORMATION cam;
    QString failText;
    quint64 gen = 0;
    int mode = 1;
    std::string code;
    std::string start;
    std::string end;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_tVdInf = tVdInf;
        if (m_strSessionId.empty())
            return;
        cam = m_tCamInf;
        mode = m_nMode;
        code = m_strVerifyCode.toLocal8Bit().toStdString();
        start = timeText(tVdInf.startTime, kSdkTime).toLocal8Bit().toStdString();
        end = timeText(tVdInf.endTime, kSdkTime).toLocal8Bit().toStdString();
        RECALL_LOG(3, "DownThread::startDown", "strDevSer:%s nChnel:%d", cam.deviceSerial.c_str(), cam.channelNo);
        // A download still under way belongs to the fragment before: from
        // here on nothing of it reaches the new file.
        gen = ++m_nStartGen;
        // A file still open from an earlier fragment is given up.
        closeFileLocked();
        m_bWriteFailed = false;
        const QString path = targetPath(m_strCldSvPath, cam, tVdInf);
        if (path.isEmpty()) {
            RECALL_LOG(5, "DownThread::startDown", "download folder not usable");
            failText = QStringLiteral("下载目录无效");
        } else {
            RECALL_LOG(3, "DownThread::startDown", "down file:%s", path.toLocal8Bit().constData());
            QDir().mkpath(QFileInfo(path).absolutePath());
            m_file.setFileName(path + QLatin1String(kPartSuffix));
            // Unbuffered: every block goes to the file as it comes, and a
            // short write (a full disk) shows in write's result at once.
            if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
                failText = m_file.errorString();
                RECALL_LOG(5, "DownThread::startDown", "file:%s open fail, errNo:%d, msg:%s",
                           m_file.fileName().toLocal8Bit().constData(), int(m_file.error()),
                           failText.toLocal8Bit().constData());
                m_file.close();
            } else {
                m_fileInfo.setFile(path);
            }
        }
        if (!failText.isEmpty()) {
            // Back to idle before the report: the group may start the next
            // fragment on this worker while it handles it.
            m_bIsDowning = false;
        }
    }
    if (!failText.isEmpty()) {
        report(2, failText);
        return;
    }

    // The SDK's start waits for the service: it runs on the worker's own
    // thread, so the GUI does not wait for it. A stop or a newer start made
    // before or while it runs cancels it (the generation).
    QMetaObject::invokeMethod(
        this, [this, gen, cam, mode, code, start, end] { startSdk(gen, cam, mode, code, start, end); },
        Qt::QueuedConnection);
}

void DownThread::startSdk(quint64 gen, const CAMERA_INFORMATION& cam, int mode, const std::string& code,
                          const std::string& start, const std::string& end)
{
    TavloVistrea* vistrea = sdk();
    {
        // Only the check and the record are made under the lock: the start
        // itself waits for the service (seconds), and stop, cancel and close
        // take the lock on the GUI thread meanwhile.
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (gen != m_nStartGen || !m_file.isOpen())
            return;
        m_nSdkGen = gen;
    }
    int ret = -1;
    {
        // The SDK's token is one for the process: leased (and so set) around the call.
        VistreaTokenLease lease(cam.isTrust ? g_pTrustAccessToken.get() : g_pAccessToken.get());
        if (mode == 1)
            ret = vistrea->StartDownloadCloudFile(m_strSessionId.c_str(), cam.deviceSerial.c_str(), cam.channelNo,
                                                  code.c_str(), start.c_str(), end.c_str());
        else
            ret = vistrea->StartDownloadEx(m_strSessionId.c_str(), cam.deviceSerial.c_str(), cam.channelNo,
                                           code.c_str(), start.c_str(), end.c_str());
    }
    RECALL_LOG(3, "DownThread::startDown", "nRet:%d", ret);
    const int err = ret != 0 ? vistrea->GetLastErrorCode() : 0;
    const std::string desc = ret != 0 ? vistrea->GetLastErrorDesc() : std::string();

    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (gen != m_nStartGen) {
        // A stop (or a newer start) came while the service answered: the
        // download it made is ended at once, and nothing of it is written
        // or reported.
        if (ret == 0 && !m_strSessionId.empty()) {
            RECALL_LOG(3, "DownThread::startDown", "stopped while starting");
            if (mode == 1)
                vistrea->StopDownloadCloudFile(m_strSessionId.c_str());
            else
                vistrea->StopDownloadEx(m_strSessionId.c_str());
        }
        return;
    }
    if (ret == 0)
        return;
    closeFileLocked();
    if (!m_pOwner)
        return;
    RECALL_LOG(5, "DownThread::startDown", "startSearchEx Error:%d strDescp:%s", err, desc.c_str());
    sendErrMsg(err, QString::fromLocal8Bit(desc.c_str()));
}

void DownThread::stop()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    stopLocked();
}

void DownThread::stopLocked()
{
    m_bIsDowning = false;
    ++m_nStartGen; // a start not yet made is not made
    if (!m_strSessionId.empty() && sdk()) {
        // Stops never wait for a running callback, so this may hold m_mutex.
        if (m_nMode == 1)
            sdk()->StopDownloadCloudFile(m_strSessionId.c_str());
        else
            sdk()->StopDownloadEx(m_strSessionId.c_str());
    }
    closeFileLocked();
}

void DownThread::closeFileLocked()
{
    if (m_file.isOpen())
        m_file.close();
}

QString DownThread::finishFileLocked()
{
    if (!m_file.isOpen())
        return QStringLiteral("下载失败");
    const bool flushed = m_file.flush();
    QString err = m_file.errorString();
    m_file.close();
    if (m_bWriteFailed || !flushed || m_file.error() != QFileDevice::NoError)
        return err.isEmpty() ? QStringLiteral("下载失败") : err;
    const QString part = m_file.fileName();
    const QString target = m_fileInfo.absoluteFilePath();
    // rename(2) replaces an earlier file of that name in one step.
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) != 0) {
        const QString text = QString::fromLocal8Bit(std::strerror(errno));
        RECALL_LOG(5, "DownThread::finishFile", "rename to %s failed: %s", target.toLocal8Bit().constData(),
                   text.toLocal8Bit().constData());
        return text;
    }
    return QString();
}

void DownThread::report(int nState, const QString& strMsg)
{
    DownVdLst* owner = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        owner = m_pOwner;
        if (!owner)
            return;
        if (QThread::currentThread() != owner->thread()) {
            // Another thread: queued, and under the lock the owner cannot go away.
            emit owner->sigDownStt(nState, strMsg);
            return;
        }
    }
    // The owner's thread: the owner lives at least as long as this call, and
    // its slot may call back into this worker.
    emit owner->sigDownStt(nState, strMsg);
}

void DownThread::sendErrMsg(int nErrCode, QString strDescp)
{
    Q_UNUSED(strDescp);
    const QString text = errCodeText(nErrCode);
    if (!text.isEmpty())
        report(2, text);
}

QString DownThread::errCodeText(int nErrCode)
{
    static const QHash<int, QString> texts = [] {
        QHash<int, QString> t;
        auto add = [&t](std::initializer_list<int> codes, const QString& text) {
            for (int c : codes)
                t.insert(c, text);
        };
        add({502012}, QStringLiteral("验证码错误"));
        add({502021, 525405}, QStringLiteral("流媒体向设备发送或接受信令超时"));
        add({502027}, QStringLiteral("等待流头超时"));
        add({502604, 503121, 510121, 525404, 550012}, QStringLiteral("设备不在线"));
        add({506499}, QStringLiteral("认证服务返回错误"));
        add({508106}, QStringLiteral("设备取流失败"));
        add({510024}, QStringLiteral("相同序列号短时间内大量重复请求"));
        add({510041}, QStringLiteral("设备无法响应"));
        add({510045}, QStringLiteral("没有可用资源，设备连接上线"));
        add({510046, 525415}, QStringLiteral("设备通道错误"));
        add({510053, 525451}, QStringLiteral("设备不支持该码流类型"));
        add({510066}, QStringLiteral("不支持的回放类型"));
        add({510083}, QStringLiteral("设备资源受限"));
        add({510122}, QStringLiteral("为了保护设备，拒绝请求"));
        add({510209}, QStringLiteral("连接服务器失败"));
        add({510425}, QStringLiteral("云存储源数据不存在"));
        add({520037, 525557}, QStringLiteral("中转取流请求超时，网络或设备不推流"));
        add({525410, 525416}, QStringLiteral("设备达到最大连接数"));
        add({525411, 550017}, QStringLiteral("Token无权限访问,请查看设备是否存在"));
        add({525452}, QStringLiteral("设备连接预览流媒体服务器失败"));
        add({525491}, QStringLiteral("相同请求正在处理，拒绝本次处理"));
        add({525544}, QStringLiteral("设备返回无视频源"));
        add({525546}, QStringLiteral("中转取流并发2路限制"));
        add({525547}, QStringLiteral("同时观看路数已达到上限"));
        return t;
    }();
    if (nErrCode == 0 || nErrCode == 502028)
        return QString();
    return texts.value(nErrCode, QStringLiteral("播放异常"));
}

QString DownThread::msgCodeText(const QString& strInfo)
{
    static const QHash<QString, QString> texts{
        {QStringLiteral("UE110"), QStringLiteral("设备不支持该清晰度类型")},
        {QStringLiteral("UE001"), QStringLiteral("accesstoken失效")},
        {QStringLiteral("UE101"), QStringLiteral("设备连接数过大，停止其他连接后再试试")},
        {QStringLiteral("UE102"), QStringLiteral("设备不在线，确认设备上线之后重试")},
        {QStringLiteral("UE104"), QStringLiteral("验证码错误")},
        {QStringLiteral("UE105"), QStringLiteral("视频播放失败")},
        {QStringLiteral("UE103"), QStringLiteral("播放失败,请求连接设备超时，请检查设备网络连接")},
        {QStringLiteral("UE106"), QStringLiteral("当前账号开启了终端绑定，只允许指定设备登录操作")},
        {QStringLiteral("UE108"), QStringLiteral("未查找到录像文件")},
        {QStringLiteral("UE109"), QStringLiteral("取流并发路数受限")},
    };
    return texts.value(strInfo);
}

void DownThread::messageHandler(const char* szSessionId, unsigned int iMsgType, unsigned int iErrorCode,
                                const char* pMessageInfo, void* pUser)
{
    auto* self = static_cast<DownThread*>(pUser);
    if (!self || !szSessionId || self->m_strSessionId.empty() || self->m_strSessionId != szSessionId)
        return;
    self->onMessage(iMsgType, iErrorCode, pMessageInfo);
}

void DownThread::onMessage(unsigned int iMsgType, unsigned int iErrorCode, const char* pMessageInfo)
{
    RECALL_LOG(3, "DownThread::messageHandler", "messageHandler iMsgType = %d, iErrorCode = %d", int(iMsgType),
               int(iErrorCode));
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // The end or failure of a download that was stopped, or given up for a
    // newer one, is not this fragment's: it changes nothing.
    const bool notOfADownload = iMsgType == 20 || iMsgType == 22 || iMsgType == 108;
    if (!notOfADownload && m_nSdkGen != m_nStartGen)
        return;
    switch (iMsgType) {
    case 0:
    case 3:
    case 4:
        if (m_pOwner && iErrorCode != 0) {
            closeFileLocked();
            report(2, QStringLiteral("下载失败"));
        }
        break;
    case 2:
        closeFileLocked();
        report(2, QStringLiteral("重连异常"));
        break;
    case 5:
    case 14: {
        const bool ok = iMsgType == 14 || iErrorCode == 0;
        if (!ok) {
            closeFileLocked();
            report(2, QStringLiteral("下载失败"));
            break;
        }
        const QString failure = finishFileLocked();
        if (failure.isEmpty())
            report(3, QStringLiteral("下载成功"));
        else
            report(2, failure);
        break;
    }
    case 15: {
        closeFileLocked();
        const QString text = pMessageInfo ? msgCodeText(QString::fromLocal8Bit(pMessageInfo)) : QString();
        if (!text.isEmpty())
            report(2, text);
        else
            sendErrMsg(int(iErrorCode), QString());
        break;
    }
    case 20:
        if (pMessageInfo)
            report(6, QString::fromLocal8Bit(pMessageInfo));
        break;
    case 22:
        report(5, QStringLiteral("查询云存储录像失败"));
        break;
    case 28:
        closeFileLocked();
        report(2, QStringLiteral("下载异常结束"));
        break;
    case 108:
        RECALL_LOG(3, "DownThread::messageHandler", "down stop suc");
        break;
    default:
        break;
    }
}

void DownThread::vedioDataHandler(int iDataType, char* pData, unsigned int nLength, void* pUser)
{
    auto* self = static_cast<DownThread*>(pUser);
    if (!self)
        return;
    self->onData(iDataType, pData, nLength);
}

void DownThread::onData(int iDataType, const char* pData, unsigned int nLength)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (iDataType == 1) {
        RECALL_LOG(3, "DownThread::vedioDataHandler", "pInstance->m_bIsDowning:%d", int(m_bIsDowning));
        if (!m_bIsDowning) {
            m_bIsDowning = true;
            if (!m_pOwner)
                stopLocked();
        }
        return;
    }
    if (iDataType != 2 || !m_bIsDowning)
        return;
    // Blocks of a download that was stopped, or given up for a newer one,
    // while its start was under way go nowhere.
    if (m_nSdkGen != m_nStartGen)
        return;
    // After a message closed the file, or a write failed, data go nowhere.
    if (!m_file.isOpen() || m_bWriteFailed)
        return;
    if (m_pOwner)
        m_pOwner->resetStallCount();
    if (nLength == 0)
        return;
    const qint64 written = m_file.write(pData, qint64(nLength));
    if (written != qint64(nLength) || !m_file.flush()) {
        // A full disk: the download stops here, and the part written so far goes.
        const QString text = m_file.errorString();
        m_bWriteFailed = true;
        RECALL_LOG(5, "DownThread::vedioDataHandler", "write of %s failed: %s",
                   m_file.fileName().toLocal8Bit().constData(), text.toLocal8Bit().constData());
        stopLocked();
        m_file.remove();
        report(2, text.isEmpty() ? QStringLiteral("下载失败") : text);
    }
}
