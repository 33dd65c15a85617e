// AlertDesk: the pressed message on the detail page: its picture, the
// verification-code question for encrypted pictures, the picture reload, the
// big picture, and the Esc notice of the clip's full screen.

#include "alertdesk.h"
#include "ui_alertdesk.h"

#include "alarmmsgwnd.h"
#include "alarmpicdecoder.h"
#include "alarmpicjob.h"
#include "alarmviewsglobals.h"
#include "bigpicwgt.h"
#include "butlblwgt.h"
#include "cussliderwnd.h"
#include "desktopwindows.h"
#include "esctipwnd.h"
#include "listctrl.h"
#include "moduleglobals.h"
#include "passwdinputwnd.h"
#include "windowmessages.h"
#include "winmsg.h"
#include "xlogr.h"

#include <QImage>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace {
// Looks of the picture label while it holds no picture. ShowDetailPicture and decodeSuc take the
// style sheet off again before a pixmap goes in, or the placeholder would stay behind it.
const char kEncryptedPic[] = "border-image:url(:/Skin/main/image_encrypted_314x176.png);";
const char kDefaultPic[] = "border-image:url(:/Skin/main/image_default_cover_314x176.png);";
const char kFailedPic[] = "border-image:url(:/Skin/main/image_loading_failed_314x176.png);";
const char kOverduePic[] = "border-image:url(:/Skin/main/image_overdue_314x176.png);";
// The error after which PictureDecrypted asks for the code again, with the error line shown.
constexpr int kSdkPictureCode = 200006;
// What a picture decryption is for.
constexpr int kPicForDetail = 0;
constexpr int kPicForBigPic = 1;
} // namespace

// The format must be a string literal, as it is pasted onto the prefix. The function name is an
// argument, so the log shows the name the call gives.
#define AD_LOG(level, func, fmt, ...) xlogr_Print((level), kAlertDeskLogModule, "<%d>\t<%s>," fmt, __LINE__, func, ##__VA_ARGS__)

// Needs the ui to be built already. The notice window is a child of the desk and starts hidden;
// ShowEscTip places and shows it.
void AlertDesk::InitPicture()
{
    connect(ui->refshPicPushBut, &QPushButton::clicked, this, &AlertDesk::slot_clkRefMsgPic);
    m_pEscTipWnd = new CEscTipWnd(this);
    m_pEscTipWnd->hide();
    connect(m_pEscTipWnd, &CEscTipWnd::KeyEscPressedSig, this, &AlertDesk::slot_escKeyPressed);
}

// Replaces the desk's own hidden copy of the pressed row, the mirror from which the detail page
// reads the load state, the pixmap and the picture file. The old mirror is deleted first, together
// with the connections made to it, so item must not be the mirror itself. A null item leaves an
// empty mirror.
void AlertDesk::cpSelLstItemToCur(CAlarmMsgWnd* item)
{
    delete m_pSelectedMsgWnd;
    m_pSelectedMsgWnd = new CAlarmMsgWnd(ui->CutForm);
    m_pSelectedMsgWnd->hide();
    if (item) {
        // The record is assigned, not loaded: the mirror takes the row's picture.
        m_pSelectedMsgWnd->m_tCurAlarmInfo = item->m_tCurAlarmInfo;
        m_pSelectedMsgWnd->CopyFrom(item);
    }
}

// Puts a placeholder in the label. Raising the generation makes a full-size decode that
// ShowDetailPicture started earlier drop its result, which would otherwise cover the placeholder
// when it comes in late.
void AlertDesk::SetDetailLook(const char* style)
{
    ++m_nDetailPicGen;
    ui->picLab->clear();
    ui->picLab->setStyleSheet(QString::fromLatin1(style));
}

// The mirror and m_tSelectedMsg must both be set before OnMsgItemClickedSlot, which fills the page
// from them.
void AlertDesk::slot_msgItemPressed(CAlarmMsgWnd* pSelectedItem, int type)
{
    if (!pSelectedItem)
        return;
    cpSelLstItemToCur(pSelectedItem);
    m_tSelectedMsg = pSelectedItem->AlarmInfo();
    // A picture still being decrypted for the message before is not wanted.
    ++m_nPicDecryptGen;
    ui->msgNoteLbl->hide();
    // With type 0 the press counts as reading one message: 5 unread here and 12 over all devices
    // become 4 and 11. The checks keep both counters from going below zero.
    if (type == 0 && m_nNotReadNum != 0) {
        --m_nNotReadNum;
        if (m_nAllDevNotReadNum > 0)
            --m_nAllDevNotReadNum;
        SetUnreadLabel(m_nNotReadNum);
    }
    OnMsgItemClickedSlot();
}

// Fills the detail page from m_tSelectedMsg, then picks the picture's look from the mirror's
// state. The first case that fits wins: still loading, failed, overdue, encrypted and not yet
// decoded, ready. So an encrypted picture that failed to load shows the failure look and no code
// is asked for.
void AlertDesk::OnMsgItemClickedSlot()
{
    ui->recordArea->setUpdatesEnabled(true);
    m_bDetailShown = true;
    ui->rghtStkWgt->setCurrentWidget(ui->detailPage);
    if (m_pNotHasFrameTime && m_pNotHasFrameTime->isActive())
        m_pNotHasFrameTime->stop();
    OnStopRecordPlayFunc();
    ui->butLblWgt->SetLoading(false);
    ui->butLblWgt->ShowButton(true);
    ui->picLab->resize(ui->picNtRtyWgt->size());
    ui->recordNothingLab->hide();
    ui->rePlyBut->hide();
    m_bShowPlyBut = true;
    ui->alarmTypeLab->setText(QString::fromLocal8Bit(m_tSelectedMsg.alarmType.c_str()));
    ui->alarmDevLab->setText(QString::fromLocal8Bit(m_tSelectedMsg.deviceName.c_str()));
    ui->alarmTimeLab->setText(m_tSelectedMsg.strAlarmTime);
    // The generation is not raised here. A decode still under way for the message before is
    // dropped by its id check instead.
    ui->picLab->clear();
    // Any other value leaves the style sheet the label had before.
    if (m_tSelectedMsg.isEncrypt == "1")
        ui->picLab->setStyleSheet(QString::fromLatin1(kEncryptedPic));
    else if (m_tSelectedMsg.isEncrypt == "0")
        ui->picLab->setStyleSheet(QString::fromLatin1(kDefaultPic));
    if (!m_pSelectedMsgWnd)
        return;
    // The page is completed later by slot_msgPicUpdate, once the row reports how its load ended.
    // Until then there is nothing to enlarge.
    if (!m_pSelectedMsgWnd->HasFinishLoadImg()) {
        if (m_tSelectedMsg.isEncrypt == "0") {
            ui->msgNoteLbl->setText(tr("图片加载中，请稍后..."));
            ui->msgNoteLbl->show();
            ui->msgNoteLbl->raise();
        }
        ui->bigPicBut->setEnabled(false);
    } else if (m_pSelectedMsgWnd->bIfImgLoadFail()) {
        SetDetailLook(kFailedPic);
        ui->refshPicPushBut->show();
        ui->refshPicPushBut->raise();
        ui->bigPicBut->setEnabled(false);
        ui->msgNoteLbl->hide();
    } else if (m_pSelectedMsgWnd->bIfImgOverDue()) {
        ui->msgNoteLbl->hide();
        ui->refshPicPushBut->hide();
        SetDetailLook(kOverduePic);
        ui->bigPicBut->setEnabled(false);
    } else if (m_tSelectedMsg.isEncrypt == "1" && !m_pSelectedMsgWnd->IsImageDecode()) {
        DecryptForDetail();
    } else {
        ui->msgNoteLbl->hide();
        ui->refshPicPushBut->hide();
        ui->bigPicBut->setEnabled(true);
        if (m_pSelectedMsgWnd->ImageDecodeSuccess() && !m_pSelectedMsgWnd->GetPixmap().isNull())
            ShowDetailPicture(m_pSelectedMsgWnd->GetPixmap());
    }
}

// The size in device pixels, as the decoder needs it for a sharp picture: a label of 314x176 at a
// ratio of 1.5 gives 471x264.
QSize AlertDesk::DetailPictureSize() const
{
    return ui->picLab->contentsRect().size() * ui->picLab->devicePixelRatioF();
}

// Shows the preview at once and replaces it when the file has been decoded at the label's size.
// The preview stays as it is when there is no file, or when it already has that size in device
// pixels.
void AlertDesk::ShowDetailPicture(const QPixmap& preview)
{
    ui->picLab->setStyleSheet(QString());
    ui->picLab->setPixmap(preview);
    // Raised before the early return, so that an older decode is dropped even when this call
    // starts none.
    const quint64 generation = ++m_nDetailPicGen;
    const QByteArray file = m_pSelectedMsgWnd ? m_pSelectedMsgWnd->PictureFile() : QByteArray();
    if (file.isEmpty() || preview.size() == DetailPictureSize())
        return;
    const quint64 id = m_tSelectedMsg.id;
    // Taken together with the size asked for: the two must match when the result comes, even if
    // the window has moved to a screen with another ratio by then.
    const qreal ratio = ui->picLab->devicePixelRatioF();
    // The row's small picture stands in, blown up, until the picture is
    // decoded at the page's size: the note says it is still coming.
    ui->msgNoteLbl->setText(tr("图片加载中，请稍后..."));
    ui->msgNoteLbl->show();
    ui->msgNoteLbl->raise();
    CAlarmPicDecoder::Decode(file, DetailPictureSize(), this, [this, generation, id, ratio](QImage picture) {
        // Dropped when another message, a placeholder or a newer picture came first.
        if (generation != m_nDetailPicGen || id != m_tSelectedMsg.id)
            return;
        ui->msgNoteLbl->hide();
        if (picture.isNull()) {
            // Not a picture at full size: the failure look, with the retry.
            SetDetailLook(kFailedPic);
            ui->refshPicPushBut->show();
            ui->refshPicPushBut->raise();
            ui->bigPicBut->setEnabled(false);
            return;
        }
        QPixmap pixmap = QPixmap::fromImage(picture);
        // Without the ratio, a picture decoded 471 pixels wide for a ratio of 1.5 would be laid
        // out 471 wide instead of 314.
        pixmap.setDevicePixelRatio(ratio);
        ui->picLab->setPixmap(pixmap);
    });
}

// Looks up the code under the serial followed directly by the channel number: serial "AB1" and
// channel 2 give "AB12". decodeSuc stores under the same key, so the two must change together. An
// empty result makes DecodeImgFun ask for the code.
std::string AlertDesk::TypedCode() const
{
    const auto typed = g_mapTypedCamCode.find(m_tSelectedMsg.deviceSerial + std::to_string(m_tSelectedMsg.channelNo));
    return typed != g_mapTypedCamCode.end() ? typed->second : std::string();
}

// The button stays off until PictureDecrypted finds a picture in the label.
void AlertDesk::DecryptForDetail()
{
    m_pEncrypt = TypedCode();
    ui->bigPicBut->setEnabled(false);
    DecodeImgFun(false, kPicForDetail, false);
}

// Gets a code, then starts the decryption; the outcome goes to PictureDecrypted with use and retry
// passed through unchanged. The caller puts a known code in m_pEncrypt beforehand. With
// isErrMsgVisible that code is thrown away and the question comes again with the error line. A
// hidden desk does not ask: without a code it reports 2 straight away.
void AlertDesk::DecodeImgFun(bool isErrMsgVisible, int use, bool retry)
{
    bool shown = false;
    if (isErrMsgVisible)
        m_pEncrypt.clear();
    if (m_pEncrypt.empty() && isVisible()) {
        // The question runs its own event loop, in which another message can be pressed and lead
        // here again. A window left from that earlier question is deleted first.
        delete m_pPassWdInputWnd;
        m_pPassWdInputWnd = new CPasswdInputWnd(ui->recdFram, this);
        m_pPassWdInputWnd->setObjectName(QStringLiteral("picCodeWnd"));
        m_pPassWdInputWnd->SetHintText(tr("图片已加密，请输入密码查看"));
        m_pPassWdInputWnd->SetErrLabVisible(isErrMsgVisible);
        m_pPassWdInputWnd->SetParentWnd(HostIsWindow() ? int(m_hParentWnd) : 0);
        const QPoint c = ui->recordArea->mapToGlobal(ui->recordArea->rect().center());
        m_pPassWdInputWnd->move(c.x() - m_pPassWdInputWnd->width() / 2, c.y() - m_pPassWdInputWnd->height() / 2);
        // The desk itself can be deleted while exec runs, so no member may be touched after it
        // before this pointer has been checked.
        const QPointer<AlertDesk> self = this;
        // Makes results of earlier tries stale, and is compared after exec to see whether
        // something newer has begun meanwhile.
        const quint64 asked = ++m_nPicDecryptGen;
        const bool ok = m_pPassWdInputWnd->exec() == QDialog::Accepted;
        if (!self)
            return;
        if (ok)
            m_pEncrypt = m_pPassWdInputWnd->GetPasswd().toLocal8Bit().toStdString();
        delete m_pPassWdInputWnd;
        m_pPassWdInputWnd = nullptr;
        // Tells decodeSuc that the code was typed just now, so that it is stored and sent to the
        // platform if it opens the picture.
        shown = true;
        if (asked != m_nPicDecryptGen)
            return; // another message was pressed meanwhile: the answer is no longer wanted
    }
    // 2 stands for no code given: nothing is fetched.
    if (m_pEncrypt.empty()) {
        PictureDecrypted(use, retry, 2);
        return;
    }
    // Fetched and decrypted on the picture pool; the window goes on meanwhile.
    ui->msgNoteLbl->setText(tr("图片加载中，请稍后..."));
    ui->msgNoteLbl->show();
    ui->msgNoteLbl->raise();
    CAlarmPicJob::Input input;
    // nTrust -1 (not known yet) counts as trusted.
    input.accessToken = m_tSelectedMsg.nTrust != 0 ? g_pTrustAccessToken.get() : g_pAccessToken.get();
    input.picUrl = m_tSelectedMsg.picUrl;
    input.deviceSerial = m_tSelectedMsg.deviceSerial;
    input.code = m_pEncrypt;
    input.thumbSize = DetailPictureSize();
    // Raised also when no question was asked, so that this try replaces one still running on the
    // pool. The callback compares the number with the current one.
    const quint64 generation = ++m_nPicDecryptGen;
    const quint64 id = m_tSelectedMsg.id;
    CAlarmPicJob::DecryptOnPool(std::move(input), this,
                                [this, generation, id, use, retry, shown](const AlarmPicOutcome& out) {
                                    // Counted before the check, so dropped results count too.
                                    ++m_nPicResults;
                                    // Dropped when another message was pressed, or a newer try started.
                                    if (generation != m_nPicDecryptGen || id != m_tSelectedMsg.id)
                                        return;
                                    ui->msgNoteLbl->hide();
                                    // decodeSuc sets this to 0 once the data has been decrypted;
                                    // left at -1, the try is reported as failed.
                                    int result = -1;
                                    decodeSuc(out, shown, result);
                                    PictureDecrypted(use, retry, result == 0 ? 0 : 1);
                                });
}

// Decides what follows a try: r is 0 when decrypted, 1 when it failed and 2 when no code was
// given. It and DecodeImgFun call each other for as long as wrong codes are typed; another
// outcome, or a declined question, ends the round.
void AlertDesk::PictureDecrypted(int use, bool retry, int r)
{
    if (use == kPicForDetail) {
        if (r == 0) {
            // Data that decrypted but is no picture also arrives with r 0. The label's pixmap is
            // null then, and the button stays off.
            ui->bigPicBut->setEnabled(!ui->picLab->pixmap(Qt::ReturnByValue).isNull());
        } else if (r == 1) {
            const int code = m_nLastDecryptErr;
            AD_LOG(3, "AlertDesk::OnMsgItemClickedSlot", "decryption failed: %d", code);
            if (code == kSdkPictureCode) {
                // Asked again, with the error shown, until a code opens it or none is given.
                DecodeImgFun(true, use, true);
                return;
            }
            // On a first try the encrypted look comes back; on a retry the label keeps what it
            // shows. The note is set in both cases.
            if (code == kSdkPictureExpired && !retry) {
                ui->refshPicPushBut->hide();
                SetDetailLook(kEncryptedPic);
            }
            ui->msgNoteLbl->setText(tr("解密失败"));
            ui->msgNoteLbl->show();
            ui->msgNoteLbl->raise();
        } else if (retry) {
            ui->msgNoteLbl->setText(tr("解密失败"));
            ui->msgNoteLbl->show();
            ui->msgNoteLbl->raise();
        } else {
            // Declining the first question is no failure: the encrypted look returns without a
            // note.
            SetDetailLook(kEncryptedPic);
            ui->picLab->setText(QString());
        }
        return;
    }
    // The big picture: it opens on the first answer only.
    if (r == 1 && m_nLastDecryptErr == kSdkPictureCode) {
        DecodeImgFun(true, use, true);
        return;
    }
    // A picture opened by a later code has already been put on the detail page by decodeSuc, and
    // the big picture can be opened from there with its button.
    if (retry || !m_pBigPicWgt)
        return;
    if (r == 0) {
        // decodeSuc has just put the picture in the label, so the preview is taken from there.
        const QPixmap pixmap = ui->picLab->pixmap(Qt::ReturnByValue);
        if (!pixmap.isNull()) {
            SetBigPicture(pixmap);
            OpenBigPic();
        }
    } else if (r == 1 && m_nLastDecryptErr == kSdkPictureExpired) {
        m_pBigPicWgt->ShowStyledPic(QString::fromLatin1(kEncryptedPic));
        OpenBigPic();
    }
}

// Applies the outcome of a decryption to the page, the mirror, the stored codes and the list's
// rows. nIfDecSuc becomes 0 as soon as the data was decrypted, even if it is no picture. On a
// failure only the error is recorded, and PictureDecrypted chooses the look from it.
void AlertDesk::decodeSuc(const AlarmPicOutcome& out, bool bHasInputWnd, int& nIfDecSuc)
{
    m_nLastDecryptErr = out.asked ? out.errorCode : 0;
    if (out.result != 0 || !out.decoded)
        return;
    // Decoded at the detail picture's size.
    const bool isImage = !out.thumbnail.isNull();
    QPixmap pixmap = isImage ? QPixmap::fromImage(out.thumbnail) : QPixmap();
    pixmap.setDevicePixelRatio(ui->picLab->devicePixelRatioF());
    // A full-size decode still running from ShowDetailPicture must not replace the picture set
    // here.
    ++m_nDetailPicGen;
    if (isImage) {
        ui->refshPicPushBut->hide();
        ui->bigPicBut->setEnabled(true);
        ui->picLab->setStyleSheet(QString());
    } else {
        ui->refshPicPushBut->show();
        ui->refshPicPushBut->raise();
        SetDetailLook(kFailedPic);
        ui->bigPicBut->setEnabled(false);
        ui->msgNoteLbl->hide();
    }
    ui->picLab->setPixmap(pixmap);
    nIfDecSuc = 0;
    if (!isImage)
        return; // the code is neither kept nor spread: it opened no picture
    if (m_pSelectedMsgWnd) {
        // The mirror gets the pixmap and the file: the big picture decodes the file at its own
        // size, and a later click on the retry button finds the pixmap.
        m_pSelectedMsgWnd->SetThumbnail(pixmap);
        m_pSelectedMsgWnd->SetPictureFile(out.file);
    }
    const std::string& code = out.code;
    const std::string key = m_tSelectedMsg.deviceSerial + std::to_string(m_tSelectedMsg.channelNo);
    // A code that came from the map is not sent to the platform again; one typed just now is.
    if (bHasInputWnd) {
        // A code that opened the picture replaces a stale one.
        g_mapTypedCamCode[key] = code;
        HttpUpdateCamCode(m_tSelectedMsg.deviceSerial, m_tSelectedMsg.channelNo, code);
    }
    // The code is tried on the listed rows of the same device and channel as well, so with three
    // such messages one answer serves all three.
    m_tSelectedMsg.verifyCode = code;
    if (m_pListCtrl)
        for (CAlarmMsgWnd* row : m_pListCtrl->GetItemWnds())
            if (row->m_tCurAlarmInfo.deviceSerial == m_tSelectedMsg.deviceSerial
                && row->m_tCurAlarmInfo.channelNo == m_tSelectedMsg.channelNo)
                row->DecodeImgWithCode(code);
}

// Shows the mirror's picture if it has one, otherwise loads it again. The new load ends in
// slot_refRecInfo; the unique connection keeps that to one call even after several clicks.
void AlertDesk::slot_clkRefMsgPic()
{
    if (!m_pSelectedMsgWnd)
        return;
    ui->msgNoteLbl->hide();
    ui->refshPicPushBut->hide();
    const QPixmap pixmap = m_pSelectedMsgWnd->GetPixmap();
    if (!pixmap.isNull()) {
        ShowDetailPicture(pixmap);
        ui->bigPicBut->setEnabled(true);
        return;
    }
    connect(m_pSelectedMsgWnd, &CAlarmMsgWnd::sigRefeshUpdateMainMaxInfo, this, &AlertDesk::slot_refRecInfo,
            Qt::UniqueConnection);
    // Tells slot_msgPicUpdate to take the picture from the mirror, which this load fills, and not
    // from the list's current row.
    m_bRefreshPic = true;
    m_pSelectedMsgWnd->LoadThumbnail();
}

// Ends the reload started by slot_clkRefMsgPic. It disconnects itself, as the next click connects
// anew. A loaded picture also goes back to the list's current row, so that row and page show the
// same; after a failure the retry button returns.
void AlertDesk::slot_refRecInfo()
{
    if (!m_pSelectedMsgWnd)
        return;
    disconnect(m_pSelectedMsgWnd, &CAlarmMsgWnd::sigRefeshUpdateMainMaxInfo, this, &AlertDesk::slot_refRecInfo);
    if (!m_pSelectedMsgWnd->ImageDecodeSuccess()) {
        ui->refshPicPushBut->show();
        return;
    }
    const QPixmap pixmap = m_pSelectedMsgWnd->GetPixmap();
    if (pixmap.isNull())
        return;
    ShowDetailPicture(pixmap);
    ui->bigPicBut->setEnabled(true);
    if (m_pListCtrl) {
        m_pListCtrl->SetCurItemPixmap(pixmap);
        m_pListCtrl->CopyToCurItem(m_pSelectedMsgWnd);
    }
}

// The rows made in BuildCardsStep report here when a picture load ends, and reports for other
// messages than the pressed one are ignored. bSuc is 0 for loaded, 1 for failed and 2 for overdue;
// other values change nothing.
void AlertDesk::slot_msgPicUpdate(qulonglong id, int bSuc)
{
    if (id != m_tSelectedMsg.id)
        return;
    if (bSuc == 1) {
        SetDetailLook(kFailedPic);
        ui->refshPicPushBut->show();
        ui->refshPicPushBut->raise();
        ui->bigPicBut->setEnabled(false);
        ui->msgNoteLbl->hide();
    } else if (bSuc == 2) {
        ui->refshPicPushBut->hide();
        SetDetailLook(kOverduePic);
        ui->bigPicBut->setEnabled(false);
    } else if (bSuc == 0) {
        ui->refshPicPushBut->hide();
        ui->msgNoteLbl->hide();
        ui->bigPicBut->setEnabled(true);
        if (!m_pListCtrl)
            return;
        if (m_bRefreshPic && m_pSelectedMsgWnd) {
            m_bRefreshPic = false;
            // Set before ShowDetailPicture, which remembers the message's id and drops its result
            // if the id differs later.
            m_tSelectedMsg = m_pSelectedMsgWnd->AlarmInfo();
            const QPixmap pixmap = m_pSelectedMsgWnd->GetPixmap();
            if (!pixmap.isNull()) {
                ShowDetailPicture(pixmap);
                if (CAlarmMsgWnd* cur = m_pListCtrl->GetCurItem())
                    cur->CopyFrom(m_pSelectedMsgWnd);
            }
            return;
        }
        const QPixmap pixmap = m_pListCtrl->GetCurItemPixmap();
        // The mirror was copied when the row was pressed, perhaps before its picture was in, so it
        // is made again from the row as it is now.
        if (CAlarmMsgWnd* cur = m_pListCtrl->GetCurItem())
            cpSelLstItemToCur(cur);
        if (m_pSelectedMsgWnd) {
            m_tSelectedMsg = m_pSelectedMsgWnd->AlarmInfo();
            if (!pixmap.isNull())
                ShowDetailPicture(pixmap);
        }
    }
}

// Opens the big picture in one of three ways. An unencrypted picture is taken from the label. An
// encrypted one not yet decoded goes through DecodeImgFun, and PictureDecrypted opens it later.
// One already decoded is again taken from the label.
void AlertDesk::slot_showBigPicBut()
{
    if (!m_pBigPicWgt)
        return;
    m_pEncrypt.clear();
    m_bRecordPlayHasInputWnd = false;
    const quintptr host = HostIsWindow() ? m_hParentWnd : 0;
    if (m_tSelectedMsg.isEncrypt == "0") {
        SetBigPicture(ui->picLab->pixmap(Qt::ReturnByValue));
        setBigPicPosAndShow();
        m_pBigPicWgt->SetHostWnd(host);
        return;
    }
    if (m_tSelectedMsg.isEncrypt != "1")
        return;
    if (m_pSelectedMsgWnd && !m_pSelectedMsgWnd->IsImageDecode()) {
        m_pEncrypt = TypedCode();
        DecodeImgFun(false, kPicForBigPic, false);
        return;
    }
    const QPixmap pixmap = ui->picLab->pixmap(Qt::ReturnByValue);
    if (pixmap.isNull())
        return;
    SetBigPicture(pixmap);
    OpenBigPic();
    m_pBigPicWgt->setFocus();
}

// m_pBigPicWgt must exist; the callers check it.
void AlertDesk::SetBigPicture(const QPixmap& preview)
{
    // The big picture decodes the picture's file at its own size.
    m_pBigPicWgt->SetPicture(preview, m_pSelectedMsgWnd ? m_pSelectedMsgWnd->PictureFile() : QByteArray());
}

// Used for encrypted pictures: besides showing the window it tells the host that a modal window is
// up.
void AlertDesk::OpenBigPic()
{
    setBigPicPosAndShow();
    if (m_hParentWnd)
        SendMessage(HWND(m_hParentWnd), WM_MODAL_DLG_STATE, 10, 0);
    m_pBigPicWgt->SetHostWnd(HostIsWindow() ? m_hParentWnd : 0);
}

void AlertDesk::setBigPicPosAndShow()
{
    // QWidget::find knows the windows of this process only. For a host elsewhere it gives null,
    // and the window is shown with the geometry it already has.
    if (QWidget* host = QWidget::find(WId(m_hParentWnd))) {
        DesktopWindows::setGeometry(m_pBigPicWgt, QRect(host->mapToGlobal(QPoint(0, 0)), host->size()));
        // Where nothing composites the veil, what it darkens is the host's
        // page as drawn by its widgets, not a copy of the screen taken while
        // the host may still be on its way to its place.
        DesktopWindows::setVeilSource(m_pBigPicWgt, host);
    }
    m_pBigPicWgt->show();
}

// Takes the same way out as the full-screen button. No click has changed the button here, so it is
// unchecked by hand first.
void AlertDesk::slot_escKeyPressed()
{
    if (m_pTransSlider)
        m_pTransSlider->SetFullScrBtnChecked(false);
    OnMaxOrNotBtnClicked();
}

void AlertDesk::ShowEscTip(bool show)
{
    if (!m_pEscTipWnd)
        return;
    if (!show) {
        if (m_pEscTipWnd->isVisible())
            m_pEscTipWnd->hide();
        return;
    }
    // Centred anew at each show, since the desk may have moved: around a centre of 960,540 a
    // notice of 300x60 goes to 810,510.
    const QPoint c = ui->recordArea->mapToGlobal(ui->recordArea->rect().center());
    m_pEscTipWnd->move(c.x() - m_pEscTipWnd->width() / 2, c.y() - m_pEscTipWnd->height() / 2);
    m_pEscTipWnd->show();
}

// The file's own macro: a unity build compiles the next source in the same unit.
#undef AD_LOG
