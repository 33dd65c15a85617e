#include "downvdrec.h"

#include "camencryptcodemap.h"
#include "ccovernetwork.h"
#include "coverimgfile.h"
#include "dwnunsucfile.h"
#include "recallglobals.h"
#include "recalllog.h"

#include "aestext.h"

#include <QDateTime>
#include <QDomElement>
#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QUrl>

namespace {

const char kDefaultCover[] = ":/Skin/main/home_img_logo_default.png";

QString reqKind()
{
    return QStringLiteral("GetPicContent");
}

} // namespace

void DownVdRec::init(const TCamVidInf& tVdInf, int nStat, const QString& strPxmPath)
{
    m_tVdInf = tVdInf;
    m_strStart.clear();
    const int d = int(tVdInf.endTime - tVdInf.startTime) / 1000;
    m_strDuration = QStringLiteral("时长：%1").arg(d) + QLatin1Char('"');
    m_bCoverWanted = false;
    m_bDefaultCover = false;
    if (strPxmPath.isEmpty()) {
        if (!tVdInf.pxmCover.isNull())
            m_pxmCover = tVdInf.pxmCover;
        else
            m_bCoverWanted = true;
    } else {
        QPixmap pixmap;
        // A restored cover lies in the state folder; any other path is not read.
        if (DwnUnsucFile::insideFolder(strPxmPath) && pixmap.load(strPxmPath)) {
            m_pxmCover = pixmap;
            m_strSavedCover = strPxmPath;
        } else {
            m_bDefaultCover = true;
        }
    }
    setCurStat(nStat);
}

void DownVdRec::setCurStat(int nStat)
{
    m_nCurStat = nStat;
    switch (nStat) {
    case 1:
        m_nPage = IngPage;
        break;
    case 2:
        m_nPage = FailPage;
        break;
    case 4:
        m_nPage = WaitPage;
        break;
    default:
        break;
    }
}

int DownVdRec::getCurStat() const
{
    return m_tVdInf.id < 0 ? -1 : m_nCurStat;
}

int DownVdRec::shownPage() const
{
    switch (m_nPage) {
    case WaitPage:
        return 4;
    case FailPage:
        return 2;
    default:
        return 1;
    }
}

QString DownVdRec::startText() const
{
    if (m_strStart.isEmpty())
        m_strStart = QDateTime::fromMSecsSinceEpoch(m_tVdInf.startTime).toString(QStringLiteral("hh:mm:ss"));
    return m_strStart;
}

bool DownVdRec::takeCoverWanted()
{
    const bool wanted = m_bCoverWanted;
    m_bCoverWanted = false;
    return wanted && !m_tVdInf.coverPic.isEmpty();
}

QUrl DownVdRec::coverUrl(const CAMERA_INFORMATION& tCamInf) const
{
    // The camera's code goes with the request; it is looked up only for the
    // fragments whose rows show.
    const std::string key = tCamInf.deviceSerial + std::to_string(tCamInf.channelNo);
    std::string code;
    QString strCode;
    if (g_pCamEncryptCodeMap.find(key, &code)) {
        strCode = QString::fromLocal8Bit(code.c_str());
    } else {
        RECALL_LOG(3, "DownVdItem::requestCover", "cannnot find the device code in g_pCamEncryptCodeMap");
        strCode = QString::fromLocal8Bit(DecryptAesText(tCamInf.ipcValidateCode, g_pAesKey.get()).c_str());
    }
    return QUrl(m_tVdInf.coverPic + QStringLiteral("&x=%1").arg(128) + QStringLiteral("&decodekey=%1").arg(strCode),
                QUrl::TolerantMode);
}

void DownVdRec::fetchCover(const QUrl& url, QObject* owner, std::function<void(const QPixmap&)> done)
{
    // One shared manager for all rows; each request's reply is its own.
    followCover(CCoverNetwork::instance()->get(url, reqKind(), owner), owner, std::move(done));
}

void DownVdRec::followCover(QNetworkReply* pReply, QObject* owner, std::function<void(const QPixmap&)> done)
{
    QObject::connect(pReply, &QNetworkReply::finished, owner, [pReply, owner, done] {
        const CoverTaken taken =
            takeCoverReply(pReply, reqKind(), "DownVdItem::slot_replyPicFinished");
        if (taken.next)
            followCover(taken.next, owner, done);
        else if (!taken.pixmap.isNull())
            done(taken.pixmap);
    });
}

QString DownVdRec::coverFileName(const CAMERA_INFORMATION& tCamInf, qint64 nId)
{
    return CCoverImgFile::safeSerial(tCamInf.deviceSerial) + QLatin1Char('-') + QString::number(tCamInf.channelNo)
        + QLatin1Char('_') + QString::number(nId) + QStringLiteral(".jpg");
}

QString DownVdRec::defaultCoverPath()
{
    return QString::fromLatin1(kDefaultCover);
}

void DownVdRec::saveDwnUnsuc(QDomElement& vdElem, const CAMERA_INFORMATION& tCamInf, const QString& strFolder)
{
    const TCamVidInf& v = m_tVdInf;
    vdElem.setAttribute(QStringLiteral("down_vd_recdtype"), v.recType);
    vdElem.setAttribute(QStringLiteral("down_vd_chnlno"), v.channelNo);
    vdElem.setAttribute(QStringLiteral("down_vd_filetype"), v.fileType);
    vdElem.setAttribute(QStringLiteral("down_vd_cldtype"), v.cloudType);
    vdElem.setAttribute(QStringLiteral("down_vd_locked"), v.locked);
    vdElem.setAttribute(QStringLiteral("down_vd_crypt"), v.crypt);
    vdElem.setAttribute(QStringLiteral("down_vd_type"), v.type);
    vdElem.setAttribute(QStringLiteral("down_vd_storver"), v.iStorageVersion);
    vdElem.setAttribute(QStringLiteral("down_vd_vdtype"), v.videoType);
    vdElem.setAttribute(QStringLiteral("down_vd_stttm"), v.startTime);
    vdElem.setAttribute(QStringLiteral("down_vd_endtm"), v.endTime);
    vdElem.setAttribute(QStringLiteral("down_vd_id"), v.id);
    vdElem.setAttribute(QStringLiteral("down_vd_filesz"), v.fileSize);
    vdElem.setAttribute(QStringLiteral("down_vd_crttm"), v.createTime);
    vdElem.setAttribute(QStringLiteral("down_vd_vdlong"), v.videoLong);
    vdElem.setAttribute(QStringLiteral("down_vd_devserl"), v.deviceSerial);
    vdElem.setAttribute(QStringLiteral("down_vd_loctype"), v.localType);
    vdElem.setAttribute(QStringLiteral("down_vd_chltype"), v.channelType);
    vdElem.setAttribute(QStringLiteral("down_vd_fileid"), v.fileId);
    vdElem.setAttribute(QStringLiteral("down_vd_ownerid"), v.ownerId);
    vdElem.setAttribute(QStringLiteral("down_vd_filenm"), v.fileName);
    vdElem.setAttribute(QStringLiteral("down_vd_fileidx"), v.fileIndex);
    vdElem.setAttribute(QStringLiteral("down_vd_keychksum"), v.keyChecksum);
    vdElem.setAttribute(QStringLiteral("down_vd_coverpic"), v.coverPic);
    vdElem.setAttribute(QStringLiteral("down_vd_dwnldpth"), v.downloadPath);

    QString path;
    if (!m_pxmCover.isNull()) {
        path = strFolder + QLatin1Char('/') + coverFileName(tCamInf, v.id);
        // One picture per fragment: written the first time only.
        if (m_strSavedCover != path && !QFile::exists(path))
            m_pxmCover.save(path);
        m_strSavedCover = path;
    }
    vdElem.setAttribute(QStringLiteral("down_vd_pxmappth"), path);
}
