/*
 * Shows one camera as a card and finds its cover picture. SetCamInfo starts the work: it fills the
 * labels, in search mode asks for the camera's organisation or group, and has the cover file read.
 * If that fails for an online camera, a capture request is posted, its JSON answer names a
 * picture, and the picture is downloaded, stored and shown. SetItemType, SetSearchMode and
 * SetPosType must be called before SetCamInfo, which reads what they set. Reads and downloads
 * raise m_nCoverRequest, so that an older result cannot replace a newer picture.
 */
#include "devitemwnd.h"
#include "ui_devitemwnd.h"

#include "camitemstyle.h"
#include "coverloader.h"
#include "covernetwork.h"
#include "httpclient.h"
#include "jasonparse.h"
#include "moduleglobals.h"
#include "panellog.h"
#include "paneltext.h"
#include "qjsparse.h"
#include "respanelres.h"

#include <QGraphicsDropShadowEffect>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPixmap>
#include <QStyleOption>
#include <QTimerEvent>
#include <QUrlQuery>

namespace {

// How long a position query may take before timerEvent gives it up.
const int kRequestTimeoutMs = 10000;
// Both attributes travel with the request. Capture answers and pictures end in the same
// ReplyPicFinished, which tells them apart by the kind and learns from the count how many
// redirects led there.
const QNetworkRequest::Attribute kKindAttr = QNetworkRequest::User;
const QNetworkRequest::Attribute kRedirectsAttr = QNetworkRequest::Attribute(QNetworkRequest::User + 1);

// Any status but 0 and 2 counts as online, unknown values included.
bool isOffline(int status)
{
    return status == 0 || status == 2;
}

// The code may come as a number or a string: 200 and "200" both give "200". A missing value gives
// an empty string, which matches no code.
QString readCode(const QJsonValue &value)
{
    return value.isDouble() ? QString::number(value.toInt()) : value.toString();
}

} // namespace

CDevItemWnd::CDevItemWnd(QWidget *parent, QObject *coverSource)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint)
    , ui(new Ui::devItemWnd)
{
    ResPanel_InitResources();
    CCoverImgFile::registerMetaTypes();
    ui->setupUi(this);
    // A card in a view that carries the card rules takes them from there; only a card elsewhere
    // needs a style sheet of its own.
    if (!CCamItemStyle::providedFor(this))
        setStyleSheet(CCamItemStyle::cardRules());
    installEventFilter(this);
    ui->PlayingCtrl->hide();
    ui->cloundStateBtn->setIcon(CCamItemStyle::cloudIcon(1));
    ui->cloundStateBtn->setIconSize(QSize(20, 20));
    ui->picLabel->setPixmap(CCamItemStyle::defaultPicture(ui->picLabel->size()));
    // Lets eventFilter take over the painting of the cover while the card is disabled.
    ui->picLabel->installEventFilter(this);

#if !defined(TAVLO_RECALLVIEW_BUILD)
    // Only the live view's play engines write covers.
    QObject *source = coverSource ? coverSource : (parent ? parent->window() : nullptr);
    // Qt matches by-name connections by type name, so each spelling of the
    // owner's signal has its slot.
    if (source && source->metaObject()->indexOfSignal("UpdateCoverImgTmpSig(string,int)") >= 0)
        connect(source, SIGNAL(UpdateCoverImgTmpSig(string, int)), this, SLOT(UpdateCoverImgSlot(string, int)));
    else if (source && source->metaObject()->indexOfSignal("UpdateCoverImgTmpSig(std::string,int)") >= 0)
        connect(source, SIGNAL(UpdateCoverImgTmpSig(std::string, int)), this,
                SLOT(UpdateCoverImgSlotStd(std::string, int)));
#else
    Q_UNUSED(coverSource);
#endif
}

CDevItemWnd::~CDevItemWnd()
{
    delete ui;
}

// ---- showing a record ----

void CDevItemWnd::SetCamInfo(CAMERA_INFORMATION info)
{
    m_pCamInfo = info;
    ui->trustLab->setVisible(info.isTrust);

    const QString plainName = QString::fromLocal8Bit(info.channelName.c_str());
    // The visible trustLab leaves the name 20 px less.
    const QString shownName = CPanelText::elided(ui->devNameLabel, plainName, info.isTrust ? 100 : 120);

    if (m_bSearch) {
        CHttpClient *client = CHttpClient::getInstance();
        if (m_nPosType == 1) {
            setPositionText(QStringLiteral("组织获取中..."));
            // Disconnecting first keeps a repeated SetCamInfo from connecting the slot twice,
            // which would run it twice for one answer.
            disconnect(client, &CHttpClient::GetCamOrgListSignal, this, &CDevItemWnd::OnGetCamOrgListSlot);
            connect(client, &CHttpClient::GetCamOrgListSignal, this, &CDevItemWnd::OnGetCamOrgListSlot);
            client->HttpGetCamOrgList(info.orgId);
            // A query still waiting gives up its timer, so the new one has the full ten seconds.
            if (m_nOrgTimerId != -1)
                killTimer(m_nOrgTimerId);
            m_nOrgTimerId = startTimer(kRequestTimeoutMs);
        } else if (m_nPosType == 2) {
            setPositionText(QStringLiteral("分组获取中..."));
            disconnect(client, &CHttpClient::sigCamGrpInfRslt, this, &CDevItemWnd::slot_getcamGrpInfRslt);
            connect(client, &CHttpClient::sigCamGrpInfRslt, this, &CDevItemWnd::slot_getcamGrpInfRslt);
            client->HttpGetCamGrpInf(QString::fromLocal8Bit(info.deviceSerial.c_str()), QString::number(info.channelNo));
            if (m_nGrpTimerId != -1)
                killTimer(m_nGrpTimerId);
            m_nGrpTimerId = startTimer(kRequestTimeoutMs);
        }
    }

    if (m_bBigItem) {
        // Rich text is needed to mark the search key. Outside search mode the name is set as plain
        // text, so that characters of markup in it show as they are.
        if (m_bSearch) {
            ui->devNameLabel->setTextFormat(Qt::RichText);
            ui->devNameLabel->setText(CPanelText::markKey(shownName, m_strKey));
        } else {
            CPanelText::setPlainText(ui->devNameLabel, shownName);
        }
        ui->devNameLabel->setToolTip(shownName != plainName ? CPanelText::plainToolTip(plainName) : QString());
    } else {
        // The label's width is known once the card is laid out: fitted again then.
        m_strSmallName = plainName;
        // Installing the same filter again, when a second record is set, does not make it run
        // twice.
        ui->devNameLabel->installEventFilter(this);
        fitSmallName();
    }

    // The path comes from the serial and channel and replaces whatever path the record brought
    // along. GetCamInfo hands it back to the view.
    m_pCamInfo.strCoverImgPath = CCoverImgFile::filePath(info.deviceSerial, info.channelNo);
    RP_LOG(3, "CDevItemWnd::SetCamInfo", "m_pCamInfo.strCoverImgPath:%s",
           m_pCamInfo.strCoverImgPath.toLocal8Bit().constData());

    SetCloudBtnStatus(info.cloudStatus);

    const bool offline = isOffline(info.status);
    if (offline) {
        // Made with the first offline record, so that online cards do without the extra label. As
        // a child of the picture label it covers the picture and nothing else.
        if (!m_pOfflineLabel) {
            m_pOfflineLabel = new QLabel(ui->picLabel);
            m_pOfflineLabel->setObjectName(QStringLiteral("offlineOverlay"));
            m_pOfflineLabel->setAlignment(Qt::AlignCenter);
            m_pOfflineLabel->setText(QStringLiteral("不在线"));
        }
        m_pOfflineLabel->resize(ui->picLabel->size());
        m_pOfflineLabel->move(0, 0);
        m_pOfflineLabel->show();
        setEnabled(false);
    }
    // An offline camera still shows a stored cover, but is not asked to take a new picture.
    requestCoverFile(!offline);
}

CAMERA_INFORMATION CDevItemWnd::GetCamInfo() const
{
    return m_pCamInfo;
}

void CDevItemWnd::SetRenameEnable(bool enable)
{
    m_bRenameEnable = enable;
}

// Type 1 makes the card small; other values change nothing, so a small card stays small. The
// picture label is resized here, which is why the default picture is set once more for the new
// size.
void CDevItemWnd::SetItemType(int type)
{
    if (type != 1)
        return;
    ui->frame->setFixedSize(90, 113);
    ui->picLabel->setFixedSize(88, 51);
    // A cover already on show is left in place.
    if (!m_bCoverShown)
        ui->picLabel->setPixmap(CCamItemStyle::defaultPicture(ui->picLabel->size()));
    ui->trustLab->setFixedSize(24, 20);
    ui->trustLab->setText(QStringLiteral("托"));
    ui->devPos->hide();
    // The name gets the room the head line has left, not its text's width
    // (which would overflow the card unseen): it is elided to that room.
    ui->devNameLabel->setMinimumWidth(1);
    m_bBigItem = false;
}

// Switches the search look. The pop-up label is made once, at the first switch to on, and shown
// while the pointer is over devPos; leaving search mode hides devPos and with it the way to the
// pop-up.
void CDevItemWnd::SetSearchMode(QString key, bool on)
{
    m_bSearch = on;
    if (!on) {
        m_strKey.clear();
        ui->devPos->hide();
        return;
    }
    m_strKey = key;
    ui->devPos->show();
    if (!m_pPosLabel) {
        m_pPosLabel = new QLabel(ui->frame);
        m_pPosLabel->setObjectName(QStringLiteral("posLabel"));
        m_pPosLabel->setAlignment(Qt::AlignCenter);
        m_pPosLabel->setTextFormat(Qt::PlainText);
        m_pPosLabel->setFixedSize(186, 42);
        m_pPosLabel->move(0, ui->picLabel->height() - 10);
        m_pPosLabel->hide();
        auto *shadow = new QGraphicsDropShadowEffect(m_pPosLabel);
        shadow->setBlurRadius(10);
        shadow->setColor(QColor(0, 0, 0, 76));
        shadow->setOffset(0, 0);
        m_pPosLabel->setGraphicsEffect(shadow);
    }
    ui->devPos->installEventFilter(this);
}

// With 1 the search pop-up tells the organisation, with 2 the groups; for other values SetCamInfo
// sends no query.
void CDevItemWnd::SetPosType(int type)
{
    m_nPosType = type;
}

void CDevItemWnd::SetHoverStyle(bool hover)
{
    CCamItemStyle::setState(ui->frame, "hover", hover);
}

bool CDevItemWnd::hasCoverPicture() const
{
    return m_bCoverShown;
}

// Empty until search mode has made the label.
QString CDevItemWnd::positionText() const
{
    return m_pPosLabel ? m_pPosLabel->text() : QString();
}

void CDevItemWnd::setPositionText(const QString &text)
{
    if (m_pPosLabel)
        m_pPosLabel->setText(text);
}

// ---- cover pictures ----

void CDevItemWnd::requestCoverFile(bool captureIfMissing)
{
    // If read 3 is still running when read 4 starts, the counter stands at 4, and the result of
    // read 3 is dropped whichever of the two comes back first.
    const quint64 request = ++m_nCoverRequest;
    const QString path = m_pCamInfo.strCoverImgPath;
    // Without a path there is nothing to read, so the capture request goes out at once.
    if (path.isEmpty()) {
        if (captureIfMissing)
            sendCaptureRequest();
        return;
    }
    CCoverLoader::instance()->loadFile(path, ui->picLabel->size(), this,
                                       [this, request, captureIfMissing](const CCoverLoader::Result &result) {
                                           if (request != m_nCoverRequest)
                                               return; // a later picture is on the way
                                           if (!result.picture.isNull())
                                               showPicture(result.picture);
                                           else if (captureIfMissing)
                                               sendCaptureRequest();
                                       });
}

void CDevItemWnd::showPicture(const QImage &picture)
{
    // Kept at the size shown: a view holds thousands of cards.
    const QSize size = ui->picLabel->size();
    // The loader delivers the size asked for. Scaling is left for the case that the label changed
    // its size while the picture was being read.
    ui->picLabel->setPixmap(QPixmap::fromImage(
        picture.size() == size ? picture : picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    // From here on SetItemType no longer puts the default picture back.
    m_bCoverShown = true;
}

// Asks the platform to take a picture of this camera. The answer holds the address of the picture,
// not the picture itself; ReplyPicFinished goes on from there.
void CDevItemWnd::sendCaptureRequest()
{
    const QString base = CHttpClient::getInstance()->OpenApiUrl();
    const QUrl url(base + QStringLiteral("/api/lapp/device/capture"), QUrl::StrictMode);
    // Checked before the form is built, because the body carries the access token.
    if (base.isEmpty() || !CCoverNetwork::isAllowed(url)) {
        RP_LOG(5, "CDevItemWnd::SetCamInfo", "capture address refused (https, or http to 127.0.0.1 only)");
        return;
    }
    // A camera with isTrust set is asked for with the other of the two tokens.
    const std::string token = m_pCamInfo.isTrust ? g_pTrustAccessToken.get() : g_pAccessToken.get();
    // Values are percent-encoded, so a serial cannot add or change a field.
    QUrlQuery form;
    // Encoding by hand matters for a plus sign too: QUrlQuery would leave it as it is, and a form
    // reader takes it for a space. So "a+b" is sent as "a%2Bb".
    form.addQueryItem(QStringLiteral("accessToken"),
                      QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLocal8Bit(token.c_str()))));
    form.addQueryItem(QStringLiteral("deviceSerial"), QString::fromLatin1(QUrl::toPercentEncoding(
                                                          QString::fromLocal8Bit(m_pCamInfo.deviceSerial.c_str()))));
    form.addQueryItem(QStringLiteral("channelNo"), QString::number(m_pCamInfo.channelNo));
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    request.setSslConfiguration(CCoverNetwork::sslConfiguration());
    request.setAttribute(kKindAttr, QStringLiteral("GetPicUrl"));
    request.setAttribute(kRedirectsAttr, 0);
    startReply(CCoverNetwork::manager()->post(request, form.query(QUrl::FullyEncoded).toUtf8()),
               QStringLiteral("GetPicUrl"));
}

// Redirected pictures come through here as well, so each new address is checked before it is
// fetched.
void CDevItemWnd::sendPictureGet(const QUrl &url, int redirects)
{
    if (!CCoverNetwork::isAllowed(url)) {
        RP_LOG(5, "CDevItemWnd::ReplyPicFinished", "picture address refused (https, or http to 127.0.0.1 only)");
        return;
    }
    QNetworkRequest request(url);
    request.setSslConfiguration(CCoverNetwork::sslConfiguration());
    request.setAttribute(kKindAttr, QStringLiteral("GetPicContent"));
    request.setAttribute(kRedirectsAttr, redirects);
    startReply(CCoverNetwork::manager()->get(request), QStringLiteral("GetPicContent"));
}

void CDevItemWnd::startReply(QNetworkReply *reply, const QString &)
{
    // The card's replies go with it: a card that dies aborts its downloads.
    reply->setParent(this);
    // total is -1 while the server names no length, so the bytes received are checked too. abort
    // makes the reply finish with an error, and ReplyPicFinished then drops it.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        if (received > CCoverNetwork::kMaxBytes || total > CCoverNetwork::kMaxBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { ReplyPicFinished(reply); });
}

// Handles the end of both kinds of request: errors first, then redirects, then the size, and only
// then the content. Whichever check fails, the card keeps the picture it has.
void CDevItemWnd::ReplyPicFinished(QNetworkReply *reply)
{
    if (!reply)
        return;
    // Not deleted directly, as this runs inside the reply's own signal.
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        RP_LOG(5, "CDevItemWnd::ReplyPicFinished", "ReplyPicFinished Error:%d", int(reply->error()));
        return;
    }
    const QString kind = reply->request().attribute(kKindAttr).toString();
    const QVariant target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
    // With the manual policy a redirect arrives as a reply without error, so it has to be caught
    // before the body is taken for content.
    if (target.isValid() && !target.toUrl().isEmpty()) {
        const int redirects = reply->request().attribute(kRedirectsAttr).toInt();
        // With a limit of 3, replies that carry a count of 0, 1 or 2 may lead on; one that carries
        // 3 is the last and may not redirect again.
        if (redirects >= CCoverNetwork::kMaxRedirects) {
            RP_LOG(5, "CDevItemWnd::ReplyPicFinished", "too many redirects");
            return;
        }
        // A relative target such as /b.jpg is completed with the scheme and host of the reply's
        // own address.
        sendPictureGet(reply->url().resolved(target.toUrl()), redirects + 1);
        return;
    }
    // Reads one byte beyond the limit to tell a full body from one too long: 4194304 bytes pass,
    // and 4194305 are refused without reading the rest.
    const QByteArray body = reply->read(CCoverNetwork::kMaxBytes + 1);
    if (body.size() > CCoverNetwork::kMaxBytes) {
        RP_LOG(5, "CDevItemWnd::ReplyPicFinished", "reply too large");
        return;
    }

    if (kind == QLatin1String("GetPicUrl")) {
        const QJsonDocument doc = QJsonDocument::fromJson(body);
        if (!doc.isObject()) {
            RP_LOG(5, "CDevItemWnd::ReplyPicFinished", "GetPicUrl Json Parse Error");
            return;
        }
        const QJsonObject root = doc.object();
        const QString code = readCode(root.value(QLatin1String("code")));
        if (code != QLatin1String("200")) {
            RP_LOG(5, "CDevItemWnd::ReplyPicFinished", "GetPicUrl Error:%s", code.toLocal8Bit().constData());
            if (code == QLatin1String("10002"))
                emit sigAcesLosEff();
            return;
        }
        // A missing or mistyped field gives an empty object or string at each step, so the one
        // check for an empty address covers them all.
        const QString picUrl = root.value(QLatin1String("data")).toObject().value(QLatin1String("picUrl")).toString();
        if (picUrl.isEmpty())
            return;
        // The picture has its own redirect count, starting at 0.
        sendPictureGet(QUrl(picUrl, QUrl::StrictMode), 0);
    } else if (kind == QLatin1String("GetPicContent")) {
        const QString path = CCoverImgFile::filePath(m_pCamInfo.deviceSerial, m_pCamInfo.channelNo);
        RP_LOG(3, "CDevItemWnd::ReplyPicFinished", "strFilePath:%s", path.toLocal8Bit().constData());
        // Raised before storing, so a file read still under way cannot put the old cover over the
        // downloaded one. If another request follows this one, the download is still written to
        // the file but not shown.
        const quint64 request = ++m_nCoverRequest;
        CCoverLoader::instance()->storeDownload(
            body, path, ui->picLabel->size(), this, [this, request, path](const CCoverLoader::Result &result) {
                if (result.picture.isNull())
                    return; // not a picture: nothing shown, nothing stored
                if (!result.stored)
                    RP_LOG(5, "CDevItemWnd::ReplyPicFinished", "cannot save %s", path.toLocal8Bit().constData());
                if (request == m_nCoverRequest)
                    showPicture(result.picture);
            });
    }
}

// The same slot under the other spelling of the type, for the by-name connection in the
// constructor.
void CDevItemWnd::UpdateCoverImgSlotStd(std::string devSerial, int channelNo)
{
    UpdateCoverImgSlot(devSerial, channelNo);
}

// The signal tells of covers of any camera, so serial and channel must both match. The file is
// read again without a capture request, even if nothing readable is found.
void CDevItemWnd::UpdateCoverImgSlot(string devSerial, int channelNo)
{
    if (devSerial != m_pCamInfo.deviceSerial || channelNo != m_pCamInfo.channelNo)
        return;
    requestCoverFile(false);
}

// ---- position pop-up ----

void CDevItemWnd::OnGetCamOrgListSlot(QString result, int orgId)
{
    // The client is shared, and its answers reach every card that is waiting; other organisations'
    // answers are ignored.
    if (orgId != m_pCamInfo.orgId)
        return;
    // Stopped first, or the timeout would later write its error over the answer.
    if (m_nOrgTimerId != -1) {
        killTimer(m_nOrgTimerId);
        m_nOrgTimerId = -1;
    }
    // One answer settles the query; without this the card would react to later answers for the
    // same organisation.
    disconnect(CHttpClient::getInstance(), &CHttpClient::GetCamOrgListSignal, this, &CDevItemWnd::OnGetCamOrgListSlot);
    QString shortPath;
    QString fullPath;
    CJasonParse parser;
    parser.ParseCamOrgList(result.toLocal8Bit().toStdString(), m_pPosLabel ? m_pPosLabel->font() : font(), &shortPath,
                           &fullPath);
    // Both forms stay in the record, while the pop-up shows the short one.
    m_pCamInfo.strOrgPath = shortPath;
    m_pCamInfo.strFullOrgPath = fullPath;
    setPositionText(shortPath);
}

void CDevItemWnd::slot_getcamGrpInfRslt(QString result, QString strSerl)
{
    if (strSerl != QString::fromLocal8Bit(m_pCamInfo.deviceSerial.c_str()))
        return;
    if (m_nGrpTimerId != -1) {
        killTimer(m_nGrpTimerId);
        m_nGrpTimerId = -1;
    }
    disconnect(CHttpClient::getInstance(), &CHttpClient::sigCamGrpInfRslt, this, &CDevItemWnd::slot_getcamGrpInfRslt);
    QString msg;
    QString code;
    // Emptied first, since the names are appended below and a second answer would otherwise add to
    // the first.
    m_pCamInfo.grpList.clear();
    m_pCamInfo.strGrpNames.clear();
    if (QJsParse::GetInstance()->parseCamGrpLstInf(result, m_pCamInfo.grpList, msg, code)) {
        // Each name is followed by a semicolon, the last one too: groups A and B give "A;B;".
        for (const GROUP_INFO &group : m_pCamInfo.grpList)
            m_pCamInfo.strGrpNames += group.groupName + QLatin1Char(';');
        m_pCamInfo.grpInfState = 1;
    } else {
        // The names are empty at this point, so a failed parse also clears the waiting text from
        // the pop-up.
        m_pCamInfo.grpInfState = 2;
    }
    setPositionText(m_pCamInfo.strGrpNames);
}

// The timers from startTimer repeat, so each is killed at its first turn. Disconnecting as well
// makes an answer that comes after the timeout go unheard, and the error text stays.
void CDevItemWnd::timerEvent(QTimerEvent *event)
{
    const int id = event->timerId();
    CHttpClient *client = CHttpClient::getInstance();
    if (id == m_nOrgTimerId) {
        killTimer(id);
        m_nOrgTimerId = -1;
        disconnect(client, &CHttpClient::GetCamOrgListSignal, this, &CDevItemWnd::OnGetCamOrgListSlot);
        setPositionText(QStringLiteral("网络异常！"));
    } else if (id == m_nGrpTimerId) {
        killTimer(id);
        m_nGrpTimerId = -1;
        disconnect(client, &CHttpClient::sigCamGrpInfRslt, this, &CDevItemWnd::slot_getcamGrpInfRslt);
        setPositionText(QStringLiteral("网络异常！"));
    } else {
        QWidget::timerEvent(event);
    }
}

// ---- states ----

void CDevItemWnd::slotUpdateBigLstPlayingState(int camerId, bool bSert)
{
    RP_LOG(3, "CDevItemWnd::slotUpdateBigLstPlayingState", "camerId:%d", camerId);
    // The view tells all its cards about every change, so each one picks out its own camera.
    if (camerId != m_pCamInfo.id)
        return;
    RP_LOG(3, "CDevItemWnd::slotUpdateBigLstPlayingState", "bSert:%d", int(bSert));
    SetPlayingState(bSert);
}

void CDevItemWnd::SetPlayingState(bool bPlaying)
{
    ui->PlayingCtrl->setVisible(bPlaying);
    CCamItemStyle::setState(ui->devNameLabel, "playing", bPlaying);
}

void CDevItemWnd::SetCloudBtnStatus(int type)
{
    CCamItemStyle::showCloudState(ui->cloundStateBtn, type);
}

// ---- input and painting ----

void CDevItemWnd::fitSmallName()
{
    QLabel *label = ui->devNameLabel;
    // Applies the style sheet now; before that, the font and padding measured below could still be
    // the defaults.
    label->ensurePolished();
    // The room QLabel draws in: its contents less margins and the indent it
    // adds on its own beside a frame (the style sheet's padding).
    int room = label->contentsRect().width() - 2 * label->margin();
    // With a contents width of 60, no margin, automatic indent and an x 7 px wide, the room is 60
    // - 7 / 2 = 57 px.
    if (label->indent() > 0)
        room -= label->indent();
    else if (label->indent() < 0 && label->frameWidth() > 0)
        room -= label->fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 - label->margin();
    // Always elided from the full name, so a name cut short in a narrow label grows back when the
    // label widens. The tooltip is set just when something was cut.
    const QString shown = CPanelText::elided(label, m_strSmallName, room);
    CPanelText::setPlainText(label, shown);
    label->setToolTip(shown != m_strSmallName ? CPanelText::plainToolTip(m_strSmallName) : QString());
}

bool CDevItemWnd::paintDisabledCover()
{
    // A disabled label makes the greyed picture again on every paint (a scroll
    // repaints every offline card in view): it is made once per picture here
    // and drawn as the label would.
    QLabel *label = ui->picLabel;
    const QPixmap picture = label->pixmap(Qt::ReturnByValue);
    // Taken over only if the picture fills the label pixel for pixel. An 88 x 51 picture in an 88
    // x 51 label qualifies at a device ratio of 1; at a ratio of 2 it does not, and false lets the
    // label paint itself.
    if (picture.isNull() || !label->hasScaledContents() || label->margin() != 0
        || picture.size() != label->contentsRect().size() * label->devicePixelRatioF())
        return false;
    // The cache key changes with the picture, so a new cover gets a new grey copy while repaints
    // reuse the old one.
    if (m_nGreyedKey != picture.cacheKey() || m_greyedCover.isNull()) {
        QStyleOption option;
        option.initFrom(label);
        m_greyedCover = label->style()->generatedIconPixmap(QIcon::Disabled, picture, &option);
        m_nGreyedKey = picture.cacheKey();
    }
    QPainter painter(label);
    label->style()->drawItemPixmap(&painter, label->contentsRect(), int(label->alignment()), m_greyedCover);
    // Tells the event filter to swallow the paint event; otherwise the label would paint over
    // this.
    return true;
}

// Serves four watched objects: the cover's painting, the small name's fit, the position pop-up and
// the card's hover look. Apart from a cover painted here, the events go on to the object they were
// meant for.
bool CDevItemWnd::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->picLabel) {
        if (event->type() == QEvent::Paint && !ui->picLabel->isEnabled())
            return paintDisabledCover();
        return false;
    }
    if (watched == ui->devNameLabel) {
        // A large card's name is cut to a fixed width in SetCamInfo, so only the small one follows
        // the label.
        if (event->type() == QEvent::Resize && !m_bBigItem)
            fitSmallName();
        return QWidget::eventFilter(watched, event);
    }
    if (watched == ui->devPos && m_pPosLabel) {
        if (event->type() == QEvent::Enter) {
            m_pPosLabel->show();
            m_pPosLabel->raise();
        } else if (event->type() == QEvent::Leave) {
            m_pPosLabel->hide();
        }
    } else if (watched == this) {
        if (event->type() == QEvent::Enter)
            SetHoverStyle(true);
        else if (event->type() == QEvent::Leave)
            SetHoverStyle(false);
    }
    return false;
}

void CDevItemWnd::mousePressEvent(QMouseEvent *event)
{
    // A right press with renaming allowed ends here. Others go to the base class, which ignores
    // them, so they travel on to the parent view that picks cells and starts drags.
    if (event->button() == Qt::RightButton && m_bRenameEnable) {
        CCamItemStyle::execRenameMenu(this, [this] { OnModifyChannelName(); });
        return;
    }
    QWidget::mousePressEvent(event);
}

void CDevItemWnd::OnModifyChannelName()
{
    // Hands out the record as it stands now, with the cover path and position found since
    // SetCamInfo.
    emit signalModifyChannelName(m_pCamInfo);
}

// A subclass of QWidget does not draw its style sheet background by itself; this lets the style do
// it.
void CDevItemWnd::paintEvent(QPaintEvent *)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
