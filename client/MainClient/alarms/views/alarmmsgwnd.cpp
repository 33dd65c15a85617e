/*
 * Shows one alarm as a card with its texts, thumbnail and a check box for deletion. SetAlarmInfo
 * fills the card and starts LoadThumbnail, which takes one of two paths: a plain picture is
 * downloaded here and decoded on the picture pool, an encrypted one goes to a CAlarmPicJob that
 * answers through OnPicJobDone. Each load that starts takes a new number from m_nLoadGen, and a
 * result carrying an older number is dropped. The cards share g_DeleteMsgList, the session globals
 * and g_stallMs, so the session has to be set before cards are created.
 */
#include "alarmmsgwnd.h"
#include "ui_alarmmsgwnd.h"

#include "aestext.h"
#include "alarmpicdecoder.h"
#include "alarmviewsglobals.h"
#include "alertdeskglobals.h"
#include "covernetwork.h"
#include "moduleglobals.h"
#include "plaintooltip.h"
#include "xlogr.h"

#include <QCheckBox>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThreadPool>

#include <algorithm>

namespace {
const char kCoverLook[] = "image:url(:/Skin/main/image_default_cover_101x57.png);";
const char kEncryptedLook[] = "image:url(:/Skin/main/image_encrypted_101x57.png);";
const char kFailedLook[] = "image:url(:/Skin/main/image_loading_failed_101x57.png);";
const char kOverdueLook[] = "image:url(:/Skin/main/image_overdue_101x57.png);";
const char kKindGetCamInfo[] = "GetCamInfo";
constexpr int kSdkPictureFailed = 100028;
constexpr int kSdkTokenRefused = 310002;
// One value for all cards, handed to the guard of each request; it stays 0 unless
// SetPictureStallMs is called.
int g_stallMs = 0;
} // namespace

// Adds line and function itself, unlike a plain xlogr_Print call. fmt must be a string literal,
// and ## removes the comma when no further arguments follow.
#define AM_LOG(level, func, fmt, ...) xlogr_Print((level), kAlertDeskLogModule, "<%d>\t<%s>," fmt, __LINE__, func, ##__VA_ARGS__)

CAlarmMsgWnd::CAlarmMsgWnd(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::AlarmWnd)
{
    // No window type: a child of its page (then of the list's row), not a
    // window of its own. Set before the form: changing the flags re-parents
    // the card, which costs less before the form's children are there.
    setWindowFlags(Qt::FramelessWindowHint);
    ui->setupUi(this);
    setObjectName(QStringLiteral("AlarmWnd"));
    resize(296, 100);
    // Placed by its row: no centring as a dialog when first shown (that
    // walks every top-level widget of the application for each card).
    setAttribute(Qt::WA_Moved);
    ui->delSelectedCtrl->hide();
    // The key is read here and not again in SetAlarmInfo, so a card made before UseSession keeps
    // the old key. The access tokens are read for each alarm.
    m_strAesKey = g_pAesKey.get();
    // clicked is emitted for the user's clicks but not by setChecked(), so OnCheckBoxClicked can
    // untick the box without calling itself.
    connect(ui->delSelectedCtrl, &QCheckBox::clicked, this, &CAlarmMsgWnd::OnCheckBoxClicked);
}

CAlarmMsgWnd::~CAlarmMsgWnd()
{
    // Replies are children of the card and go with it; a job drops its result.
    delete ui;
}

void CAlarmMsgWnd::SetPictureStallMs(int ms)
{
    g_stallMs = ms;
}

void CAlarmMsgWnd::UseSession(const std::string& serverUrl, const std::string& token, const std::string& accessToken,
                              const std::string& trustAccessToken, const std::string& aesKey)
{
    g_pServerUrl = serverUrl;
    g_pToken = token;
    g_pAccessToken = accessToken;
    g_pTrustAccessToken = trustAccessToken;
    g_pAesKey = aesKey;
}

QString CAlarmMsgWnd::ThumbnailStyle() const
{
    return ui->picLab->styleSheet();
}

void CAlarmMsgWnd::SetAlarmInfo(ALARM_INFO_STRUCT info)
{
    m_tCurAlarmInfo = std::move(info);
    // Any value other than "0", an empty one included, counts as read.
    m_bRead = m_tCurAlarmInfo.isRead != "0";
    ui->isReadLabel->setVisible(!m_bRead);
    ui->timeLab->setText(m_tCurAlarmInfo.strAlarmTime);
    const QString name = QString::fromLocal8Bit(m_tCurAlarmInfo.deviceName.c_str());
    // The name is cut to the label's width less 2 pixels: a label 100 wide leaves 98. The tooltip
    // keeps the whole name.
    ui->devNameLab->setText(
        ui->devNameLab->fontMetrics().elidedText(name, Qt::ElideRight, ui->devNameLab->width() - 2));
    ui->devNameLab->setToolTip(PlainTextToolTip(name));
    ui->AlarmTypeLab->setText(QString::fromLocal8Bit(m_tCurAlarmInfo.alarmType.c_str()));
    // Only 0 selects the ordinary token; 1 and the still unknown -1 both take the trust token. It
    // has to be chosen before LoadThumbnail, as StartJob copies it into the job.
    m_strAccessToken = m_tCurAlarmInfo.nTrust != 0 ? g_pTrustAccessToken.get() : g_pAccessToken.get();
    LoadThumbnail();
}

void CAlarmMsgWnd::SetRead()
{
    m_bRead = true;
    ui->isReadLabel->hide();
}

void CAlarmMsgWnd::SetCheckBoxVisible(bool visible)
{
    if (visible) {
        ui->delSelectedCtrl->show();
        return;
    }
    // Unticked before hiding, so the alarm also leaves g_DeleteMsgList and cannot stay marked
    // behind a box the user no longer sees.
    SetChecked(false);
    ui->delSelectedCtrl->hide();
}

bool CAlarmMsgWnd::IsCheckBoxVisible() const
{
    // isHidden() tells the box's own state; isVisible() would also be false while the card or its
    // page is not shown.
    return !ui->delSelectedCtrl->isHidden();
}

void CAlarmMsgWnd::SetChecked(bool checked)
{
    ui->delSelectedCtrl->setChecked(checked);
    // setChecked() emits no clicked signal, so the shared list is updated by this direct call.
    OnCheckBoxClicked();
}

// Brings g_DeleteMsgList in line with the box and reports the result: 1 when the list was full and
// the tick was taken back, otherwise 0. An id is added once at most, and ticking one already
// listed succeeds even when the list is full.
void CAlarmMsgWnd::OnCheckBoxClicked()
{
    const quint64 id = m_tCurAlarmInfo.id;
    const auto it = std::find(g_DeleteMsgList.begin(), g_DeleteMsgList.end(), id);
    if (ui->delSelectedCtrl->isChecked()) {
        m_bChecked = true;
        bool refused = false;
        if (it == g_DeleteMsgList.end()) {
            // With kMaxDeleteMsgs entries in the list the next new id is refused; with one entry
            // fewer it is still taken.
            if (int(g_DeleteMsgList.size()) >= kMaxDeleteMsgs) {
                m_bChecked = false;
                ui->delSelectedCtrl->setChecked(false);
                refused = true;
            } else {
                g_DeleteMsgList.push_back(id);
            }
        }
        emit sigMsgToDelete(refused ? 1 : 0);
        return;
    }
    m_bChecked = false;
    if (it != g_DeleteMsgList.end())
        g_DeleteMsgList.erase(it);
    emit sigMsgToDelete(0);
}

// Besides the look of the labels, the selection decides whether EmitIfSelected reports picture
// results. While nTrust is -1, each call asks the server for the camera's trust, on deselecting
// too, until an answer replaces the -1.
void CAlarmMsgWnd::SetWndSelected(bool selected)
{
    ui->AlarmTypeLab->setEnabled(!selected);
    ui->timeLab->setEnabled(!selected);
    ui->devNameLab->setEnabled(!selected);
    m_bWndSelected = selected;
    if (m_tCurAlarmInfo.nTrust == -1) {
        AM_LOG(3, "CAlarmMsgWnd::SetWndSelected", "alarm msg time:%s m_tCurAlarmInfo.nTrust == -1",
               m_tCurAlarmInfo.strAlarmTime.toLocal8Bit().constData());
        GetCamInfo();
    }
}

QPixmap CAlarmMsgWnd::GetPixmap() const
{
    return m_pixmap;
}

void CAlarmMsgWnd::SetThumbnail(QPixmap pixmap)
{
    // From now on DecodeImgWithCode does nothing, since the card has its picture.
    m_bImageDecode = true;
    m_pixmap = std::move(pixmap);
    ui->picLab->clear();
    ui->picLab->setStyleSheet(QString());
    ui->picLab->setPixmap(m_pixmap);
}

void CAlarmMsgWnd::SetImageDecodeOk()
{
    // Clearing the failure also means that the next LoadThumbnail does not count as a reload after
    // a failed one.
    m_bImgLoadFail = false;
    m_bImageDecodeSuccess = true;
}

// Copies the alarm, the flags and the picture, but not a load in progress: the load number and the
// job flag stay the card's own, because replies and jobs report to the card that started them.
void CAlarmMsgWnd::CopyFrom(const CAlarmMsgWnd* src)
{
    if (!src || src == this)
        return;
    m_bRead = src->m_bRead;
    m_bChecked = src->m_bChecked;
    m_bImageDecode = src->m_bImageDecode;
    m_strAesKey = src->m_strAesKey;
    m_strAccessToken = src->m_strAccessToken;
    m_bHasFinishLoadImg = src->m_bHasFinishLoadImg;
    m_bImageDecodeSuccess = src->m_bImageDecodeSuccess;
    m_bImgOverDue = src->m_bImgOverDue;
    m_bImgLoadFail = src->m_bImgLoadFail;
    m_bReloadAfterFail = src->m_bReloadAfterFail;
    m_bWndSelected = src->m_bWndSelected;
    m_tCurAlarmInfo = src->m_tCurAlarmInfo;
    m_file = src->m_file;
    // Without a picture in src the label keeps what it shows.
    if (!src->m_pixmap.isNull()) {
        m_pixmap = src->m_pixmap;
        ui->picLab->clear();
        ui->picLab->setStyleSheet(QString());
        ui->picLab->setPixmap(m_pixmap);
    }
}

// ---- picture ----

void CAlarmMsgWnd::SetLook(const char* style)
{
    // The label shows either a pixmap or a style sheet image. The old pixmap is cleared here, just
    // as ShowPicture clears the style sheet before it sets a pixmap.
    ui->picLab->clear();
    ui->picLab->setStyleSheet(QString::fromLatin1(style));
}

// bSuc is 0 when the picture is shown, 2 when it has expired and 1 for other failures, a missing
// code included.
void CAlarmMsgWnd::EmitIfSelected(int bSuc)
{
    if (m_bWndSelected)
        emit sigMsgPicUpdate(m_tCurAlarmInfo.id, bSuc);
}

// The common end of a load, called after flags and look are set, so that slots see the final
// state. m_bLoading is cleared before the signals for the same reason.
void CAlarmMsgWnd::LoadEnded()
{
    m_bLoading = false;
    if (m_bReloadAfterFail)
        emit sigRefeshUpdateMainMaxInfo();
    emit sigPicLoadEnd();
}

void CAlarmMsgWnd::LoadThumbnail()
{
    if (!m_tCurAlarmInfo.ipcValidateCode.empty()) {
        // For an encrypted picture this result stays in verifyCode only: m_strCode is emptied
        // again below, and the job gets ipcValidateCode and the key itself.
        m_strCode = DecryptAesText(m_tCurAlarmInfo.ipcValidateCode, m_strAesKey);
        m_tCurAlarmInfo.verifyCode = m_strCode;
    }
    // Taken now, because the outcome of this load will overwrite m_bImgLoadFail. LoadEnded uses it
    // to announce a load that follows a failed one.
    m_bReloadAfterFail = m_bImgLoadFail;
    if (m_tCurAlarmInfo.isEncrypt == "0") {
        const quint64 generation = ++m_nLoadGen;
        m_bLoading = true;
        SetLook(kCoverLook);
        SendPictureGet(QUrl(QString::fromLocal8Bit(m_tCurAlarmInfo.picUrl.c_str()), QUrl::TolerantMode), 0,
                       generation);
    } else if (m_tCurAlarmInfo.isEncrypt == "1") {
        SetLook(kEncryptedLook);
        m_strCode.clear();
        // Codes are stored under the serial directly followed by the channel: "AB12" and channel 3
        // give "AB123". Without an entry the job starts with an empty code.
        const auto typed = g_mapDevVerifyCode.find(m_tCurAlarmInfo.deviceSerial
                                                   + std::to_string(m_tCurAlarmInfo.channelNo));
        if (typed != g_mapDevVerifyCode.end())
            m_strCode = typed->second;
        StartJob();
    }
}

void CAlarmMsgWnd::DecodeImgWithCode(std::string code)
{
    // A picture already decoded is not fetched again for a new code.
    if (m_bImageDecode)
        return;
    m_strCode = std::move(code);
    StartJob();
}

void CAlarmMsgWnd::StartJob()
{
    if (m_bJobRunning)
        return; // the running job ends first; the code waits for the next load
    m_bJobRunning = true;
    m_bLoading = true;
    // The job gets copies of all it needs, so it does not have to read the card's members, which
    // the GUI thread may change meanwhile.
    CAlarmPicJob::Input input;
    input.accessToken = m_strAccessToken;
    input.picUrl = m_tCurAlarmInfo.picUrl;
    input.deviceSerial = m_tCurAlarmInfo.deviceSerial;
    input.code = m_strCode;
    input.ipcValidateCode = m_tCurAlarmInfo.ipcValidateCode;
    input.aesKey = m_strAesKey;
    input.thumbSize = ThumbSize();
    CAlarmPicDecoder::Start(new CAlarmPicJob(this, ++m_nLoadGen, std::move(input)));
}

void CAlarmMsgWnd::OnPicJobDone(quint64 generation, const AlarmPicOutcome& outcome)
{
    // Cleared before the number is compared: a job that is out of date has ended too, and leaving
    // the flag set would block each later StartJob.
    m_bJobRunning = false;
    if (generation != m_nLoadGen)
        return; // a later load has started
    const quint64 id = m_tCurAlarmInfo.id;
    // No code was available. The encrypted look set by LoadThumbnail stays, while the failure flag
    // makes the next LoadThumbnail a reload after failure.
    if (outcome.noCode) {
        m_bImgLoadFail = true;
        m_bHasFinishLoadImg = true;
        EmitIfSelected(1);
        LoadEnded();
        return;
    }
    m_strCode = outcome.code;
    if (outcome.result == 0 && outcome.decoded) {
        // The job can report success and still have no thumbnail; the card then counts as failed.
        if (!outcome.thumbnail.isNull()) {
            m_bImageDecodeSuccess = true;
            m_bImageDecode = true;
            ShowPicture(outcome.thumbnail, outcome.file);
            m_bImgLoadFail = false;
            m_bHasFinishLoadImg = true;
            EmitIfSelected(0);
        } else {
            m_bImageDecodeSuccess = false;
            m_bImageDecode = false;
            SetLook(kFailedLook);
            m_bImgLoadFail = true;
            m_bHasFinishLoadImg = true;
            EmitIfSelected(1);
        }
        // The code the job reported back is kept with the alarm, whether or not a thumbnail came
        // of it.
        m_tCurAlarmInfo.verifyCode = m_strCode;
        LoadEnded();
        return;
    }
    AM_LOG(3, "CAlarmMsgWnd::run", "error-------------------------------------error:%d------------devserial:%s",
           outcome.errorCode, m_tCurAlarmInfo.deviceSerial.c_str());
    m_bHasFinishLoadImg = true;
    // The error code counts only when outcome.asked is set; otherwise 0 takes its place and the
    // code in the outcome has no say.
    switch (outcome.asked ? outcome.errorCode : 0) {
    case kSdkPictureFailed:
        m_bImgLoadFail = true;
        SetLook(kFailedLook);
        EmitIfSelected(1);
        break;
    case kSdkPictureExpired:
        m_bImgOverDue = true;
        SetLook(kOverdueLook);
        EmitIfSelected(2);
        break;
    // Leaves early: the look and the decode flags stay as they were and the selected view gets no
    // result. The signal is sent only for cameras using the ordinary token, but the load is ended
    // in either case.
    case kSdkTokenRefused:
        if (m_tCurAlarmInfo.nTrust == 0)
            emit sigAcesLosEff();
        LoadEnded();
        return;
    // Other errors keep the encrypted look and do not set m_bImgLoadFail.
    default:
        EmitIfSelected(1);
        break;
    }
    m_bImageDecode = false;
    m_bImageDecodeSuccess = false;
    AM_LOG(3, "CAlarmMsgWnd::run", "finished id %llu", qulonglong(id));
    LoadEnded();
}

// The size in device pixels: a label of 100 x 56 at a ratio of 1.5 asks for 150 x 84. ShowPicture
// sets the same ratio on the pixmap, which brings it back to 100 x 56 on screen.
QSize CAlarmMsgWnd::ThumbSize() const
{
    return ui->picLab->contentsRect().size() * ui->picLab->devicePixelRatioF();
}

void CAlarmMsgWnd::ShowPicture(const QImage& thumbnail, const QByteArray& file)
{
    // The label paints a picture of its own size as it is: nothing is scaled
    // on the GUI thread, and the row holds no more than it shows.
    m_pixmap = QPixmap::fromImage(thumbnail);
    m_pixmap.setDevicePixelRatio(ui->picLab->devicePixelRatioF());
    m_file = file;
    ui->picLab->clear();
    ui->picLab->setStyleSheet(QString());
    ui->picLab->setPixmap(m_pixmap);
}

// Ends a plain load without a picture. An expired picture sets m_bImgOverDue but not
// m_bImgLoadFail, so by itself it does not turn the next load into a reload after failure.
void CAlarmMsgWnd::PlainFailed(bool overdue)
{
    m_bImageDecodeSuccess = false;
    if (overdue) {
        m_bImgOverDue = true;
        SetLook(kOverdueLook);
    } else {
        m_bImgLoadFail = true;
        SetLook(kFailedLook);
    }
    m_bHasFinishLoadImg = true;
    EmitIfSelected(overdue ? 2 : 1);
    LoadEnded();
}

// Sends one request of a plain load. Redirections come back here with the count raised by one and
// the same generation, so each new address passes the check below and the whole chain remains one
// load.
void CAlarmMsgWnd::SendPictureGet(const QUrl& url, int redirects, quint64 generation)
{
    // http(s) only, plain http to 127.0.0.1 only.
    if (!url.isValid() || !CCoverNetwork::isAllowed(url)) {
        AM_LOG(5, "CAlarmMsgWnd::LoadThumbnail", "picture address refused (https, or http to 127.0.0.1 only)");
        // Reported after the caller has finished, as a reply would be.
        QMetaObject::invokeMethod(
            this,
            [this, generation] {
                // Checked again, since another load may have started before the queued call runs.
                if (generation == m_nLoadGen)
                    PlainFailed(false);
            },
            Qt::QueuedConnection);
        return;
    }
    QNetworkRequest request(url);
    request.setSslConfiguration(CCoverNetwork::sslConfiguration());
    // The kind of request and the number of redirections travel with the request, and
    // ReplyPicFinished reads them back.
    request.setAttribute(QNetworkRequest::User, QStringLiteral("GetPicture"));
    request.setAttribute(QNetworkRequest::Attribute(QNetworkRequest::User + 1), redirects);
    QNetworkReply* reply = CCoverNetwork::manager()->get(request);
    reply->setParent(this); // a card that goes aborts its download
    CCoverNetwork::guard(reply, g_stallMs);
    connect(reply, &QNetworkReply::finished, this, [this, reply, generation] { ReplyPicFinished(reply, generation); });
}

// Handles picture replies and camera info replies alike. The kind is tested first, as a camera
// info reply belongs to no load and its generation of 0 means nothing.
void CAlarmMsgWnd::ReplyPicFinished(QNetworkReply* reply, quint64 generation)
{
    // Deleted later, because this runs inside the reply's own signal.
    reply->deleteLater();
    const QString kind = reply->request().attribute(QNetworkRequest::User).toString();
    if (kind == QLatin1String(kKindGetCamInfo)) {
        if (reply->error() != QNetworkReply::NoError) {
            AM_LOG(5, "CAlarmMsgWnd::ReplyPicFinished", "GetCamInfo Error");
            return;
        }
        // An answer longer than the limit is cut off here; the incomplete JSON then fails to parse
        // and is ignored.
        ParseCamInfo(reply->read(CCoverNetwork::kMaxBytes));
        return;
    }
    if (generation != m_nLoadGen)
        return; // a later load has started
    if (reply->error() != QNetworkReply::NoError) {
        AM_LOG(5, "CAlarmMsgWnd::ReplyPicFinished", "ReplyPicFinished Error:%d", int(reply->error()));
        // Only "not found" is taken as an expired picture; other errors show the failed look.
        PlainFailed(reply->error() == QNetworkReply::ContentNotFoundError);
        return;
    }
    const QVariant target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
    if (target.isValid() && !target.toUrl().isEmpty()) {
        const int redirects = reply->request().attribute(QNetworkRequest::Attribute(QNetworkRequest::User + 1)).toInt();
        // The target may be relative, and the checks need a full address. The first request
        // carries 0, so exactly kMaxRedirects redirections are followed and the next one is
        // refused.
        const QUrl to = reply->url().resolved(target.toUrl());
        if (redirects >= CCoverNetwork::kMaxRedirects || !CCoverNetwork::redirectAllowed(reply->url(), to)) {
            AM_LOG(5, "CAlarmMsgWnd::ReplyPicFinished", "redirection refused after %d", redirects);
            PlainFailed(false);
            return;
        }
        SendPictureGet(to, redirects + 1, generation);
        return;
    }
    // One byte more than allowed is requested to tell a file of exactly kMaxBytes, which is
    // accepted, from a longer one.
    QByteArray body = reply->read(CCoverNetwork::kMaxBytes + 1);
    if (body.size() > CCoverNetwork::kMaxBytes || body.isEmpty()) {
        PlainFailed(false);
        return;
    }
    // Decoded on the picture pool, off the GUI thread.
    CAlarmPicDecoder::Decode(body, ThumbSize(), this, [this, generation, body](QImage thumbnail) {
        // The card may have begun another load during decoding; the picture would then belong to
        // the wrong alarm.
        if (generation == m_nLoadGen)
            PlainDecoded(thumbnail, body);
    });
}

void CAlarmMsgWnd::PlainDecoded(const QImage& thumbnail, const QByteArray& file)
{
    // A null image means that the downloaded bytes could not be decoded.
    if (thumbnail.isNull()) {
        PlainFailed(false);
        return;
    }
    m_bImageDecodeSuccess = true;
    ShowPicture(thumbnail, file);
    m_bImgLoadFail = false;
    m_bHasFinishLoadImg = true;
    EmitIfSelected(0);
    LoadEnded();
}

// ---- camera trust ----

void CAlarmMsgWnd::GetCamInfo()
{
    const QUrl url(QString::fromLocal8Bit(g_pServerUrl.get().c_str()) + QStringLiteral("/api/resource/v2/camera/info"),
                   QUrl::TolerantMode);
    // Giving up here leaves nTrust at -1, so the next SetWndSelected tries again.
    if (!CCoverNetwork::isAllowed(url)) {
        AM_LOG(5, "CAlarmMsgWnd::GetCamInfo", "platform address refused (https, or http to 127.0.0.1 only)");
        return;
    }
    QNetworkRequest request(url);
    request.setRawHeader("userType", "enterprise");
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Authorization", QByteArray("Bearer ") + QByteArray::fromStdString(g_pToken.get()));
    request.setSslConfiguration(CCoverNetwork::sslConfiguration());
    request.setAttribute(QNetworkRequest::User, QString::fromLatin1(kKindGetCamInfo));
    const QJsonObject body{{QStringLiteral("clientType"), 4},
                           {QStringLiteral("deviceSerial"), QString::fromLocal8Bit(m_tCurAlarmInfo.deviceSerial.c_str())},
                           {QStringLiteral("channelNo"), m_tCurAlarmInfo.channelNo}};
    QNetworkReply* reply = CCoverNetwork::manager()->post(request, QJsonDocument(body).toJson(QJsonDocument::Indented));
    // As with pictures, the request ends with the card, so no answer reaches a deleted one.
    reply->setParent(this);
    CCoverNetwork::guard(reply, g_stallMs);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { ReplyPicFinished(reply, 0); });
}

void CAlarmMsgWnd::ParseCamInfo(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return;
    const QJsonObject root = doc.object();
    const QJsonValue code = root.value(QLatin1String("code"));
    // The code must be the string "200"; the number 200 is treated as an error.
    if (!code.isString() || code.toString() != QLatin1String("200")) {
        AM_LOG(5, "CAlarmMsgWnd::ParseCamInfo", "ParseCamInfo Err:%s", data.left(512).constData());
        return;
    }
    const QJsonObject camera = root.value(QLatin1String("data")).toObject();
    const QString serial = QString::fromLocal8Bit(m_tCurAlarmInfo.deviceSerial.c_str());
    const QJsonValue channel = camera.value(QLatin1String("channelNo"));
    const QJsonValue trust = camera.value(QLatin1String("isTrust"));
    // Values of the wrong type are no answer.
    if ((!channel.isUndefined() && !channel.isDouble()) || (!trust.isUndefined() && !trust.isDouble()))
        return;
    // The card may show another alarm by the time the answer comes, so serial and channel must
    // match the current one. A missing channelNo is compared as 0.
    if (camera.value(QLatin1String("deviceSerial")).toString() != serial
        || channel.toInt(0) != m_tCurAlarmInfo.channelNo)
        return;
    // A missing isTrust counts as 0. Like any answer other than -1, it stops SetWndSelected from
    // asking again.
    m_tCurAlarmInfo.nTrust = trust.toInt(0);
    emit sigCamInfoUpdate(serial, m_tCurAlarmInfo.channelNo, m_tCurAlarmInfo.nTrust);
}

// The file's own macro: a unity build compiles the next source in the same unit.
#undef AM_LOG
