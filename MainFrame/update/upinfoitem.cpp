/*
 * Shows one updatable item, the launcher or an application, and turns clicks and engine reports
 * into state changes and signals. m_nCurState selects page, texts and buttons: 0 offered, 1
 * downloading, 2 download failed, 3 downloaded, 4 installing, 5 install failed, 6 waiting.
 * InitInfo has to fill in the record first, since calls that carry an id are ignored unless it
 * matches the record's. The row starts no download or installation itself: it emits a signal with
 * its id, and the receiver decides and sets the resulting state.
 */
#include "upinfoitem.h"

#include "globalparam.h"
#include "httpclient.h"
#include "lstverinfofile.h"
#include "shelllog.h"
#include "ui_upinfoitem.h"
#include "updateconstants.h"

namespace {

const char kBarRun[] = "QProgressBar{background-color:#eeeeee;border-radius:4px;border:none;}"
                       "QProgressBar::chunk{background-color:#52c41b;border-radius:4px;}";
const char kBarFail[] = "QProgressBar{background-color:#eeeeee;border-radius:4px;border:none;}"
                        "QProgressBar::chunk{background-color:#fb4848;border-radius:4px;}";
const char kBtnBordered[] = "QPushButton{border:1px solid #999999;border-radius:4px;font: 12px \"Microsoft YaHei\";"
                            "color:#333333;background:#ffffff;}";
const char kBtnFilled[] = "QPushButton{border:none;border-radius:4px;font: 12px \"Microsoft YaHei\";"
                          "color:#ffffff;background:#6186ff;}";
const char kBtnOff[] = "QPushButton{border:none;border-radius:4px;font: 12px \"Microsoft YaHei\";"
                       "color:#999999;background:#eeeeee;}";

QString labelStyle(const char *colour)
{
    return QStringLiteral("font: 12px \"Microsoft YaHei\";color:%1;").arg(QLatin1String(colour));
}

} // namespace

UpInfoItem::UpInfoItem(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::UpInfoItem)
{
    ui->setupUi(this);
    for (QLabel *l : {ui->orgAppNmLbl, ui->dwningAppNmLbl, ui->dwnFshAppNmLbl, ui->verLbl})
        l->setTextFormat(Qt::PlainText);
    connect(ui->upLogPshBut, &QPushButton::clicked, this, &UpInfoItem::slot_clkUpLog);
    connect(ui->upPshBut, &QPushButton::clicked, this, &UpInfoItem::slot_clkUpdate);
    connect(ui->canclPshBut, &QPushButton::clicked, this, &UpInfoItem::slot_clkDwningPshBut);
    connect(ui->instPshBut, &QPushButton::clicked, this, &UpInfoItem::slot_clkDwnPshBut);
    ui->stackedWidget->setCurrentWidget(ui->orgPage);
    m_dtLastClk = QDateTime::currentDateTime();
}

UpInfoItem::~UpInfoItem()
{
    delete ui;
}

QString UpInfoItem::logoPicName(int nAppId)
{
    return QStringLiteral("uplogo:%1").arg(nAppId);
}

QString UpInfoItem::nameText() const
{
    return ui->orgAppNmLbl->text();
}

// Full packages win over incremental ones. A full package stands alone, so size, notes and force
// flag come from the last entry; incremental ones add up, so sizes of 10, 15 and 5 give 30, and
// one forced entry forces the whole update. The last entry supplies the notes, so the lists must
// end with the newest version. State and task id are left alone; initMainUpItem resets the state
// itself.
void UpInfoItem::InitInfo(AppInfo tAppInfo, int nNew)
{
    Q_UNUSED(nNew)
    m_tAppInfo = tAppInfo;
    ui->orgAppNmLbl->setText(tAppInfo.appName);
    ui->dwningAppNmLbl->setText(tAppInfo.appName);
    ui->dwnFshAppNmLbl->setText(tAppInfo.appName);

    QMap<int, versionInfo> map;
    auto fill = [&map](const QVector<versionInfo> &list) {
        // One segment count for the whole list makes the keys comparable; the map sorts by them,
        // so last() is the entry with the highest key.
        const int n = CGlobalParam::getMaxVerSegNum(list);
        for (const versionInfo &v : list)
            map.insert(CGlobalParam::verStrToInt(v.strVerCode, n), v);
    };
    if (!tAppInfo.vecFullVerInfo.isEmpty()) {
        fill(tAppInfo.vecFullVerInfo);
        const versionInfo &last = tAppInfo.vecFullVerInfo.last();
        m_strUpCont = last.strUpContent;
        m_nFileSize = last.nFileSize;
        m_nIfForceUp = last.nForceUpd != 0 ? 1 : 0;
        m_nIsFullPkg = 1;
    } else if (!tAppInfo.vecIncVerInfo.isEmpty()) {
        fill(tAppInfo.vecIncVerInfo);
        int size = 0;
        int forced = 0;
        for (const versionInfo &v : qAsConst(tAppInfo.vecIncVerInfo)) {
            size += v.nFileSize;
            if (v.nForceUpd == 1)
                forced = 1;
        }
        m_nFileSize = size;
        m_strUpCont = tAppInfo.vecIncVerInfo.last().strUpContent;
        m_nIfForceUp = forced;
        m_nIsFullPkg = 0;
    }
    m_tTskInfo.mapVerAndInfo = map;
    m_tTskInfo.nAppId = tAppInfo.appId;
    if (tAppInfo.appId == 0) {
        m_tTskInfo.nTaskType = 1;
        m_strVer = map.isEmpty() ? QString() : map.last().strVerCode;
    } else {
        m_tTskInfo.nTaskType = 2;
        m_strVer = tAppInfo.ver;
    }
    ui->verLbl->setText(QStringLiteral("V%1").arg(m_strVer));
}

void UpInfoItem::setSystemUpdated()
{
    ui->upPshBut->setEnabled(false);
    ui->upPshBut->setStyleSheet(QLatin1String(kBtnOff));
    ui->upPshBut->setText(tr(updateui::kSystemUpdateButton));
    ui->upPshBut->setToolTip(tr(updateui::kSystemUpdateNote));
}

// Changes only the row's look and emits nothing, so callers may set a state without starting
// anything. An unknown state is stored, but the page stays as it was.
void UpInfoItem::setCurStat(int nState)
{
    m_nCurState = nState;
    switch (nState) {
    case 0:
        ui->stackedWidget->setCurrentWidget(ui->orgPage);
        break;
    case 1:
        ui->stackedWidget->setCurrentWidget(ui->dwningPage);
        ui->progressBar->setStyleSheet(QLatin1String(kBarRun));
        ui->dwnSpdLbl->setStyleSheet(labelStyle("#6186ff"));
        ui->dwnSpdLbl->setText(QStringLiteral("0Kb/s"));
        ui->canclPshBut->setText(tr("取消"));
        ui->canclPshBut->setStyleSheet(QLatin1String(kBtnBordered));
        break;
    case 2:
        ui->stackedWidget->setCurrentWidget(ui->dwningPage);
        ui->progressBar->setStyleSheet(QLatin1String(kBarFail));
        ui->dwnSpdLbl->setStyleSheet(labelStyle("#fb4848"));
        ui->dwnSpdLbl->setText(tr("下载失败"));
        ui->canclPshBut->setText(tr("重试"));
        ui->canclPshBut->setStyleSheet(QLatin1String(kBtnFilled));
        break;
    case 3:
    case 4:
        ui->stackedWidget->setCurrentWidget(ui->dwnFshPage);
        ui->fshNtLbl->setStyleSheet(labelStyle("#52c41b"));
        ui->fshNtLbl->setText(tr("下载完成"));
        ui->instPshBut->setText(nState == 3 ? tr("安装") : tr("安装中"));
        ui->instPshBut->setEnabled(nState == 3);
        break;
    case 5:
        ui->stackedWidget->setCurrentWidget(ui->dwnFshPage);
        ui->fshNtLbl->setStyleSheet(labelStyle("#fb4848"));
        ui->fshNtLbl->setText(tr("安装失败"));
        ui->instPshBut->setText(tr("重试"));
        ui->instPshBut->setEnabled(true);
        break;
    case 6:
        ui->stackedWidget->setCurrentWidget(ui->dwningPage);
        ui->dwnSpdLbl->setStyleSheet(labelStyle("#6186ff"));
        ui->dwnSpdLbl->setText(tr("等待中"));
        ui->canclPshBut->setText(tr("取消"));
        ui->canclPshBut->setStyleSheet(QLatin1String(kBtnBordered));
        break;
    default:
        break;
    }
}

// -1 keeps a row without an item from passing for state 0, ready to update.
int UpInfoItem::getCurStat() const
{
    return m_tAppInfo.appId < 0 ? -1 : m_nCurState;
}

void UpInfoItem::reqLogoPic()
{
    CHttpClient *client = CHttpClient::getInstance();
    // The client is shared and its signal reaches each listening row, so slot_getPicContentSlot
    // picks out its own logo by name. Connected before the request, so that the answer cannot be
    // missed.
    connect(client, &CHttpClient::GetPicContentSig, this, &UpInfoItem::slot_getPicContentSlot, Qt::UniqueConnection);
    if (!m_tAppInfo.appLogo.isEmpty())
        client->HttpGetPicContent(m_tAppInfo.appLogo, logoPicName(m_tAppInfo.appId));
}

void UpInfoItem::slot_getPicContentSlot(QPixmap pixmap, QString picName)
{
    if (picName != logoPicName(m_tAppInfo.appId))
        return;
    disconnect(CHttpClient::getInstance(), &CHttpClient::GetPicContentSig, this,
               &UpInfoItem::slot_getPicContentSlot);
    setLogoPic(pixmap);
}

void UpInfoItem::setLogoPic(QPixmap pixmap)
{
    ui->appLogoLbl->setPixmap(pixmap);
}

// An error counts only where something was running: 1 becomes 2, and 4 becomes 5. Without an
// error, progress of 0 or less or a negative speed is ignored; 45 moves the bar, and 100 ends the
// download.
void UpInfoItem::setTskStat(taskState tTskSt, int nAppId)
{
    if (nAppId != m_tAppInfo.appId)
        return;
    if (tTskSt.nProcState != 0) {
        if (m_nCurState == 1) {
            setCurStat(2);
        } else if (m_nCurState == 4) {
            setCurStat(5);
            emit sigOneInstStt(nAppId, 1);
        }
        return;
    }
    if (tTskSt.nDownProg <= 0 || tTskSt.nDownSped < 0)
        return;
    if (tTskSt.nDownProg < 100) {
        setDwnProAndSpd(tTskSt.nDownProg, tTskSt.nDownSped);
    } else if (tTskSt.nDownProg == 100) {
        setCurStat(3);
        // Restarts the click guard, so that a click meant for the cancel button just as the page
        // changes does not start the installation.
        m_dtLastClk = QDateTime::currentDateTime();
        emit sigOneDwnSuc(nAppId, nameText(), m_strVer, m_nIfForceUp);
    }
}

void UpInfoItem::setDwnProAndSpd(int nProg, int nSpd)
{
    // A late report after a cancel or a failure must not move the bar.
    if (m_nCurState != 1)
        return;
    ui->progressBar->setValue(nProg);
    ui->dwnSpdLbl->setText(QStringLiteral("%1Kb/s").arg(nSpd));
}

void UpInfoItem::setTaskId(int nAppId, int nTaskId)
{
    if (nAppId == m_tAppInfo.appId)
        m_tTskInfo.nTaskId = nTaskId;
}

taskInfo UpInfoItem::getTskInfo(int nAppId) const
{
    return nAppId == m_tAppInfo.appId ? m_tTskInfo : taskInfo();
}

int UpInfoItem::getIfForceUp(int nAppId) const
{
    return nAppId == m_tAppInfo.appId ? m_nIfForceUp : 0;
}

// The package kind given here overrides the one InitInfo derived from the record.
void UpInfoItem::setVerDecpDir(int nAppId, QMap<int, QString> mapVerDecpDir, int nIsFullPkg)
{
    if (nAppId != m_tAppInfo.appId)
        return;
    m_mapVerDecpDir = mapVerDecpDir;
    m_nIsFullPkg = nIsFullPkg;
}

// A foreign id also returns 0 and leaves both outputs untouched, so the result alone does not tell
// it from an incremental update.
int UpInfoItem::getInstInfo(int nAppId, taskInfo &tTskInfo, QMap<int, QString> &mapVerDecpDir)
{
    if (nAppId != m_tAppInfo.appId)
        return 0;
    tTskInfo = m_tTskInfo;
    mapVerDecpDir = m_mapVerDecpDir;
    setCurStat(4);
    return m_nIsFullPkg;
}

// Returns 1 to take the offer, 0 to keep what the row holds, 2 when nothing can be decided and 3
// when the row holds no version yet. A full offer replaces an incremental one without comparing
// versions, and an incremental offer does not replace a full one. On 2, strNewVer stays as the
// caller had it.
int UpInfoItem::compGetWthInItem(QVector<versionInfo> vecIncVerInfo, QVector<versionInfo> vecFullVerInfo,
                                 QString &strNewVer)
{
    QString sFull, sInc;
    int nFull = 0, nInc = 0;
    if (!vecFullVerInfo.isEmpty()) {
        sFull = vecFullVerInfo.last().strVerCode;
        nFull = CGlobalParam::verStrToInt(sFull, CGlobalParam::getMaxVerSegNum(vecFullVerInfo));
    }
    if (!vecIncVerInfo.isEmpty()) {
        sInc = vecIncVerInfo.last().strVerCode;
        nInc = CGlobalParam::verStrToInt(sInc, CGlobalParam::getMaxVerSegNum(vecIncVerInfo));
    }
    if (m_strVer.isEmpty()) {
        if (nFull > 0)
            strNewVer = sFull;
        else if (nInc > 0)
            strNewVer = sInc;
        return 3;
    }
    // Used when both sides are of the same kind. With 1.2.0 held and 1.3.0 offered, a compareVer
    // result of 1 puts 1.3.0 into strNewVer; 2 or 3 puts 1.2.0 there.
    auto decide = [this, &strNewVer](int nNew, const QString &sNew) {
        switch (CGlobalParam::compareVer(nNew, m_strVer)) {
        case 1:
            strNewVer = sNew;
            return 1;
        case 2:
        case 3:
            strNewVer = m_strVer;
            return 0;
        default:
            return 2;
        }
    };
    if (nFull > 0) {
        if (m_nIsFullPkg == 1)
            return decide(nFull, sFull);
        if (m_nIsFullPkg == 0) {
            strNewVer = sFull;
            return 1;
        }
        return 2;
    }
    if (nInc > 0) {
        if (m_nIsFullPkg == 1) {
            strNewVer = m_strVer;
            return 0;
        }
        if (m_nIsFullPkg == 0)
            return decide(nInc, sInc);
    }
    return 2;
}

// Saves only in states 3 to 5, once the download has finished; in other states the call does
// nothing.
void UpInfoItem::saveDwnSucToFle(int nAppId, QString strMainExePath)
{
    if (nAppId != m_tAppInfo.appId || m_nCurState < 3 || m_nCurState > 5)
        return;
    m_tTskInfo.strMainExeDir = strMainExePath;
    // The size is tested first because first() must not be called on an empty map. Several entries
    // give 0 whatever their nVerType.
    const int vertype = m_tTskInfo.mapVerAndInfo.size() == 1 && m_tTskInfo.mapVerAndInfo.first().nVerType == 1 ? 1 : 0;
    // The same writer as the engine's: written whole, a damaged file kept aside.
    if (!CLstVerInfoFile::saveTask(m_tTskInfo, m_mapVerDecpDir, vertype))
        MF_LOG(5, "UpInfoItem::saveDwnSucToFle", "fail write open SubAppLstVerInfo.xml:%s to write",
               strMainExePath.toLocal8Bit().constData());
}

void UpInfoItem::slot_clkUpLog()
{
    emit sigShwUpLog(m_tAppInfo.appId, nameText(), m_strVer, m_strUpCont, m_nFileSize,
                     ui->appLogoLbl->pixmap(Qt::ReturnByValue));
}

// UpCtrlWnd answers by setting state 1 or 6 before the emit returns. The bar is then emptied, so
// that a retry does not show the progress of the failed attempt.
void UpInfoItem::slot_clkUpdate()
{
    emit sigSttUpdwn(m_tAppInfo.appId, m_tTskInfo);
    ui->progressBar->setValue(0);
}

// One button with three meanings: in state 1 it cancels the running download (nWait 0), in 6 it
// leaves the queue (nWait 1), and in 2 it tries again, where the receiver sets the new state.
void UpInfoItem::slot_clkDwningPshBut()
{
    if (m_nCurState == 1) {
        emit sigCanclDwn(m_tAppInfo.appId, 0);
        setCurStat(0);
    } else if (m_nCurState == 2) {
        slot_clkUpdate();
    } else if (m_nCurState == 6) {
        emit sigCanclDwn(m_tAppInfo.appId, 1);
        setCurStat(0);
    }
    ui->progressBar->setValue(0);
}

void UpInfoItem::slot_clkDwnPshBut()
{
    if (m_nCurState != 3 && m_nCurState != 5)
        return;
    // The state stays 3 or 5 until getInstInfo hands out the data, so the test above alone would
    // let a quick second click ask for the installation twice.
    const QDateTime now = QDateTime::currentDateTime();
    if (m_dtLastClk.msecsTo(now) < m_nGuardMs)
        return;
    m_dtLastClk = now;
    emit sigSttRepInst(m_tAppInfo.appId, nameText(), m_strVer, m_nIfForceUp);
}
