/*
 * Keeps the data behind one fragment row: its state, its texts and its cover picture. init decides
 * where the cover comes from: a pixmap already at hand, a saved file, the network or the default
 * picture. For a file or network cover, takeCoverWanted gives the go-ahead once, coverUrl builds
 * the address and fetchCover loads it and hands the pixmap to a callback. snapshot turns the
 * record into plain data for the file of unfinished downloads and remembers which cover file it
 * has already handed a picture over for.
 */
#include "downvdrec.h"

#include "camencryptcodemap.h"
#include "ccovernetwork.h"
#include "coverimgfile.h"
#include "dwnunsucfile.h"
#include "dwnunsucsnapshot.h"
#include "recallglobals.h"
#include "recalllog.h"
#include "sizedpicturedecoder.h"

#include "aestext.h"

#include <QDateTime>
#include <QDomElement>
#include <QGuiApplication>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QUrl>

namespace {

const char kDefaultCover[] = ":/Skin/main/home_img_logo_default.png";
// The cover label of a row.
const QSize kCoverSize(106, 60);

QString reqKind()
{
    return QStringLiteral("GetPicContent");
}

} // namespace

void DownVdRec::init(const TCamVidInf& tVdInf, int nStat, const QString& strPxmPath)
{
    m_tVdInf = tVdInf;
    m_strStart.clear();
    // Times are in milliseconds and the division drops the remainder: a fragment of 90500 ms shows
    // 90.
    const int d = int(tVdInf.endTime - tVdInf.startTime) / 1000;
    m_strDuration = QStringLiteral("时长：%1").arg(d) + QLatin1Char('"');
    m_bCoverWanted = false;
    m_bDefaultCover = false;
    m_bStartsAgain = false;
    m_strCoverFile.clear();
    if (strPxmPath.isEmpty()) {
        if (!tVdInf.pxmCover.isNull())
            m_pxmCover = tVdInf.pxmCover;
        else
            m_bCoverWanted = true;
    } else if (DwnUnsucFile::insideFolder(strPxmPath)) {
        // A restored cover lies in the state folder; it is read off the GUI
        // thread when its row first shows, like a cover from the network.
        m_strCoverFile = strPxmPath;
        // Marks this file as already holding the cover, so a snapshot that arrives at the same
        // path does not carry the picture again.
        m_strSavedCover = strPxmPath;
        m_bCoverWanted = true;
    } else {
        // Any other path is not read.
        m_bDefaultCover = true;
    }
    setCurStat(nStat);
}

void DownVdRec::setCurStat(int nStat)
{
    m_nCurStat = nStat;
    // Other states keep the page as it was: a record going from 1 to 3 still shows IngPage, and
    // shownPage still answers 1 while getCurStat answers 3.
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
    // A negative id overrides whatever state was set.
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
    // Formatted in local time on first use and then kept; init empties it so that a reused record
    // does not show the old time.
    if (m_strStart.isEmpty())
        m_strStart = QDateTime::fromMSecsSinceEpoch(m_tVdInf.startTime).toString(QStringLiteral("hh:mm:ss"));
    return m_strStart;
}

bool DownVdRec::takeCoverWanted()
{
    // The wish is cleared even when there is nothing to load, so a row that shows again does not
    // ask twice.
    const bool wanted = m_bCoverWanted;
    m_bCoverWanted = false;
    return wanted && (!m_tVdInf.coverPic.isEmpty() || !m_strCoverFile.isEmpty());
}

QUrl DownVdRec::coverUrl(const CAMERA_INFORMATION& tCamInf) const
{
    if (!m_strCoverFile.isEmpty())
        return QUrl::fromLocalFile(m_strCoverFile);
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
    // The parameters are joined with "&", so coverPic must already contain a "?" query.
    return QUrl(m_tVdInf.coverPic + QStringLiteral("&x=%1").arg(128) + QStringLiteral("&decodekey=%1").arg(strCode),
                QUrl::TolerantMode);
}

QSize DownVdRec::coverSize()
{
    // Scaled to device pixels: at a ratio of 1.5 the label's 106 x 60 becomes 159 x 90.
    return kCoverSize * (qGuiApp ? qGuiApp->devicePixelRatio() : 1.0);
}

void DownVdRec::fetchCover(const QUrl& url, QObject* owner, std::function<void(const QPixmap&)> done)
{
    if (url.isLocalFile()) {
        CSizedPictureDecoder::decodeFile(url.toLocalFile(), coverSize(), CSizedPictureDecoder::Stretch, owner,
                                         [done = std::move(done)](const QImage& picture) {
                                             // An unreadable file gives a null picture; done is
                                             // then not called.
                                             if (!picture.isNull())
                                                 done(QPixmap::fromImage(picture));
                                         });
        return;
    }
    // One shared manager for all rows; each request's reply is its own.
    followCover(CCoverNetwork::instance()->get(url, reqKind(), owner), owner, std::move(done));
}

void DownVdRec::followCover(QNetworkReply* pReply, QObject* owner, std::function<void(const QPixmap&)> done)
{
    // With owner as context, Qt drops the connection when owner is destroyed, so done cannot run
    // on a dead row. A non-null return is a further reply to wait for, followed the same way with
    // the same callback.
    QObject::connect(pReply, &QNetworkReply::finished, owner, [pReply, owner, done] {
        QNetworkReply* next =
            takeCoverReply(pReply, reqKind(), "DownVdItem::slot_replyPicFinished", coverSize(), owner, done);
        if (next)
            followCover(next, owner, done);
    });
}

QString DownVdRec::coverFileName(const CAMERA_INFORMATION& tCamInf, qint64 nId)
{
    // Serial AB12, channel 3 and id 57 give AB12-3_57.jpg, if safeSerial leaves the serial as it
    // is. snapshot compares paths built from this name, so it must stay the same for the same
    // fragment.
    return CCoverImgFile::safeSerial(tCamInf.deviceSerial) + QLatin1Char('-') + QString::number(tCamInf.channelNo)
        + QLatin1Char('_') + QString::number(nId) + QStringLiteral(".jpg");
}

QString DownVdRec::defaultCoverPath()
{
    return QString::fromLatin1(kDefaultCover);
}

DwnUnsucSnapshot::Recording DownVdRec::snapshot(const CAMERA_INFORMATION& tCamInf, const QString& strFolder)
{
    DwnUnsucSnapshot::Recording rec;
    rec.vdInf = m_tVdInf;
    // A QPixmap belongs to the GUI thread; the cover travels as a QImage instead.
    rec.vdInf.pxmCover = QPixmap();
    if (!m_pxmCover.isNull()) {
        rec.coverPath = strFolder + QLatin1Char('/') + coverFileName(tCamInf, m_tVdInf.id);
        // The picture goes along until a snapshot took it to its file.
        if (m_strSavedCover != rec.coverPath)
            rec.cover = m_pxmCover.toImage();
        // Set as soon as the picture is handed over, not once it is written: the next snapshot for
        // the same folder has only the path, so the caller must not discard this one.
        m_strSavedCover = rec.coverPath;
    } else if (!m_strCoverFile.isEmpty()) {
        // A restored cover not read yet stays the file it is.
        rec.coverPath = m_strCoverFile;
    }
    return rec;
}

void DownVdRec::saveDwnUnsuc(QDomElement& vdElem, const CAMERA_INFORMATION& tCamInf, const QString& strFolder)
{
    DwnUnsucSnapshot::writeRecording(snapshot(tCamInf, strFolder), vdElem);
}
