#include "downvditem.h"
#include "ui_downvditem.h"

#include "camencryptcodemap.h"
#include "ccovernetwork.h"
#include "coverimgfile.h"
#include "dwnunsucfile.h"
#include "recallglobals.h"
#include "recalllog.h"

#include "aestext.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDomElement>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>


namespace {

const char kDefaultCover[] = ":/Skin/main/home_img_logo_default.png";

enum Page { WaitPage = 0, IngPage = 1, FailPage = 2 };

} // namespace

DownVdItem::DownVdItem(QWidget* parent, UiWhen when)
    : QWidget(parent)
{
    if (when == UiNow)
        ensureUi();
}

void DownVdItem::ensureUi()
{
    if (m_pUi)
        return;
    m_pUi = new Ui::DownVdItem;
    m_pUi->setupUi(this);
    connect(m_pUi->waitCaclPshBut, &QPushButton::clicked, this, &DownVdItem::slot_caclClked);
    connect(m_pUi->ingCaclPshBut, &QPushButton::clicked, this, &DownVdItem::slot_caclClked);
    connect(m_pUi->redownPshBut, &QPushButton::clicked, this, &DownVdItem::slot_redownClked);
    m_pUi->sttTmLab->setText(startText());
    m_pUi->durLab->setText(m_strDuration);
    m_pUi->durLab->adjustSize();
    if (!m_pxmCover.isNull())
        m_pUi->coverLab->setPixmap(m_pxmCover);
    else if (m_bDefaultCover)
        m_pUi->coverLab->setPixmap(QPixmap(QString::fromLatin1(kDefaultCover)));
    showPage();
    if (m_bCoverWanted) {
        m_bCoverWanted = false;
        requestCover();
    }
}

QString DownVdItem::startText() const
{
    if (m_strStart.isEmpty())
        m_strStart = QDateTime::fromMSecsSinceEpoch(m_tVdInf.startTime).toString(QStringLiteral("hh:mm:ss"));
    return m_strStart;
}

void DownVdItem::showPage()
{
    if (m_pUi)
        m_pUi->sttStack->setCurrentIndex(m_nPage);
}

DownVdItem::~DownVdItem()
{
    delete m_pUi;
}

void DownVdItem::InitInfo(CAMERA_INFORMATION tCamInf, TCamVidInf tVdInf, int nStat, QString strPxmPath)
{
    m_tCamInf = tCamInf;
    m_tVdInf = tVdInf;

    // The start as local time is made when it is first shown or read: each
    // conversion reads the time zone again, hundreds of them add up.
    m_strStart.clear();
    const int d = int(tVdInf.endTime - tVdInf.startTime) / 1000;
    m_strDuration = QStringLiteral("时长：%1").arg(d) + QLatin1Char('"');
    if (m_pUi) {
        m_pUi->sttTmLab->setText(startText());
        m_pUi->durLab->setText(m_strDuration);
        m_pUi->durLab->adjustSize();
    }

    if (strPxmPath.isEmpty()) {
        if (!tVdInf.pxmCover.isNull())
            setVdBkImg(tVdInf.pxmCover);
        else if (m_pUi)
            requestCover();
        else
            m_bCoverWanted = true; // fetched when the row first shows
    } else {
        QPixmap pixmap;
        // A restored cover lies in the state folder; any other path is not read.
        if (DwnUnsucFile::insideFolder(strPxmPath) && pixmap.load(strPxmPath)) {
            setVdBkImg(pixmap);
            m_strSavedCover = strPxmPath;
        } else {
            m_bDefaultCover = true;
            if (m_pUi)
                m_pUi->coverLab->setPixmap(QPixmap(QString::fromLatin1(kDefaultCover)));
        }
    }
    // The state it starts in: no change to log (a group logs hundreds at once).
    applyStat(nStat);
}

void DownVdItem::requestCover()
{
    if (m_tVdInf.coverPic.isEmpty())
        return;
    // The camera's code goes with the request; it is looked up only now, for
    // the rows that show (a group of hundreds would wait for all of them).
    const std::string key = m_tCamInf.deviceSerial + std::to_string(m_tCamInf.channelNo);
    std::string code;
    if (g_pCamEncryptCodeMap.find(key, &code)) {
        m_strVerifyCode = QString::fromLocal8Bit(code.c_str());
    } else {
        RECALL_LOG(3, "DownVdItem::requestCover", "cannnot find the device code in g_pCamEncryptCodeMap");
        m_strVerifyCode = QString::fromLocal8Bit(DecryptAesText(m_tCamInf.ipcValidateCode, g_pAesKey.get()).c_str());
    }
    QUrl url(m_tVdInf.coverPic + QStringLiteral("&x=%1").arg(128)
                 + QStringLiteral("&decodekey=%1").arg(m_strVerifyCode),
             QUrl::TolerantMode);
    // One shared manager for all rows; this row owns its reply.
    QNetworkReply* reply = CCoverNetwork::instance()->get(url, m_strReqKind, this);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { slot_replyPicFinished(reply); });
}

void DownVdItem::slot_replyPicFinished(QNetworkReply* pReply)
{
    if (!pReply)
        return;
    pReply->deleteLater();
    if (pReply->error() != QNetworkReply::NoError) {
        RECALL_LOG(5, "DownVdItem::slot_replyPicFinished", "slot_replyPicFinished Error:%d", int(pReply->error()));
        return;
    }
    const QVariant target = pReply->attribute(QNetworkRequest::RedirectionTargetAttribute);
    if (target.isValid() && !target.toUrl().isEmpty()) {
        // Followed with the kind kept, so the picture at the target shows.
        if (QNetworkReply* next = CCoverNetwork::instance()->follow(pReply))
            connect(next, &QNetworkReply::finished, this, [this, next] { slot_replyPicFinished(next); });
        return;
    }
    if (pReply->request().attribute(QNetworkRequest::User).toString() != m_strReqKind)
        return;
    QPixmap pixmap;
    if (pixmap.loadFromData(pReply->readAll()))
        setVdBkImg(pixmap);
}

void DownVdItem::setCurStat(int nStat)
{
    RECALL_LOG(3, "DownVdItem::setCurStat", "nState:%d", nStat);
    applyStat(nStat);
}

void DownVdItem::applyStat(int nStat)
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
    showPage();
}

int DownVdItem::getCurStat() const
{
    return m_tVdInf.id < 0 ? -1 : m_nCurStat;
}

TCamVidInf DownVdItem::getVdInf(int nStat)
{
    setCurStat(nStat);
    return m_tVdInf;
}

void DownVdItem::setVdBkImg(QPixmap pixmap)
{
    m_pxmCover = pixmap;
    if (m_pUi)
        m_pUi->coverLab->setPixmap(pixmap);
}

void DownVdItem::setCldSvPath(QString strPath)
{
    m_strCldSvPath = strPath;
}

int DownVdItem::shownPage() const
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

void DownVdItem::slot_caclClked()
{
    const QString name = sender() ? sender()->objectName() : QString();
    emit sigCancelDown(m_tVdInf, name == QLatin1String("ingCaclPshBut") ? 1 : 4);
}

void DownVdItem::slot_redownClked()
{
    emit sigRedown(m_tVdInf);
}

QString DownVdItem::coverFileName(const CAMERA_INFORMATION& tCamInf, qint64 nId)
{
    return CCoverImgFile::safeSerial(tCamInf.deviceSerial) + QLatin1Char('-') + QString::number(tCamInf.channelNo)
        + QLatin1Char('_') + QString::number(nId) + QStringLiteral(".jpg");
}

void DownVdItem::saveDwnUnsuc(QDomElement& vdElem, QString strFolder)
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
        path = strFolder + QLatin1Char('/') + coverFileName(m_tCamInf, v.id);
        // One picture per recording: written the first time only.
        if (m_strSavedCover != path && !QFile::exists(path)) {
            m_pxmCover.save(path);
        }
        m_strSavedCover = path;
    }
    vdElem.setAttribute(QStringLiteral("down_vd_pxmappth"), path);
}
