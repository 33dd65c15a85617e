/*
 * Looks up the recorded fragments of a camera in a chosen time range and shows them beside a
 * download queue. setPlyingCamInf fills the choosing pages; a search runs through query,
 * queryRange and schVdInf to sendQuery, and slot_recVdInf has the reply parsed on a worker thread
 * before showQueryResult displays it. The request id, m_bQueryWaiting and m_nParseGen together
 * keep the result of a replaced search off the page. The source tabs share one page and differ in
 * m_nRecType, while the queue's signals keep the count on its tab.
 */
#include "clddownwnd.h"
#include "ui_clddownwnd.h"

#include "aestext.h"
#include "camencryptcodemap.h"
#include "desktopwindows.h"
#include "downgrplst.h"
#include "hintwnd.h"
#include "httpclient.h"
#include "moduleglobals.h"
#include "recallglobals.h"
#include "recalllog.h"
#include "singledevitem.h"
#include "singlevditem.h"

#include <QDateTime>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMovie>
#include <QPainter>
#include <QStyleOption>
#include <QTimer>

namespace {

const QString kFont = QStringLiteral("font-size:14px;font-family:\"Microsoft YaHei\";");
const QString kQueueText = QStringLiteral("下载队列（%1）");
const QString kNetError = QStringLiteral("网络异常，请稍后重试");

QString twoDigits(int n)
{
    // Pads with a zero, so 7 gives "07". The combo boxes show this text and queryRange parses it
    // with "hh-mm", which expects two digits.
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

int jsonInt(const QJsonValue& value)
{
    // A number sent as text, such as "3", gives 0 here.
    return value.isDouble() ? value.toInt() : 0;
}

qint64 jsonInt64(const QJsonValue& value)
{
    // A double holds whole numbers exactly up to 9007199254740992, enough for sizes and lengths;
    // ids and times go through TCamVidInf::numberFromText instead.
    return value.isDouble() ? qint64(value.toDouble()) : 0;
}

QString jsonText(const QJsonValue& value)
{
    return value.isString() ? value.toString() : QString();
}

// Local case labels for the switch in fragmentOf; the service never sees their values, so their
// order is free.
enum FieldKey {
    kRecType, kChannelNo, kFileType, kCloudType, kLocked, kCrypt, kType, kStorageVersion, kVideoType, kStartTime,
    kEndTime, kId, kFileSize, kCreateTime, kVideoLong, kDeviceSerial, kLocalType, kChannelType, kFileId, kOwnerId,
    kFileName, kFileIndex, kKeyChecksum, kCoverPic, kDownloadPath
};

// One pass over the element's keys (a reply holds up to 500 of them).
TCamVidInf fragmentOf(const QJsonObject& o)
{
    // Built on the first call and just read afterwards. ParsVidInf runs on worker threads, and C++
    // makes the first initialization of a local static safe when two of them arrive together.
    static const QHash<QString, int> keys{
        {QStringLiteral("recType"), kRecType}, {QStringLiteral("channelNo"), kChannelNo},
        {QStringLiteral("fileType"), kFileType}, {QStringLiteral("cloudType"), kCloudType},
        {QStringLiteral("locked"), kLocked}, {QStringLiteral("crypt"), kCrypt}, {QStringLiteral("type"), kType},
        {QStringLiteral("iStorageVersion"), kStorageVersion}, {QStringLiteral("videoType"), kVideoType},
        {QStringLiteral("startTime"), kStartTime}, {QStringLiteral("endTime"), kEndTime}, {QStringLiteral("id"), kId},
        {QStringLiteral("fileSize"), kFileSize}, {QStringLiteral("createTime"), kCreateTime},
        {QStringLiteral("videoLong"), kVideoLong}, {QStringLiteral("deviceSerial"), kDeviceSerial},
        {QStringLiteral("localType"), kLocalType}, {QStringLiteral("channelType"), kChannelType},
        {QStringLiteral("fileId"), kFileId}, {QStringLiteral("ownerId"), kOwnerId},
        {QStringLiteral("fileName"), kFileName}, {QStringLiteral("fileIndex"), kFileIndex},
        {QStringLiteral("keyChecksum"), kKeyChecksum}, {QStringLiteral("coverPic"), kCoverPic},
        {QStringLiteral("downloadPath"), kDownloadPath}};
    // A key that is absent from the reply leaves its field as the TCamVidInf constructor set it.
    TCamVidInf f;
    for (auto it = o.constBegin(); it != o.constEnd(); ++it) {
        const QJsonValue v = it.value();
        // An unknown key gives -1, which no FieldKey has, and falls to default, so new fields in
        // the reply are ignored.
        switch (keys.value(it.key(), -1)) {
        case kRecType: f.recType = jsonInt(v); break;
        case kChannelNo: f.channelNo = jsonInt(v); break;
        case kFileType: f.fileType = jsonInt(v); break;
        case kCloudType: f.cloudType = jsonInt(v); break;
        case kLocked: f.locked = jsonInt(v); break;
        case kCrypt: f.crypt = jsonInt(v); break;
        case kType: f.type = jsonInt(v); break;
        case kStorageVersion: f.iStorageVersion = jsonInt(v); break;
        case kVideoType: f.videoType = jsonInt(v); break;
        case kStartTime: f.startTime = TCamVidInf::numberFromText(v); break;
        case kEndTime: f.endTime = TCamVidInf::numberFromText(v); break;
        case kId: f.id = TCamVidInf::numberFromText(v); break;
        case kFileSize: f.fileSize = jsonInt64(v); break;
        case kCreateTime: f.createTime = TCamVidInf::numberFromText(v); break;
        case kVideoLong: f.videoLong = jsonInt64(v); break;
        case kDeviceSerial: f.deviceSerial = jsonText(v); break;
        case kLocalType: f.localType = jsonText(v); break;
        case kChannelType: f.channelType = jsonText(v); break;
        case kFileId: f.fileId = jsonText(v); break;
        case kOwnerId: f.ownerId = jsonText(v); break;
        case kFileName: f.fileName = jsonText(v); break;
        case kFileIndex: f.fileIndex = jsonText(v); break;
        case kKeyChecksum: f.keyChecksum = jsonText(v); break;
        case kCoverPic: f.coverPic = jsonText(v); break;
        case kDownloadPath: f.downloadPath = jsonText(v); break;
        default: break;
        }
    }
    return f;
}

} // namespace

// Outside any namespace: Q_INIT_RESOURCE declares the resource's init function.
static void initCldDownResources()
{
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    Q_INIT_RESOURCE(clddownwnd);
}

CldDownWnd::CldDownWnd(QWidget* parent)
    : QDialog(parent)
    , ui((initCldDownResources(), new Ui::CldDownWnd))
    , m_pOwner(parent)
{
    // The comma expression that initializes ui has registered the images by now, so setupUi can
    // load them.
    TCamVidInf::registerMetaType();
    qRegisterMetaType<camera_information>("camera_information");
    ui->setupUi(this);
    setObjectName(QStringLiteral("CldDownWnd"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // Its veil darkens the page round the card. Without a compositing
    // manager it is laid over a copy of the page (OpaqueWindows): cut away,
    // the strips of page at its edges would show as if over the dialog.
    DesktopWindows::setVeil(this);
    // Has to be set before InitCtrl, which connects to the client's reply signal if there is a
    // client.
    m_pClient = CHttpClient::getInstance();
    InitCtrl();
    hide();
}

CldDownWnd::~CldDownWnd()
{
    clrVdFragItem();
    delete ui;
}

void CldDownWnd::InitCtrl()
{
    m_bNoCam = false;
    m_nSelRow = 0;
    m_nRecType = 1;
    // In the hour and minute boxes the index equals the value, while durations start at 1, so 5
    // minutes is index 4; setPlyingCamInf and chooseRow count on this. The boxes are filled before
    // their signals are connected, so filling them runs none of the slots that store times.
    for (int h = 0; h < 24; ++h) {
        ui->stTmHourCombBx->addItem(twoDigits(h));
        ui->stTmHourCombBx2->addItem(twoDigits(h));
    }
    for (int d = 1; d <= 30; ++d) {
        ui->durationCombBx->addItem(twoDigits(d));
        ui->durationCombBx2->addItem(twoDigits(d));
    }
    for (int m = 0; m < 60; ++m) {
        ui->stTmMinCombBx->addItem(twoDigits(m));
        ui->stTmMinCombBx2->addItem(twoDigits(m));
    }
    m_strTabNormal = QStringLiteral("QPushButton{") + kFont
        + QStringLiteral("color:#333333;border:none;background:transparent;}QPushButton:hover{color:#7f9dff;}");
    m_strTabCurrent = QStringLiteral("QPushButton{") + kFont
        + QStringLiteral("color:#6186ff;border:none;border-bottom:2px solid #6186ff;background:transparent;}"
                         "QPushButton:hover{color:#6186ff;}");
    ui->selPshBtn->setStyleSheet(m_strTabCurrent);
    ui->lstPshBtn->setStyleSheet(m_strTabNormal);
    ui->localRecordBtn->setStyleSheet(m_strTabNormal);
    ui->stackWgt->setCurrentWidget(ui->selPage);

    connect(ui->clsPshBtn, &QPushButton::clicked, this, &CldDownWnd::slot_clsBtnClcked);
    connect(ui->selPshBtn, &QPushButton::clicked, this, &CldDownWnd::slot_selPshButClked);
    connect(ui->lstPshBtn, &QPushButton::clicked, this, &CldDownWnd::slot_lstPshButClked);
    connect(ui->localRecordBtn, &QPushButton::clicked, this, &CldDownWnd::slot_localRecordBtnClicked);
    connect(ui->sgleSchPshBtn, &QPushButton::clicked, this, &CldDownWnd::slot_sgleSchPshButClked);
    connect(ui->fourSchPshBtn, &QPushButton::clicked, this, &CldDownWnd::slot_fourSchPshButClked);
    // The single page's times are read from the boxes when the search button is clicked, so a
    // change here has nothing to store; the four-camera page below keeps times per row and needs a
    // slot for each box.
    for (QComboBox* box : {ui->stTmHourCombBx, ui->stTmMinCombBx, ui->durationCombBx})
        connect(box, &QComboBox::currentTextChanged, this, &CldDownWnd::slot_singleCmbSelChg);
    connect(ui->stTmHourCombBx2, &QComboBox::currentTextChanged, this, &CldDownWnd::slot_fourCmbHourSelChg);
    connect(ui->stTmMinCombBx2, &QComboBox::currentTextChanged, this, &CldDownWnd::slot_fourCmbMinuteSelChg);
    connect(ui->durationCombBx2, &QComboBox::currentTextChanged, this, &CldDownWnd::slot_fourCmbdurationSelChg);
    connect(ui->retToSelPshBut, &QPushButton::clicked, this, &CldDownWnd::slot_retToSelPshButClked);
    connect(ui->selAllChkBx, &QCheckBox::clicked, this, &CldDownWnd::slot_selAllClked);
    connect(ui->prePshBut, &QPushButton::clicked, this, &CldDownWnd::slot_prePshButClked);
    connect(ui->nxtPshBut, &QPushButton::clicked, this, &CldDownWnd::slot_nxtPshButClked);
    connect(ui->pagePshButFrst, &QPushButton::clicked, this, &CldDownWnd::slot_pagePshButFrstClked);
    connect(ui->pagePshBut1, &QPushButton::clicked, this, &CldDownWnd::slot_pagePshBut1Clked);
    connect(ui->pagePshBut2, &QPushButton::clicked, this, &CldDownWnd::slot_pagePshBut2Clked);
    connect(ui->pagePshBut3, &QPushButton::clicked, this, &CldDownWnd::slot_pagePshBut3Clked);
    connect(ui->pagePshButLst, &QPushButton::clicked, this, &CldDownWnd::slot_pagePshButLstClked);
    connect(ui->dwnPshBut, &QPushButton::clicked, this, &CldDownWnd::slot_dwnPshButClked);
    connect(ui->openDownDirPshBtn, &QPushButton::clicked, this, &CldDownWnd::slot_openDownDirPshBtnClked);
    connect(ui->goDownSetPshBtn, &QPushButton::clicked, this, &CldDownWnd::slot_goDownSetPshBtnClked);
    SingleDevItem* rows[4] = {ui->devWgt1, ui->devWgt2, ui->devWgt3, ui->devWgt4};
    // The index is captured by value, so each row reports its own place, which is also its place
    // in m_tSchTm. The order of this array therefore has to match the one in chooseRow and
    // setPlyingCamInf.
    for (int i = 0; i < 4; ++i)
        connect(rows[i], &SingleDevItem::sigSel, this,
                [this, i](camera_information camera, QString date) { chooseRow(i, camera, date); });
    connect(ui->dwnGrpLstWgt, &DownGrpLst::sigEmpty, this, &CldDownWnd::slot_empty);
    connect(ui->dwnGrpLstWgt, &DownGrpLst::SigNotEmpty, this, &CldDownWnd::slot_NotEmpty);
    connect(ui->dwnGrpLstWgt, &DownGrpLst::sigQueNumChg, this, &CldDownWnd::slot_queNumChg);
    if (m_pClient)
        connect(m_pClient, &CHttpClient::sigGetVdInf, this, &CldDownWnd::slot_recVdInf);
    ui->wrgNtLbl->hide();
    ui->wrgNtLbl2->hide();

    m_pLoading = new QMovie(QStringLiteral(":/recallplayer/Skin/main/icon_loading.gif"), QByteArray(), this);
    ui->ldPicLbl->setMovie(m_pLoading);
    const QString page = QStringLiteral("QPushButton{font-size:12px;font-family:\"Microsoft YaHei\";border:none;"
                                        "background:transparent;color:%1;}"
                                        "QPushButton:hover{color:#7f9dff;}QPushButton:disabled{color:#cecece;}");
    m_strPageNormal = page.arg(QStringLiteral("#666666"));
    m_strPageCurrent = page.arg(QStringLiteral("#3e7Cfa"));
    for (QPushButton* b : {ui->prePshBut, ui->nxtPshBut, ui->pagePshButFrst, ui->pagePshBut1, ui->pagePshBut2,
                           ui->pagePshBut3, ui->pagePshButLst})
        b->setStyleSheet(m_strPageNormal);
    // Keeps a few tiles together in the top left corner instead of spreading them over the area.
    ui->rstGrdLayout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Appended, so the rules the form gave the area stay in force. The tiles inherit the sheet
    // from their container and it is set once for them all.
    ui->scrollAreaWidgetContents->setStyleSheet(ui->scrollAreaWidgetContents->styleSheet()
                                                + SingleVdItem::sharedStyleSheet());
    ui->dwnGrpLstWgt->setOwnerWnd(m_pOwner);

    m_pToast = new HintWnd(QStringLiteral("托管设备不支持云录像下载"), 244, 32, 1, 0, 0, this);
    m_pToast->hide();
    // Single shot with interval 0: a start defers one call of buildPendingTiles until control is
    // back in the event loop, so input and painting get their turn in between. The drop timer
    // below works the same way for dropDyingTiles.
    m_pTileTimer = new QTimer(this);
    m_pTileTimer->setSingleShot(true);
    m_pTileTimer->setInterval(0);
    connect(m_pTileTimer, &QTimer::timeout, this, [this] { buildPendingTiles(1); });
    m_pDropTimer = new QTimer(this);
    m_pDropTimer->setSingleShot(true);
    m_pDropTimer->setInterval(0);
    connect(m_pDropTimer, &QTimer::timeout, this, &CldDownWnd::dropDyingTiles);
    m_pToastTimer = new QTimer(this);
    m_pToastTimer->setSingleShot(true);
    connect(m_pToastTimer, &QTimer::timeout, this, &CldDownWnd::slot_toastTmout);
}

void CldDownWnd::setHttpClient(CHttpClient* client)
{
    // The old client is cut off first, so a late reply of its cannot reach this dialog. The id is
    // cleared because ids of two clients may coincide, and a waiting query is dropped, not passed
    // on to the new client. Null is allowed; sendQuery then does nothing.
    if (m_pClient)
        disconnect(m_pClient, &CHttpClient::sigGetVdInf, this, &CldDownWnd::slot_recVdInf);
    m_pClient = client;
    m_nVdInfReqId = 0;
    m_bQueryWaiting = false;
    if (m_pClient)
        connect(m_pClient, &CHttpClient::sigGetVdInf, this, &CldDownWnd::slot_recVdInf);
}

DownGrpLst* CldDownWnd::queue() const
{
    return ui->dwnGrpLstWgt;
}

// ---- the module's operations ----

CldDownWnd::TSchTmInf CldDownWnd::splitSttTm(const QString& text) const
{
    TSchTmInf t;
    // A text ending in 14:07:30 gives hour 14 and minute 7, and the seconds are dropped. A text
    // that does not parse gives an empty date and -1 for hour and minute: the boxes then show no
    // choice, and query stops at the empty date.
    const QDateTime when = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    t.strDate = when.date().toString(QStringLiteral("yyyy-MM-dd"));
    t.nHour = when.time().hour();
    t.nMinute = when.time().minute();
    t.nDuration = 5;
    return t;
}

void CldDownWnd::setPlyingCamInf(QString layout, QMap<int, CAMERA_INFORMATION> cameras, QMap<int, QString> startTimes)
{
    m_strLayout = layout;
    // Restored downloads of these cameras take their verification codes.
    ui->dwnGrpLstWgt->takeCameraCodes(cameras.values());
    // Clears the times of the former cameras, since a layout with fewer cameras does not overwrite
    // every entry.
    for (TSchTmInf& t : m_tSchTm)
        t = TSchTmInf();
    ui->selPshBtn->setStyleSheet(m_strTabCurrent);
    ui->lstPshBtn->setStyleSheet(m_strTabNormal);
    ui->localRecordBtn->setStyleSheet(m_strTabNormal);
    ui->stackWgt->setCurrentWidget(ui->selPage);
    m_nRecType = 1;
    if (cameras.isEmpty()) {
        m_bNoCam = true;
        showNoDevPage();
        return;
    }
    m_bNoCam = false;
    // QMap sorts its keys, so keys.first() and cameras.first() belong to the same camera, the one
    // with the smallest key. Start times are looked up by the same key; a missing one counts as an
    // empty text.
    const QList<int> keys = cameras.keys();
    const auto setTimes = [](const TSchTmInf& t, QComboBox* hour, QComboBox* minute, QComboBox* duration) {
        hour->setCurrentIndex(t.nHour);
        minute->setCurrentIndex(t.nMinute);
        // A duration of 0 has no entry in the box, so the present choice stays.
        if (t.nDuration > 0)
            duration->setCurrentIndex(t.nDuration - 1);
    };
    if (layout == QLatin1String("1x1")) {
        m_nSelRow = 0;
        m_nLayoutMode = 1;
        ui->stackedWidget->setCurrentWidget(ui->singleDevPage);
        m_tSchTm[0] = splitSttTm(startTimes.value(keys.first()));
        ui->devWgt->initInf(cameras.first(), m_tSchTm[0].strDate, 1);
        ui->dateLbl->setText(m_tSchTm[0].strDate);
        setTimes(m_tSchTm[0], ui->stTmHourCombBx, ui->stTmMinCombBx, ui->durationCombBx);
        m_tSelCam = cameras.first();
        m_strSelDate = m_tSchTm[0].strDate;
    } else if (layout == QLatin1String("2x2")) {
        m_nLayoutMode = 4;
        ui->stackedWidget->setCurrentWidget(ui->fourDevPage);
        // Set before setTimes, because changing the boxes of this page runs slots that write into
        // the entry of the selected row.
        m_nSelRow = 0;
        m_tSchTm[0] = splitSttTm(startTimes.value(keys.first()));
        ui->dateLbl2->setText(m_tSchTm[0].strDate);
        setTimes(m_tSchTm[0], ui->stTmHourCombBx2, ui->stTmMinCombBx2, ui->durationCombBx2);
        m_tSelCam = cameras.first();
        m_strSelDate = m_tSchTm[0].strDate;
        SingleDevItem* rows[4] = {ui->devWgt1, ui->devWgt2, ui->devWgt3, ui->devWgt4};
        rows[0]->initInf(cameras.first(), m_tSchTm[0].strDate, 1);
        if (keys.size() <= 4) {
            // Rows are filled in key order without gaps: keys 0, 2 and 3 take rows 0 to 2, and the
            // fourth row is given an empty camera.
            for (int i = 1; i < 4; ++i) {
                if (i < keys.size()) {
                    m_tSchTm[i] = splitSttTm(startTimes.value(keys.at(i)));
                    rows[i]->initInf(cameras.value(keys.at(i)), m_tSchTm[i].strDate, 0);
                } else {
                    rows[i]->initInf(CAMERA_INFORMATION(), QString(), 2);
                }
            }
        }
    }
}

void CldDownWnd::setCldSvPath(QString path)
{
    m_strSavePath = path;
    ui->dwnGrpLstWgt->setCldSvPath(path);
}

void CldDownWnd::readDwnUnsucCld(QString serverLabel, int userId, int companyId)
{
    // Added and not assigned, so downloads that are already in the queue keep counting.
    m_nQueNum += ui->dwnGrpLstWgt->readDwnUnsucCld(serverLabel, userId, companyId);
    setQueueText();
}

void CldDownWnd::saveDwnUnsuc(QString serverLabel, int userId, int companyId)
{
    ui->dwnGrpLstWgt->saveDwnUnsuc(serverLabel, userId, companyId);
}

void CldDownWnd::upCamBkImg(CAMERA_INFORMATION camera)
{
    if (m_nLayoutMode == 1) {
        ui->devWgt->upCldWndBk(camera);
    } else if (m_nLayoutMode == 4) {
        // Offers the camera to the rows in turn and stops at the first that returns 0.
        for (SingleDevItem* row : {ui->devWgt1, ui->devWgt2, ui->devWgt3, ui->devWgt4})
            if (row->upCldWndBk(camera) == 0)
                break;
    }
}

void CldDownWnd::moveToastWnd()
{
    if (m_pToast && m_pToast->isVisible())
        m_pToast->moveToParentCenter();
}

void CldDownWnd::hideToastWnd()
{
    m_pToast->hide();
    if (m_pToastTimer->isActive())
        m_pToastTimer->stop();
}

void CldDownWnd::showToastWnd(QString strText)
{
    // Every call begins a new period: a toast shown 2 s after another stays until 5 s after the
    // first appeared.
    m_pToastTimer->stop();
    m_pToast->setAlignMode(3, 0);
    m_pToast->setText(strText);
    m_pToast->show();
    m_pToast->moveToParentCenter();
    m_pToastTimer->start(3000);
}

void CldDownWnd::slot_toastTmout()
{
    if (m_pToast->isVisible())
        m_pToast->hide();
}

void CldDownWnd::setQueueText()
{
    ui->lstPshBtn->setText(kQueueText.arg(m_nQueNum));
}

// ---- tabs, rows and times ----

void CldDownWnd::showNoDevPage()
{
    ui->stackedWidget->setCurrentWidget(ui->emptyPage);
    m_tSelCam = CAMERA_INFORMATION();
    m_strSelDate.clear();
}

void CldDownWnd::hideWrgNt()
{
    if (ui->wrgNtLbl2->isVisible())
        ui->wrgNtLbl2->hide();
    if (ui->wrgNtLbl->isVisible())
        ui->wrgNtLbl->hide();
}

void CldDownWnd::switchSourceTab(int recType, QPushButton* tab)
{
    // Compared before m_nRecType is overwritten. Results belong to the source they were searched
    // in, so a change of source drops them and returns to the choosing page; a click on the same
    // source keeps them.
    const bool changed = m_nRecType != recType;
    m_nRecType = recType;
    for (QPushButton* b : {ui->selPshBtn, ui->localRecordBtn, ui->lstPshBtn})
        b->setStyleSheet(b == tab ? m_strTabCurrent : m_strTabNormal);
    ui->stackWgt->setCurrentWidget(ui->selPage);
    if (changed)
        slot_retToSelPshButClked();
    // Comes after slot_retToSelPshButClked, which may have put a device page of an earlier layout
    // in front.
    if (m_bNoCam)
        showNoDevPage();
    hideWrgNt();
}

void CldDownWnd::slot_selPshButClked()
{
    switchSourceTab(1, ui->selPshBtn);
}

void CldDownWnd::slot_localRecordBtnClicked()
{
    switchSourceTab(2, ui->localRecordBtn);
}

void CldDownWnd::slot_lstPshButClked()
{
    // m_nRecType is left alone here, so going from the queue back to the source tab used before
    // finds its results still there.
    hideToastWnd();
    ui->lstPshBtn->setStyleSheet(m_strTabCurrent);
    ui->selPshBtn->setStyleSheet(m_strTabNormal);
    ui->localRecordBtn->setStyleSheet(m_strTabNormal);
    ui->stackWgt->setCurrentWidget(ui->lstPage);
    // The page follows the number of groups in the list, not m_nQueNum, which is the count shown
    // on the tab.
    ui->downStkWgt->setCurrentWidget(ui->dwnGrpLstWgt->getGrpNum() > 0 ? ui->hasPage : ui->nonePage);
}

void CldDownWnd::chooseRow(int row, const CAMERA_INFORMATION& camera, const QString& date)
{
    // Has to change before the boxes do: their slots write into m_tSchTm[m_nSelRow], and with the
    // old index the new row's times would overwrite those of the row just left.
    m_nSelRow = row;
    m_tSelCam = camera;
    m_strSelDate = date;
    ui->dateLbl2->setText(date);
    // A copy, as those slots write into the same entry while the boxes are being set one after
    // another.
    const TSchTmInf t = m_tSchTm[row];
    ui->stTmHourCombBx2->setCurrentIndex(t.nHour);
    ui->stTmMinCombBx2->setCurrentIndex(t.nMinute);
    if (t.nDuration > 0)
        ui->durationCombBx2->setCurrentIndex(t.nDuration - 1);
    SingleDevItem* rows[4] = {ui->devWgt1, ui->devWgt2, ui->devWgt3, ui->devWgt4};
    for (int i = 0; i < 4; ++i)
        if (i != row)
            rows[i]->cancelSel();
}

void CldDownWnd::slot_singleCmbSelChg()
{
    if (ui->wrgNtLbl->isVisible())
        ui->wrgNtLbl->hide();
}

void CldDownWnd::slot_fourCmbHourSelChg()
{
    if (ui->wrgNtLbl2->isVisible())
        ui->wrgNtLbl2->hide();
    // Kept per row, so chooseRow can bring the time back when the row is picked again. The box
    // text "07" is stored as 7.
    if (m_nSelRow >= 0 && m_nSelRow < 4)
        m_tSchTm[m_nSelRow].nHour = ui->stTmHourCombBx2->currentText().toInt();
}

void CldDownWnd::slot_fourCmbMinuteSelChg()
{
    if (ui->wrgNtLbl2->isVisible())
        ui->wrgNtLbl2->hide();
    if (m_nSelRow >= 0 && m_nSelRow < 4)
        m_tSchTm[m_nSelRow].nMinute = ui->stTmMinCombBx2->currentText().toInt();
}

void CldDownWnd::slot_fourCmbdurationSelChg()
{
    if (ui->wrgNtLbl2->isVisible())
        ui->wrgNtLbl2->hide();
    if (m_nSelRow >= 0 && m_nSelRow < 4)
        m_tSchTm[m_nSelRow].nDuration = ui->durationCombBx2->currentText().toInt();
}

// ---- the fragment query ----

bool CldDownWnd::queryRange(const QString& date, const QString& hour, const QString& minute, const QString& duration,
                            qint64* start, qint64* end, QString* condition)
{
    const QString format = QStringLiteral("yyyy-MM-dd hh-mm");
    // Date, hour and minute are parsed together as local time. An empty date or box makes the
    // parse fail, and the caller's values then stay untouched.
    const QDateTime from = QDateTime::fromString(QStringLiteral("%1 %2-%3").arg(date, hour, minute), format);
    const QDateTime dayEnd = QDateTime::fromString(QStringLiteral("%1 23-59").arg(date), format);
    if (!from.isValid() || !dayEnd.isValid())
        return false;
    // The range never leaves the chosen day: 23:50 with 30 minutes would end at 00:20, so it is
    // cut to 23:59 and the condition reads "23:50-23:59".
    QDateTime to = from.addSecs(qint64(duration.toInt()) * 60);
    if (to > dayEnd)
        to = dayEnd;
    *start = from.toMSecsSinceEpoch();
    *end = to.toMSecsSinceEpoch();
    // Both ends as hh:mm (the end read "0:5" without its zeros).
    *condition = QStringLiteral("%1-%2").arg(from.toString(QStringLiteral("hh:mm")), to.toString(QStringLiteral("hh:mm")));
    return true;
}

void CldDownWnd::slot_sgleSchPshButClked()
{
    query(ui->stTmHourCombBx->currentText(), ui->stTmMinCombBx->currentText(), ui->durationCombBx->currentText());
}

void CldDownWnd::slot_fourSchPshButClked()
{
    query(ui->stTmHourCombBx2->currentText(), ui->stTmMinCombBx2->currentText(), ui->durationCombBx2->currentText());
}

void CldDownWnd::query(const QString& hour, const QString& minute, const QString& duration)
{
    emptySelection();
    // showNoDevPage clears both, so nothing is sent when there is no camera to search.
    if (m_tSelCam.deviceSerial.empty() || m_strSelDate.isEmpty())
        return;
    qint64 start = 0;
    qint64 end = 0;
    QString condition;
    if (!queryRange(m_strSelDate, hour, minute, duration, &start, &end, &condition))
        return;
    schVdInf(start, end, condition);
}

void CldDownWnd::schVdInf(qint64 start, qint64 end, const QString& condition)
{
    ++m_nParseGen; // a result still being read belongs to an older query
    // Kept in members because a query that has to wait is sent later from slot_recVdInf, and
    // because the fragments of the reply are cut to this same range.
    m_nQuerySttTm = start;
    m_nQueryEndTm = end;
    sendQuery();
    ui->selDevNmLbl->setText(QString::fromLocal8Bit(m_tSelCam.channelName.c_str()));
    ui->searchDateLbl->setText(m_strSelDate);
    ui->searchTmConLbl->setText(condition);
    ui->stackedWidget->setCurrentWidget(ui->schRstPage);
    // Shown even if the query is still waiting for its turn; showQueryResult replaces this page
    // and stops the animation.
    ui->rstLstWgt->setCurrentWidget(ui->searchingPage);
    ui->selAllChkBx->hide();
    ui->pageWgt->hide();
    ui->dwnPshBut->setEnabled(false);
    m_pLoading->start();
}

void CldDownWnd::sendQuery()
{
    if (!m_pClient)
        return;
    // Camera, range and source are read from the members at the moment of sending, so a query that
    // waited goes out with the latest choice. Cameras with isTrust set need the other token.
    const std::string token = m_tSelCam.isTrust ? g_pTrustAccessToken.get() : g_pAccessToken.get();
    const quint64 id = m_pClient->HttpGetVdInf(m_tSelCam, QString::fromStdString(token), m_nQuerySttTm,
                                               m_nQueryEndTm, m_nRecType);
    if (id == 0) {
        // The client sends one fragment query at a time: this one goes out
        // when the pending one has ended.
        m_bQueryWaiting = true;
        RECALL_LOG(3, "CldDownWnd::schVdInf", "fragment query waits for the pending one");
        return;
    }
    m_bQueryWaiting = false;
    m_nVdInfReqId = id;
}

void CldDownWnd::slot_recVdInf(QByteArray byArrRst)
{
    // The signal brings the bytes alone, so the client is asked which request they answer. Without
    // a client the id is 0, which never counts as a match.
    const quint64 id = m_pClient ? m_pClient->currentReplyId() : 0;
    if (id == 0 || id != m_nVdInfReqId) {
        // Not the answer to the query in flight: an earlier one's, replaced
        // since. A query that waited for it goes out now.
        if (m_bQueryWaiting)
            sendQuery();
        return;
    }
    m_nVdInfReqId = 0;
    // Example: search A goes out as id 7, and search B meanwhile gets 0 from the client and is
    // marked as waiting. When reply 7 comes, its id still matches, but its content is dropped and
    // B is sent.
    if (m_bQueryWaiting) {
        sendQuery();
        return;
    }
    // The user has gone back to choosing, so nobody waits for this answer.
    if (ui->stackedWidget->currentWidget() != ui->schRstPage)
        return;
    // The number taken here is compared again when the parse ends; a later search or a newer reply
    // has raised m_nParseGen by then, and the older result is discarded.
    const int gen = ++m_nParseGen;
    const qint64 start = m_nQuerySttTm;
    const qint64 end = m_nQueryEndTm;
    // A child of the dialog, so it goes with the dialog if that is destroyed first, and its
    // finished handler then does not run.
    auto* watcher = new QFutureWatcher<ParseResult>(this);
    connect(watcher, &QFutureWatcher<ParseResult>::finished, this, [this, watcher, gen] {
        watcher->deleteLater();
        if (gen == m_nParseGen && ui->stackedWidget->currentWidget() == ui->schRstPage)
            showQueryResult(watcher->result());
    });
    // The worker gets copies of the bytes and the range and no pointer to the dialog, so it
    // touches no widget or member and may outlast the window.
    watcher->setFuture(QtConcurrent::run([byArrRst, start, end] {
        ParseResult r;
        r.ok = ParsVidInf(byArrRst, start, end, r.fragments, r.err, r.code);
        return r;
    }));
}

void CldDownWnd::showQueryResult(const ParseResult& result)
{
    if (m_pLoading->state() == QMovie::Running)
        m_pLoading->stop();
    // Replaced on failure too, with an empty list, so fragments of the previous search cannot
    // linger behind an error page.
    m_vecVdInf = result.fragments;
    if (!result.ok) {
        ui->selAllChkBx->hide();
        ui->rstLstWgt->setCurrentWidget(ui->wrgPage);
        // The service's own message is preferred; an empty or unreadable reply has none and is
        // reported as a network error.
        ui->wrgTxtLbl->setText(result.err.isEmpty() ? kNetError : result.err);
        return;
    }
    if (m_vecVdInf.isEmpty()) {
        ui->rstLstWgt->setCurrentWidget(ui->schEmptyPage);
        return;
    }
    ui->rstLstWgt->setCurrentWidget(ui->rstLstWgtPage);
    // setChecked does not emit clicked, the signal slot_selAllClked listens to, so clearing the
    // box selects or deselects nothing.
    ui->selAllChkBx->setChecked(false);
    ui->selAllChkBx->show();
    ui->dwnPshBut->setEnabled(false);
    initPageBtn(m_vecVdInf.size());
    showFirstPage();
}

bool CldDownWnd::ParsVidInf(const QByteArray& bytes, qint64 queryStart, qint64 queryEnd,
                            QVector<TCamVidInf>& fragments, QString& strErr, QString& strCode)
{
    // Returns false with strErr still empty, which showQueryResult turns into the general network
    // message.
    if (bytes.isEmpty())
        return false;
    fragments.clear();
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject top = doc.object();
    // Going through QVariant accepts the code both as the number 200 and as the text "200".
    strCode = top.value(QLatin1String("code")).toVariant().toString();
    if (strCode != QLatin1String("200")) {
        RECALL_LOG(3, "CldDownWnd::ParsVidInf", "ParsVidInf error code:%s", strCode.toUtf8().constData());
        strErr = top.value(QLatin1String("msg")).toString();
        return false;
    }
    const QJsonValue data = top.value(QLatin1String("data"));
    if (data.isArray()) {
        for (const QJsonValue& element : data.toArray()) {
            if (!element.isObject())
                continue;
            TCamVidInf f = fragmentOf(element.toObject());
            // Fragments that merely touch the range do not count. For a query from 1000 to 2000,
            // one from 500 to 1000 and one from 2000 to 2500 are discarded, while one from 900 to
            // 1100 is kept and cut to 1000 to 1100 below.
            if (f.startTime >= queryEnd || f.endTime <= queryStart) {
                RECALL_LOG(3, "CldDownWnd::ParsVidInf",
                           "discard record starttime:%lld endtime:%lld and query starttime:%lld query endtime:%lld",
                           f.startTime, f.endTime, queryStart, queryEnd);
                continue;
            }
            f.startTime = qMax(f.startTime, queryStart);
            f.endTime = qMin(f.endTime, queryEnd);
            fragments.append(f);
        }
        RECALL_LOG(3, "CldDownWnd::ParsVidInf", "ParsVidInf success");
        return true;
    }
    // A good code without a data array still counts as success; the list stays empty, so the user
    // sees the page for an empty result and not the error page.
    RECALL_LOG(3, "CldDownWnd::ParsVidInf", "ParsVidInf success data is null");
    strErr = top.value(QLatin1String("msg")).toString();
    return true;
}

// ---- going back, closing, keys ----

void CldDownWnd::slot_retToSelPshButClked()
{
    hideToastWnd();
    // Leaving schRstPage also calls off a search in progress: slot_recVdInf and the parse's
    // finished handler both check for that page before going on. A layout mode other than 1 or 4
    // leaves the page as it is.
    if (m_nLayoutMode == 1)
        ui->stackedWidget->setCurrentWidget(ui->singleDevPage);
    else if (m_nLayoutMode == 4)
        ui->stackedWidget->setCurrentWidget(ui->fourDevPage);
    clrVdFragItem();
}

void CldDownWnd::slot_clsBtnClcked()
{
    if (ui->rstLstWgt->currentWidget() == ui->rstLstWgtPage)
        clrVdFragItem();
    // Hidden and not destroyed, so the queue widget and its count live on for the next opening.
    hide();
    emit sigClsClk();
}

void CldDownWnd::keyPressEvent(QKeyEvent* event)
{
    // Accepts every key without passing it to QDialog, so Escape does not close the dialog past
    // slot_clsBtnClcked and Enter does not press a default button.
    event->accept();
}

void CldDownWnd::paintEvent(QPaintEvent*)
{
    // WA_TranslucentBackground switches off the automatic background, so the one from the style
    // sheet is drawn here.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

void CldDownWnd::slot_queNumChg(int nAdd)
{
    // nAdd is a change and not a total: with 5 on the tab, -1 leaves 4.
    m_nQueNum += nAdd;
    setQueueText();
}

void CldDownWnd::slot_empty()
{
    ui->downStkWgt->setCurrentWidget(ui->nonePage);
    // Set outright, so an empty list shows 0 whatever the single changes added up to.
    m_nQueNum = 0;
    setQueueText();
}

void CldDownWnd::slot_NotEmpty()
{
    ui->downStkWgt->setCurrentWidget(ui->hasPage);
}

void CldDownWnd::slot_openDownDirPshBtnClked()
{
    emit sigOpenSvVidFile();
}

void CldDownWnd::slot_goDownSetPshBtnClked()
{
    emit sigSwitchToSet();
}

// ---- what tests and the module read ----

bool CldDownWnd::NoticeShown() const
{
    // Asks which page is current, not whether it is visible, so the answer holds while the dialog
    // is hidden too.
    return ui->stackedWidget->currentWidget() == ui->emptyPage;
}

QString CldDownWnd::NoticeText() const
{
    return ui->noneDevTxtLbl->text();
}

QStringList CldDownWnd::ListedRows() const
{
    // Names come in row order with unused rows left out. On the notice page and the result page
    // the list is empty.
    QStringList rows;
    if (ui->stackedWidget->currentWidget() == ui->singleDevPage) {
        rows << ui->devWgt->shownName();
    } else if (ui->stackedWidget->currentWidget() == ui->fourDevPage) {
        for (SingleDevItem* row : {ui->devWgt1, ui->devWgt2, ui->devWgt3, ui->devWgt4})
            if (!row->isEmptyRow())
                rows << row->shownName();
    }
    return rows;
}

QString CldDownWnd::QueueText() const
{
    return ui->lstPshBtn->text();
}
