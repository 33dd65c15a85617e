/*
 * Shows one device as a card with its name, model, picture and the buttons for network and
 * advanced settings. SetDevItemInfo fills the card, and UpdateDevFunc changes its look when the
 * device's status changes. HTTP replies end in ReplyPicFinished, which tells them apart by a
 * request attribute. The buttons log in to the device over the LAN; the advanced one takes a cloud
 * road when the card holds no LAN record. Dialogs and waits let events in, so the card may be
 * destroyed in the middle of a handler, and QPointer and shared_ptr copies guard what is used
 * afterwards.
 */
#include "devitemwnd.h"

#include "aestext.h"
#include "boardmark.h"
#include "devicediscovermgr.h"
#include "landevicesglobals.h"
#include "lanworker.h"
#include "localdevmanager.h"
#include "netconfigwnd.h"
#include "passwdinputwnd.h"
#include "plaintooltip.h"
#include "remconfodso.h"
#include "sizedpicturedecoder.h"
#include "transportpolicy.h"
#include "ui_devitemwidget.h"
#include "windowmessages.h"
#include "winmsg.h"
#include "writablepaths.h"
#include "xlogr.h"
#include "zqnetsdk.h"
#include "zqnetsdkdso.h"

#include <QCryptographicHash>
#include <QFontMetrics>
#include <QGraphicsDropShadowEffect>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPixmap>
#include <QPointer>
#include <QSettings>
#include <QTimer>
#include <QUrl>

#include <cstring>
#include <memory>

namespace {

// fmt must be a string literal, because it is joined to the prefix at compile time. The line
// logged is that of the CARD_LOG call, and ## drops the comma when no arguments follow.
#define CARD_LOG(level, func, fmt, ...) \
    xlogr_Print(level, kLanLogModule, "<%d>\t<%s>," fmt, __LINE__, func, ##__VA_ARGS__)

// Custom attributes travel with a request and can be read back from reply->request(). That lets
// one finished handler serve both kinds of request and count the redirects without a table of its
// own.
const QNetworkRequest::Attribute kKindAttr = QNetworkRequest::User;
const QNetworkRequest::Attribute kRedirectsAttr = QNetworkRequest::Attribute(QNetworkRequest::User + 1);
const QString kPicKind = QStringLiteral("GetDevPicContent");
const QString kCapKind = QStringLiteral("GetDevCapacity");
const char kDefaultPicture[] = ":/Skin/Main/default_img_product.png";
// A chain of redirects longer than this is not followed.
constexpr int kMaxRedirects = 3;
// The item of supportExtShort that tells remote setting through the cloud.
constexpr int kRemoteSettingItem = 29;
// The cloud access server's port of the cloud user record.
constexpr uint16_t kCloudAccessPort = 6500;

int g_nTimeoutMs = 15000;
int g_nIntervalMs = 3000;
int g_nX7RIntervalMs = 6000;

// Returning by value relies on C++17's guaranteed copy elision, since a QSettings can't be copied
// or moved.
QSettings platformSettings()
{
    return QSettings(CWritablePaths::platformSettings(), QSettings::IniFormat);
}

// The TLS settings of the cards' requests: peer verified against the system's
// CAs and the extra CA file of the settings (read again when it changes).
QSslConfiguration cardSslConfiguration()
{
    // The policy is kept between calls, and setExtraCaFile runs again only when the path in the
    // settings differs from the last one. The loaded flag makes the first call run it even when
    // that path is empty.
    static CTransportPolicy policy;
    static QString loadedFile;
    static bool loaded = false;
    const QString caFile = platformSettings().value(QStringLiteral("CloudClient/ExtraCaFile")).toString();
    if (!loaded || caFile != loadedFile) {
        loaded = true;
        loadedFile = caFile;
        if (!policy.setExtraCaFile(caFile) && !caFile.isEmpty())
            CARD_LOG(5, "CDevItemWnd::cardSslConfiguration", "no certificate in the CA file %s",
                     caFile.toLocal8Bit().constData());
    }
    return policy.sslConfiguration();
}

QByteArray formValue(const QString& text)
{
    return QUrl::toPercentEncoding(text);
}

// Cuts the text to size - 1 bytes and closes it with a zero: a 20-byte text in a 16-byte field
// keeps 15 bytes. size must not be 0, or size - 1 would wrap round to a huge number.
void copyText(char* field, size_t size, const QByteArray& text)
{
    const size_t n = std::min(size - 1, size_t(text.size()));
    std::memcpy(field, text.constData(), n);
    field[n] = '\0';
}

// Declared ahead because LoginNetSDK uses them before their definitions, which stand in a second
// block of the same unnamed namespace.
int loginAsAdmin(const QString& address, int port, const QString& password, int& userId, char* out344);
int loginAsLocalUser(const QString& address, int port, const QString& password, int& userId, char* out344);

} // namespace

// The values are shared by the cards, existing ones included: the advanced button's handler sets
// the timer's interval anew and reads the click intervals at the time of the click.
void CDevItemWnd::SetTimings(int timeoutMs, int intervalMs, int x7rIntervalMs)
{
    g_nTimeoutMs = timeoutMs;
    g_nIntervalMs = intervalMs;
    g_nX7RIntervalMs = x7rIntervalMs;
}

CDevItemWnd::CDevItemWnd(CLocalDevManager*)
    : QWidget(nullptr)
    , ui(new Ui::DevItemWidget)
    , m_pLoading(std::make_shared<bool>(false))
{
    ui->setupUi(this);
    // Keeps the form's own text, because SetMacConflictLook overwrites the label and
    // SetDevItemInfo has to put this text back.
    m_strNotHereText = ui->nSetupLabel->text();
    // The zeroed record matters: an empty szShortSerial is how OnAdvanceConfigBtnClicked knows
    // that the card has no LAN record and takes the cloud road.
    std::memset(&m_pDevInfo, 0, sizeof(m_pDevInfo));
    m_strPasswd.clear();
    m_pNetMgr = new QNetworkAccessManager(this);
    // Redirects are followed by hand, each target checked like the first address.
    m_pNetMgr->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    connect(m_pNetMgr, &QNetworkAccessManager::finished, this, &CDevItemWnd::ReplyPicFinished);

    // Not a single-shot timer: it would fire again after each interval, so slot_overtimerOut stops
    // it the first time.
    m_pOverTimer = new QTimer(this);
    m_pOverTimer->setInterval(g_nTimeoutMs);
    connect(ui->advanceConfigBtn, &QPushButton::clicked, this, &CDevItemWnd::OnAdvanceConfigBtnClicked);
    connect(ui->netConfigBtn, &QPushButton::clicked, this, &CDevItemWnd::OnNetConfigBtnClicked);
    connect(m_pOverTimer, &QTimer::timeout, this, &CDevItemWnd::slot_overtimerOut);

    auto* shadow = new QGraphicsDropShadowEffect(ui->frame);
    shadow->setBlurRadius(15);
    shadow->setColor(QColor(0, 0, 0, 10));
    shadow->setOffset(0, 0);
    ui->frame->setGraphicsEffect(shadow);

    // The cloud road measures from this moment too, so a first click 2 seconds after the card was
    // made is refused under the default interval of 3000 ms.
    m_tLastAdvClick = QDateTime::currentDateTime();
}

CDevItemWnd::~CDevItemWnd()
{
    // Frees only the struct of pointers; the widgets it names are descendants of the card and go
    // with QWidget's destructor.
    delete ui;
}

// Status 1 with a discovery record gives the two LAN buttons, or the conflict look. Status 1
// without a record hides the buttons and asks the cloud what the device can do; ParseDevCapInfo
// may then bring one button back. Any other status gets the offline badge and disabled controls.
void CDevItemWnd::SetDevItemInfo(DEVICE_INFO info)
{
    m_pCamInfo = info;
    const QString name = QString::fromLocal8Bit(info.deviceName.c_str());
    // elidedText returns the name unchanged when it fits in 160 pixels, so a difference means it
    // was cut, and only then does the tooltip carry the full name.
    const QString shown = QFontMetrics(ui->devName->font()).elidedText(name, Qt::ElideRight, 160);
    ui->devName->setText(shown);
    ui->devName->setToolTip(shown != name ? PlainTextToolTip(name) : QString());
    ui->devModelLabel->setText(QString::fromLocal8Bit(info.model.c_str()));

    HttpGetDevPicture();

    if (info.status == 1) {
        // Fills the card's own record, which later decides between the LAN and the cloud road; 0
        // means the serial was found.
        if (CDeviceDiscoverMgr::GetInstance()->GetDevInfoBySerial(info.deviceSerial.c_str(), &m_pDevInfo) == 0) {
            if (m_pDevInfo.byMacConflict) {
                SetMacConflictLook();
            } else {
                ui->netConfigBtn->show();
                ui->advanceConfigBtn->show();
                ui->nSetupLabel->hide();
            }
        } else {
            ui->netConfigBtn->hide();
            ui->advanceConfigBtn->hide();
            ui->nSetupLabel->setText(m_strNotHereText);
            ui->nSetupLabel->show();
            HttpGetDevCapacity();
        }
    } else {
        ShowOfflineBadge();
        ui->devName->setEnabled(false);
        ui->devModelLabel->setEnabled(false);
        ui->netConfigBtn->setEnabled(false);
        ui->advanceConfigBtn->setEnabled(false);
        ui->nSetupLabel->hide();
    }
}

// The badge is made on first need and then kept; the other looks only hide it. As a child of the
// picture label it is deleted with the card.
void CDevItemWnd::ShowOfflineBadge()
{
    if (!m_pOfflineLab) {
        m_pOfflineLab = new QLabel(tr("不在线"), ui->label);
        m_pOfflineLab->setObjectName(QStringLiteral("offlineLab"));
        m_pOfflineLab->setFixedSize(60, 22);
        m_pOfflineLab->move(0, 0);
        m_pOfflineLab->setAlignment(Qt::AlignCenter);
        m_pOfflineLab->setStyleSheet(QStringLiteral(
            "background-color:#6186ff;color:#ffffff; font: 12px \"微软雅黑\";border:none; "
            "border-top-right-radius:11px; border-bottom-right-radius:11px; "));
    }
    m_pOfflineLab->show();
}

void CDevItemWnd::ShowDefaultPicture()
{
    ui->label->setPixmap(QPixmap(QString::fromLatin1(kDefaultPicture)));
}

// ---- pictures and the capability request ----

void CDevItemWnd::HttpGetDevPicture()
{
    const QString base = platformSettings().value(QStringLiteral("Lan/DevicePictureUrl")).toString();
    if (base.isEmpty()) {
        CARD_LOG(5, "CDevItemWnd::HttpGetDevPicture", "no device picture address");
        ShowDefaultPicture();
        return;
    }
    // The model is one path segment whatever it holds ("/", "..", "?").
    const QByteArray model = QUrl::toPercentEncoding(QString::fromLocal8Bit(m_pCamInfo.model.c_str()), QByteArray(), ".");
    // Joined as encoded bytes so that the model's escapes are not escaped a second time: the model
    // "A/B.1" enters this text as A%2FB%2E1.
    SendGet(QUrl::fromEncoded(base.toUtf8() + "/image/" + model + "/1.png", QUrl::StrictMode), kPicKind, 0);
}

// Sends picture requests and follows the redirects of both kinds. Only the address is carried
// over, so a redirected capability request goes on as a GET and its form, with the access token,
// never reaches the redirect's target. A refused picture address falls back to the default
// picture; a refused capability address leaves the card as it is.
void CDevItemWnd::SendGet(const QUrl& url, const QString& kind, int redirects)
{
    if (!url.isValid() || !CTransportPolicy::isAllowed(url)) {
        CARD_LOG(5, "CDevItemWnd::SendGet", "address refused (https, or http to 127.0.0.1 only)");
        if (kind != kCapKind)
            ShowDefaultPicture();
        return;
    }
    QNetworkRequest request(url);
    request.setSslConfiguration(cardSslConfiguration());
    request.setAttribute(kKindAttr, kind);
    request.setAttribute(kRedirectsAttr, redirects);
    m_pNetMgr->get(request);
}

void CDevItemWnd::HttpGetDevCapacity()
{
    if (m_pCamInfo.deviceSerial.empty())
        CARD_LOG(5, "CDevItemWnd::HttpGetDevCapacity", "m_pCamInfo.deviceSerial.empty()");
    char sign[128] = {};
    if (HD_GetHDSign(sign, int(sizeof(sign))) != 0)
        CARD_LOG(5, "CDevItemWnd::HttpGetDevCapacity", "Get HDSign Error");
    // The last byte is forced to zero, so that reading the buffer as a C string below can't run
    // past its end.
    sign[sizeof(sign) - 1] = '\0';

    // The open platform's address as the module's REST client reads it.
    const QString base = platformSettings().value(QStringLiteral("CloudClient/OpenApiUrl")).toString();
    const QUrl url(base + QStringLiteral("/api/device/detail"), QUrl::StrictMode);
    // With an empty base the address is just a path, which QUrl accepts as a valid relative one;
    // the host check is what stops it.
    if (!url.isValid() || url.host().isEmpty() || !CTransportPolicy::isAllowed(url)) {
        CARD_LOG(5, "CDevItemWnd::HttpGetDevCapacity", "open-platform address refused (https, or http to 127.0.0.1 only)");
        return;
    }
    CLocalDevManager* module = CLocalDevManager::getInstance();
    // Every value percent-encoded: none can add or change a field.
    QByteArray body = "accessToken=" + formValue(module->AccessToken());
    body += "&featureCode=" + formValue(QString::fromLatin1(sign));
    body += "&osVersion=win&clientType=0";
    body += "&netType=UNKNOWN&sdkVersion=v4.4.3&appKey=" + formValue(QString::fromStdString(module->GetAppKey()));
    body += "&version=2.0&deviceSerial=" + formValue(QString::fromLocal8Bit(m_pCamInfo.deviceSerial.c_str()));

    QNetworkRequest request(url);
    request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    request.setSslConfiguration(cardSslConfiguration());
    request.setAttribute(kKindAttr, kCapKind);
    request.setAttribute(kRedirectsAttr, 0);
    m_pNetMgr->post(request, body);
}

void CDevItemWnd::ReplyPicFinished(QNetworkReply* reply)
{
    if (!reply)
        return;
    // The receiver has to free the reply, but not inside the reply's own finished signal, so the
    // deletion waits for the event loop.
    reply->deleteLater();
    const QString kind = reply->request().attribute(kKindAttr).toString();
    if (reply->error() != QNetworkReply::NoError) {
        if (kind != kCapKind)
            ShowDefaultPicture();
        CARD_LOG(5, "CDevItemWnd::ReplyPicFinished", "ReplyPicFinished Error:%d", int(reply->error()));
        return;
    }
    // Under the manual policy a redirect arrives as a reply without an error. It must be
    // recognised here, before its body is taken for a picture or a capability answer.
    const QVariant target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
    if (target.isValid() && !target.toUrl().isEmpty()) {
        // The first request carries 0, so its redirect counts as 1. The third redirect gives 3 and
        // is still followed; the fourth gives 4 and ends the chain.
        const int redirects = reply->request().attribute(kRedirectsAttr).toInt() + 1;
        if (redirects > kMaxRedirects) {
            CARD_LOG(5, "CDevItemWnd::ReplyPicFinished", "too many redirects");
            if (kind != kCapKind)
                ShowDefaultPicture();
            return;
        }
        // The target may be relative, so it is resolved against the address that sent it; SendGet
        // then gets a full address to check.
        SendGet(reply->url().resolved(target.toUrl()), kind, redirects);
        return;
    }
    if (kind == kPicKind) {
        // Decoded off this thread in the screen's pixels, no larger than the
        // label (a larger picture is shrunk to it rather than cut); dropped
        // when the card shows another model by then.
        const std::string model = m_pCamInfo.model;
        // The label's size is in logical pixels and the decoder is given screen pixels: a label of
        // 100 x 80 at a ratio of 2 allows a picture of 200 x 160.
        const QSize label = ui->label->size();
        const qreal ratio = ui->label->devicePixelRatioF();
        CSizedPictureDecoder::decode(reply->readAll(), label * ratio, CSizedPictureDecoder::Shrink, this,
                                     [this, model, label](const QImage &picture) {
                                         if (m_pCamInfo.model != model)
                                             return;
                                         if (picture.isNull()) {
                                             ShowDefaultPicture();
                                             return;
                                         }
                                         // Shown at the size a picture decoded at the label's
                                         // own size would have: within the label, a smaller
                                         // picture at its own size.
                                         QPixmap pixmap = QPixmap::fromImage(picture);
                                         // The larger of the two ratios makes both sides fit. A
                                         // 200 x 120 picture in a 100 x 80 label gives 2 and 1.5,
                                         // so 2, and is shown at 100 x 60. A 50 x 40 picture gives
                                         // 0.5, which the lower bound of 1 raises, so it keeps its
                                         // own size. The inner qMax calls prevent a division by
                                         // zero for a label without a size.
                                         pixmap.setDevicePixelRatio(qMax<qreal>(
                                             1, qMax(qreal(picture.width()) / qMax(1, label.width()),
                                                     qreal(picture.height()) / qMax(1, label.height()))));
                                         ui->label->setPixmap(pixmap);
                                     });
    } else if (kind == kCapKind) {
        ParseDevCapInfo(reply->readAll());
    }
}

void CDevItemWnd::ParseDevCapInfo(const QByteArray& body)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    const QJsonObject result = doc.object().value(QLatin1String("result")).toObject();
    // The code has to be a JSON string: toString gives an empty text for the number 200, which
    // then counts as a failure. A body that isn't a JSON object is caught here too, as object()
    // above just gave an empty one.
    if (!doc.isObject() || result.value(QLatin1String("code")).toString() != QLatin1String("200")) {
        CARD_LOG(5, "CDevItemWnd::ParseDevCapInfo", "Parse GetDevDetail Err,result=%s", body.constData());
        return;
    }
    // A level that is missing yields an empty object and in the end an empty text, so an answer
    // without the field changes nothing on the card.
    const QString ext = result.value(QLatin1String("data"))
                            .toObject()
                            .value(QLatin1String("device"))
                            .toObject()
                            .value(QLatin1String("supportExtShort"))
                            .toString();
    // Items are found by position, so empty ones must stay: "1||1" is three items, and dropping
    // the middle one would move the last from index 2 to 1. Index 29 needs at least 30 items,
    // which the size check ensures before at() is called.
    const QStringList items = ext.split(QLatin1Char('|'), Qt::KeepEmptyParts);
    if (items.size() > kRemoteSettingItem && items.at(kRemoteSettingItem).toInt() == 1) {
        ui->netConfigBtn->hide();
        // The advanced button serves here as well; for a card without a LAN record its handler
        // takes the cloud road. The network button stays hidden because its handler works only
        // with a discovery record.
        ui->advanceConfigBtn->setText(tr("远程配置"));
        ui->advanceConfigBtn->show();
        ui->nSetupLabel->hide();
    }
    CARD_LOG(3, "CDevItemWnd::ParseDevCapInfo", "Parse GetDevDetail Success");
}

// ---- discovery events ----

void CDevItemWnd::SetOnLanLook()
{
    // Controls are both shown and enabled, because the card may come from a look that hid them (no
    // record, conflict) or from the offline look, which disabled them.
    if (m_pOfflineLab)
        m_pOfflineLab->hide();
    ui->netConfigBtn->show();
    ui->netConfigBtn->setEnabled(true);
    ui->advanceConfigBtn->show();
    ui->advanceConfigBtn->setEnabled(true);
    ui->nSetupLabel->hide();
    ui->devName->setEnabled(true);
    ui->devModelLabel->setEnabled(true);
}

// Called when the card is filled, on a status change and from both button handlers, since a
// conflict can turn up after the buttons were shown.
void CDevItemWnd::SetMacConflictLook()
{
    // Neither road may reach the device: whichever answers may be the impostor.
    if (m_pOfflineLab)
        m_pOfflineLab->hide();
    ui->netConfigBtn->hide();
    ui->advanceConfigBtn->hide();
    ui->nSetupLabel->setText(tr("MAC地址冲突,无法进行配置"));
    ui->nSetupLabel->show();
    ui->devName->setEnabled(true);
    ui->devModelLabel->setEnabled(true);
}

void CDevItemWnd::UpdateDevFunc(int status)
{
    CARD_LOG(3, "CDevItemWnd::UpdateDevFunc", "status:%d", status);
    if (status == DEVICE_ONLINE) {
        // Read into a copy: the card's own record tells its advanced road.
        DISCOVER_DEVICE_INFO record;
        // byMacConflict is read only when the call returned 0, as the record is not filled in
        // beforehand. A serial that isn't found gets the ordinary LAN look, on the strength of the
        // online status alone.
        if (CDeviceDiscoverMgr::GetInstance()->GetDevInfoBySerial(m_pCamInfo.deviceSerial.c_str(), &record) == 0
            && record.byMacConflict)
            SetMacConflictLook();
        else
            SetOnLanLook();
    } else if (status == DEVICE_OFFLINE) {
        ShowOfflineBadge();
        ui->devName->setEnabled(false);
        ui->devModelLabel->setEnabled(false);
        ui->netConfigBtn->setEnabled(false);
        ui->advanceConfigBtn->setEnabled(false);
        ui->nSetupLabel->hide();
    }
}

// ---- the network button ----

QPoint CDevItemWnd::CentreOverParent(const QSize& size) const
{
    QWidget* parent = parentWidget();
    if (!parent)
        return mapToGlobal(QPoint(width() / 2 - size.width() / 2, height() / 2 - size.height() / 2));
    QWidget* grand = parent->parentWidget();
    // pos() is relative to the parent's own parent, so it is mapped through that one; a parent
    // without one already has a screen position.
    const QPoint corner = grand ? grand->mapToGlobal(parent->pos()) : parent->pos();
    // For a parent at 100,100 of 800 x 600 and a dialog of 300 x 200 this gives 350,300.
    return QPoint(corner.x() + parent->width() / 2 - size.width() / 2,
                  corner.y() + parent->height() / 2 - size.height() / 2);
}

void CDevItemWnd::TellHost(unsigned message, uintptr_t wParam, intptr_t lParam)
{
    // A handle of 0 means there is no host window, and the message is dropped.
    const uintptr_t host = CLocalDevManager::getInstance()->GetParentWnd();
    if (host)
        SendMessage(HWND(host), message, wParam, lParam);
}

void CDevItemWnd::OnNetConfigBtnClicked()
{
    // Reads the record anew at each click, because the login address and the dialog's fields are
    // taken from it.
    if (CDeviceDiscoverMgr::GetInstance()->GetDevInfoBySerial(m_pCamInfo.deviceSerial.c_str(), &m_pDevInfo) != 0)
        return;
    if (m_pDevInfo.byMacConflict) {
        SetMacConflictLook();
        return;
    }
    if (m_strPasswd.isEmpty())
        m_strPasswd = DecryptValidateCode(QString::fromLocal8Bit(m_pCamInfo.validateCode.c_str()),
                                          QString::fromStdString(g_pLanAesKey.get()));
    int userId = -1;
    // The login and the dialogs below let events in, and the card may be deleted by one of them.
    // self is null from then on, so it has to be checked after each such call before a member is
    // touched.
    QPointer<CDevItemWnd> self(this);
    if (m_strPasswd.isEmpty()) {
        if (!CheckInputPasswdFunc(userId))
            return;
    } else {
        if (m_pDevInfo.szShortSerial[0] == '\0') {
            CARD_LOG(5, "CDevItemWnd::OnNetConfigBtnClicked", "m_pDevInfo.szSeries is NULL,m_pCamInfo.deviceSerial=%s",
                     m_pCamInfo.deviceSerial.c_str());
            return;
        }
        char out[344];
        // A stored password may no longer fit the device, so a refusal leads to the prompt instead
        // of ending the click.
        if (LoginNetSDK(m_strPasswd, userId, out) != 0) {
            if (!self)
                return;
            CARD_LOG(5, "CDevItemWnd::OnNetConfigBtnClicked", "Cam Login Error");
            if (!CheckInputPasswdFunc(userId))
                return;
        }
    }
    if (!self) {
        // The card went while the password was asked for; no login stays open.
        CZqNetSDKDso::getInstance()->ZQNET_Logout(userId);
        return;
    }
    // Fetched into a local before the dialog runs, because TellHost is a member and can't be used
    // afterwards if the card has gone.
    const uintptr_t host = CLocalDevManager::getInstance()->GetParentWnd();
    TellHost(WM_MODAL_DLG_STATE, 1, 0);
    QWidget* parent = parentWidget();
    auto* dialog = new CNetConfigWnd(parent, CLocalDevManager::getInstance());
    dialog->SetIpAddress(QString::fromLatin1(m_pDevInfo.szIPv4));
    dialog->SetIpSubnetMask(QString::fromLatin1(m_pDevInfo.szMask));
    dialog->SetIpGateWay(QString::fromLatin1(m_pDevInfo.szGateway));
    // The dialog reads the record while it runs: a copy that outlives the card.
    auto record = std::make_shared<DISCOVER_DEVICE_INFO>(m_pDevInfo);
    dialog->SetDevInfo(record.get());
    dialog->SetDevPasswd(m_strPasswd);
    dialog->move(CentreOverParent(dialog->size()));
    QPointer<CNetConfigWnd> guard(dialog);
    dialog->exec();
    // The card may have gone meanwhile: nothing of it is used from here on.
    if (host)
        SendMessage(HWND(host), WM_MODAL_DLG_STATE, 1, 1);
    // The dialog's parent may have deleted it during exec; guard is null then, and deleting null
    // does nothing. The login is closed after the dialog, which may need it while it runs.
    delete guard.data();
    CZqNetSDKDso::getInstance()->ZQNET_Logout(userId);
}

// ---- device login ----

int CDevItemWnd::LoginNetSDK(const QString& password, int& userId, char* out344)
{
    // Set first, so that an early return leaves the caller with -1 and no id to log out.
    userId = -1;
    // strnlen stops at the end of the array, so an address that fills szIPv4 without a closing
    // zero is still read within bounds.
    const QString address = QString::fromLatin1(m_pDevInfo.szIPv4, int(strnlen(m_pDevInfo.szIPv4, sizeof(m_pDevInfo.szIPv4))));
    const int port = m_pDevInfo.dwPort == 0 ? 8000 : int(m_pDevInfo.dwPort);
    // Both logins wait on the device (seconds when it is silent): they run on
    // a worker with the card disabled. The card may go meanwhile, and the
    // program may end, so the call uses nothing of it or of this frame.
    struct Login
    {
        int id = -1;
        char out[344] = {};
    };
    auto login = std::make_shared<Login>();
    const int result = CLanWorker::Await(this, [address, port, password, login] {
        // The administrator is tried first and the local user only if that fails. The second
        // attempt overwrites id, out and r, so the caller sees the error of the last login.
        int r = loginAsAdmin(address, port, password, login->id, login->out);
        if (r != 0 || login->id == -1)
            r = loginAsLocalUser(address, port, password, login->id, login->out);
        // Success needs both a result of 0 and a real id. If the SDK reports error code 0 for a
        // failed login, the result becomes -1, so that callers can't take it for a success.
        return r == 0 && login->id != -1 ? 0 : (r != 0 ? r : -1);
    });
    if (result == CLanWorker::kAbandoned)
        return -1;
    userId = login->id;
    if (out344)
        std::memcpy(out344, login->out, sizeof(login->out));
    return result;
}

namespace {
// method is just the name written to the log. out344 is either null or points to at least 344
// bytes; for null, a local buffer takes the SDK's output. A failure gives the SDK's error code and
// leaves userId at -1, so the id tells the outcome even when the code is 0.
int loginAs(const char* method, const QString& address, int port, const char* user, const QByteArray& password,
            int& userId, char* out344)
{
    ZQNET_LOGIN_PARAM param;
    std::memset(&param, 0, sizeof(param));
    copyText(param.sDeviceAddress, sizeof(param.sDeviceAddress), address.toLatin1());
    param.wPort = uint16_t(port);
    copyText(param.sUserName, sizeof(param.sUserName), QByteArray(user));
    copyText(param.sPassword, sizeof(param.sPassword), password);
    if (out344)
        std::memset(out344, 0, 344);
    char scratch[344];
    CZqNetSDKDso* sdk = CZqNetSDKDso::getInstance();
    userId = sdk->ZQNET_Login_V40(&param, out344 ? out344 : scratch);
    if (userId == -1) {
        // Read on the thread that made the failed call and before anything else is asked of the
        // SDK, as the error code is kept per thread.
        const int code = sdk->ZQNET_GetLastError();
        xlogr_Print(5, kLanLogModule, "<%d>\t<%s>,ZQNET_Login_V30 Failed!!!  SDKErrorCode: %d, ip: %s, port:%d", __LINE__,
                    method, code, address.toLatin1().constData(), port);
        return code;
    }
    return 0;
}

int loginAsAdmin(const QString& address, int port, const QString& password, int& userId, char* out344)
{
    return loginAs("CDevItemWnd::LoginNetSDKWithOldMethod", address, port, "admin", password.toUtf8(), userId, out344);
}

int loginAsLocalUser(const QString& address, int port, const QString& password, int& userId, char* out344)
{
    // The local user's password: characters 9 to 24 of the text's MD5 in lower-case hexadecimal.
    const QByteArray derived = QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex().mid(8, 16);
    return loginAs("CDevItemWnd::LoginNetSDKWithNewMethod", address, port, "TA_LOCAL_USER", derived, userId, out344);
}
} // namespace

// This and the next method run the login on the calling thread and block it. LoginNetSDK uses the
// free functions directly, so that its worker needs no pointer to the card.
int CDevItemWnd::LoginNetSDKWithOldMethod(const QString& address, int port, const QString& password, int& userId,
                                          char* out344)
{
    return loginAsAdmin(address, port, password, userId, out344);
}

int CDevItemWnd::LoginNetSDKWithNewMethod(const QString& address, int port, const QString& password, int& userId,
                                          char* out344)
{
    return loginAsLocalUser(address, port, password, userId, out344);
}

QString CDevItemWnd::DecryptValidateCode(const QString& cipherText, const QString& keyText)
{
    // An empty result stands for "no password known": both button handlers then ask the user.
    if (cipherText.isEmpty())
        return QString();
    return QString::fromLocal8Bit(
        DecryptAesText(cipherText.toLocal8Bit().toStdString(), keyText.toLocal8Bit().toStdString()).c_str());
}

// Returns true only with a login open in userId, which the caller must log out. False means that
// the user cancelled or that the card or the dialog went, and no login is open. The caller has to
// check its own QPointer after false before it touches the card.
bool CDevItemWnd::CheckInputPasswdFunc(int& userId)
{
    QWidget* parent = parentWidget();
    CLocalDevManager* module = CLocalDevManager::getInstance();
    auto* dialog = new CPasswdInputWnd(parent, module);
    dialog->SetErrLabVisible(false);
    dialog->SetParentWnd(int(module->GetParentWnd()));
    dialog->SetHintText(tr("设备已加密，请输入设备密码进行高级设置"));
    dialog->move(CentreOverParent(dialog->size()));
    TellHost(WM_LAN_LOADING_STATE, 0, 0);

    QPointer<CDevItemWnd> self(this);
    QPointer<CPasswdInputWnd> guard(dialog);
    if (dialog->exec() != QDialog::Accepted || !self) {
        delete guard.data();
        return false;
    }
    // Each round tries one typed password. A wrong one reopens the same dialog with the error
    // shown, until a login succeeds, the user cancels, or the card or the dialog goes.
    for (;;) {
        const QString typed = dialog->GetPasswd();
        // Kept on the card before the outcome is known, so the last typed text is what the next
        // click tries first; if the device refuses it, that click comes back to this prompt.
        m_strPasswd = typed;
        char out[344];
        const int login = LoginNetSDK(typed, userId, out);
        // userId refers to a variable of the calling handler, not to a member, so it can still be
        // read when the card is gone.
        if (!self || !guard) {
            // The card or the dialog went during the login: no login stays open.
            if (login == 0)
                CZqNetSDKDso::getInstance()->ZQNET_Logout(userId);
            delete guard.data();
            return false;
        }
        if (login == 0) {
            delete dialog;
            return true;
        }
        CARD_LOG(5, "CDevItemWnd::CheckInputPasswdFunc", "Cam Login Error");
        dialog->ShowPasswdErr();
        // exec must come first in this condition: the two checks after it ask whether the card and
        // the dialog survived it.
        if (dialog->exec() != QDialog::Accepted || !self || !guard) {
            if (guard) {
                guard->close();
                delete guard.data();
            }
            return false;
        }
    }
}

// ---- advanced configuration ----

void CDevItemWnd::OnAdvanceConfigBtnClicked()
{
    // A retry while this card still waits on a device starts nothing new.
    if (m_bBusy)
        return;
    // Where the device is now: a network change since the card was filled
    // (the network dialog's) moved it, and the store follows it.
    DISCOVER_DEVICE_INFO current;
    // Not being found is no error here. The card keeps the record it has, and one that never had a
    // record keeps its empty short serial and goes on to the cloud road.
    if (CDeviceDiscoverMgr::GetInstance()->GetDevInfoBySerial(m_pCamInfo.deviceSerial.c_str(), &current) == 0) {
        if (current.byMacConflict) {
            SetMacConflictLook();
            return;
        }
        m_pDevInfo = current;
    }
    QPointer<CDevItemWnd> self(this);
    m_bBusy = true;
    // Clears the busy flag on whichever return is taken, unless the card is gone. It holds a
    // reference to self, so it must be declared after it and is destroyed before it.
    struct Release
    {
        QPointer<CDevItemWnd>& card;
        ~Release()
        {
            if (card)
                card->m_bBusy = false;
        }
    } release {self};
    *m_pLoading = true;
    // If this time passes while *m_pLoading is still true, slot_overtimerOut emits
    // sigUnSptLgDisSet. Remconfo is handed the same flag by pointer.
    m_pOverTimer->setInterval(g_nTimeoutMs);
    m_pOverTimer->start();
    TellHost(WM_LAN_LOADING_STATE, 1, 0);
    int userId = -1;

    if (m_strPasswd.isEmpty())
        m_strPasswd = DecryptValidateCode(QString::fromLocal8Bit(m_pCamInfo.validateCode.c_str()),
                                          QString::fromStdString(g_pLanAesKey.get()));

    // Kept alive here: the configuration call may outlive the card.
    const std::shared_ptr<bool> loading = m_pLoading;
    CZqNetSDKDso* sdk = CZqNetSDKDso::getInstance();

    if (m_pDevInfo.szShortSerial[0] == '\0') {
        // The cloud road.
        const QDateTime now = QDateTime::currentDateTime();
        const qint64 elapsedMs = m_tLastAdvClick.msecsTo(now);
        CARD_LOG(3, "CDevItemWnd::OnAdvanceConfigBtnClicked", "nTmDif:%d", int(elapsedMs / 1000));
        // With the defaults, a click 4 seconds after the last accepted one passes the 3000 ms of
        // an ordinary model but not the 6000 ms of an X7R. A refused click doesn't move
        // m_tLastAdvClick, so repeated clicking doesn't prolong the wait.
        const int least = QString::fromLocal8Bit(m_pCamInfo.model.c_str()).contains(QLatin1String("X7R"))
                              ? g_nX7RIntervalMs
                              : g_nIntervalMs;
        if (elapsedMs < least) {
            CARD_LOG(3, "CDevItemWnd::OnAdvanceConfigBtnClicked", "click advance quickly");
            TellHost(WM_LAN_LOADING_STATE, 1, 0);
            emit sigUnSptLgDisSet(QStringLiteral("1"));
            m_pOverTimer->stop();
            return;
        }
        m_tLastAdvClick = now;

        ZQNET_CLOUD_USER_PARAM param;
        std::memset(&param, 0, sizeof(param));
        // The service's cloud access server (its port in the record is fixed).
        const QString accessHost = platformSettings().value(QStringLiteral("Lan/CloudAccessHost")).toString();
        copyText(param.sHost, sizeof(param.sHost), accessHost.toUtf8());
        param.wPort = kCloudAccessPort;
        copyText(param.sDeviceSerial, sizeof(param.sDeviceSerial), QByteArray::fromStdString(m_pCamInfo.deviceSerial));
        const QDateTime t0 = QDateTime::currentDateTime();
        // Copied before the wait: the serial is logged after it, ahead of the check that the card
        // still exists.
        const std::string serial = m_pCamInfo.deviceSerial;
        const std::string name = m_pCamInfo.deviceName;
        // The cloud service may take seconds: on a worker, with the card
        // disabled. The SDK's error code is per thread, so it is read there.
        // The call holds its own copies: the program may end before it does.
        struct CloudUser
        {
            char out[80] = {};
            int error = 0;
        };
        auto created = std::make_shared<CloudUser>();
        // param is captured as a copy, and mutable lets the SDK call take a non-const pointer to
        // it.
        userId = CLanWorker::Await(this, [sdk, param, created]() mutable {
            const int id = sdk->ZQNET_CreateTavloUser(&param, created->out);
            if (id < 0)
                created->error = sdk->ZQNET_GetLastError();
            return id;
        });
        if (userId == CLanWorker::kAbandoned)
            return;
        const int error = created->error;
        CARD_LOG(3, "CDevItemWnd::OnAdvanceConfigBtnClicked", "devser:%s nTmpDif:%d", serial.c_str(),
                 int(t0.secsTo(QDateTime::currentDateTime())));
        if (!self) {
            // The card went meanwhile: nothing is shown and no user stays.
            if (userId >= 0)
                sdk->ZQNET_DeleteTavloUser(userId);
            return;
        }
        // For this call any negative id is a failure and 0 is a valid user, as in the clean-up
        // above.
        if (userId < 0) {
            TellHost(WM_LAN_LOADING_STATE, 0, 0);
            CARD_LOG(5, "CDevItemWnd::OnAdvanceConfigBtnClicked", "DVR_CreateTavloUser Err:%d", error);
            emit sigUnSptLgDisSet(QString::fromLocal8Bit(name.c_str()));
            return;
        }
        // The cloud user must exist for as long as Remconfo works with it, so it is deleted after
        // the call returns. Only locals are used from then on, because the card may have gone
        // meanwhile.
        CRemconfoDso::getInstance()->Remconfo(userId, m_strPasswd, loading.get(), true);
        sdk->ZQNET_DeleteTavloUser(userId);
        return;
    }

    // The LAN road.
    if (m_strPasswd.isEmpty()) {
        // False may also mean that the card was destroyed, so self is checked before the signal
        // and the timer are touched.
        if (!CheckInputPasswdFunc(userId)) {
            if (self) {
                emit sigUnSptLgDisSet(QStringLiteral("1"));
                m_pOverTimer->stop();
            }
            return;
        }
    } else {
        char out[344];
        if (LoginNetSDK(m_strPasswd, userId, out) != 0) {
            if (!self)
                return;
            CARD_LOG(5, "CDevItemWnd::OnAdvanceConfigBtnClicked", "Cam Login Error");
            if (!CheckInputPasswdFunc(userId)) {
                if (self) {
                    emit sigUnSptLgDisSet(QStringLiteral("1"));
                    m_pOverTimer->stop();
                }
                return;
            }
        }
    }
    // The device login made above carries this call, which passes an empty text where the cloud
    // road passes the password. The logout below runs even when the card has gone, as it needs
    // nothing but locals.
    if (self)
        CRemconfoDso::getInstance()->Remconfo(userId, QString(), loading.get(), false);
    sdk->ZQNET_Logout(userId);
}

void CDevItemWnd::slot_overtimerOut()
{
    // A repeating timer still counts as active inside its own timeout slot, so this holds unless
    // it was stopped in the meantime. When the flag has been cleared by now, the time-out passes
    // without a signal.
    if (m_pOverTimer->isActive() && *m_pLoading)
        emit sigUnSptLgDisSet(QStringLiteral("1"));
    m_pOverTimer->stop();
}

void CDevItemWnd::RetryAdvanceConfig()
{
    // Stopped first so that the time-out of the earlier attempt can't report during the new one.
    // The retry then passes the same checks as a click, the cloud road's minimum interval
    // included.
    if (m_pOverTimer->isActive())
        m_pOverTimer->stop();
    OnAdvanceConfigBtnClicked();
}

// The file's own macro: a unity build compiles the next source in the same unit.
#undef CARD_LOG
