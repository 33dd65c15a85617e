/*
 * Shares a fixed number of download slots between the launcher (id 0) and its applications (ids
 * above 0), and switches the dialog's pages to match. A click in a row, on an update-all button or
 * in the log page asks getRemainNum for a free slot: with one, the id enters m_vecDwningAppId and
 * sigUpdwnRgtnw asks the owner to download; without one, it joins m_lstWaitForDwn. Reports come
 * back through setItemTaskStat to the row, whose own signals return here when a download ends or
 * is cancelled, and the freed slot goes to the next waiting item. setCustomName has to run first,
 * since it makes the connections.
 */
#include "upctrlwnd.h"

#include "customlogo.h"
#include "desktopwindows.h"
#include "namedpixmap.h"

#include "globalparam.h"
#include "shelllog.h"
#include "ui_upctrlwnd.h"
#include "upctrluilst.h"
#include "updateconstants.h"
#include "updateres.h"
#include "upinfoitem.h"

#include <QFileInfo>
#include <QGraphicsDropShadowEffect>
#include <QImage>
#include <QScrollBar>
#include <QTextDocument>
#include <QX11Info>

#include <xcb/xcb.h>

namespace {

const int kSlots = 5;
// The logo of the launcher's own row (its label's size).
const QSize kLogoSize(48, 48);

} // namespace

UpCtrlWnd::UpCtrlWnd(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint)
    , ui(new Ui::UpCtrlWnd)
{
    // Registered before setupUi and InitCtrl look up pictures by their ":/" paths; an earlier
    // lookup would find nothing.
    UpdateWnds_InitResources();
    setAttribute(Qt::WA_TranslucentBackground);
    installEventFilter(this);
    ui->setupUi(this);
    ui->orgAppNmLbl->setTextFormat(Qt::PlainText);
    ui->verLbl->setTextFormat(Qt::PlainText);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(20);
    shadow->setColor(QColor(0, 0, 0, 51));
    shadow->setOffset(0, 0);
    ui->stackWgt->setGraphicsEffect(shadow);
    // The shadow is the manager's only edge: a grey line round it where
    // nothing composites the window.
    DesktopWindows::setEdge(this, QColor(0xCF, 0xD4, 0xE5));
}

UpCtrlWnd::~UpCtrlWnd()
{
    delete m_pMainLogo;
    delete ui;
}

// The hooks are asked afresh at each count, so whatever they capture must live as long as this
// window or be replaced by another call. An empty hook is allowed: its count reads as 0, and the
// animation call is left out.
void UpCtrlWnd::setMainHooks(std::function<int()> instNum, std::function<int()> waitNum,
                             std::function<void()> stopMovie)
{
    m_instNum = std::move(instNum);
    m_waitNum = std::move(waitNum);
    m_stopMovie = std::move(stopMovie);
}

void UpCtrlWnd::tellShade()
{
    // The margin round the card, where only its shadow is drawn, is no part
    // of the window to a window manager that keeps windows on the screen
    // (mutter, kwin): along a main window that fills the screen the shadow
    // reaches past the screen's edge, and such a manager would move the
    // whole window in by that much. Told before the window is mapped (the
    // manager reads it as it takes the window), in the X server's pixels.
    // icewm reads no such margin and keeps the shadow in its work area.
    if (!QX11Info::isPlatformX11())
        return;
    const QMargins shade = layout()->contentsMargins();
    const qreal scale = devicePixelRatioF();
    // The property wants left, right, top, bottom, in this order. A margin of 10 at a ratio of 1.5
    // is told as 15.
    const quint32 extents[4] = {quint32(qRound(shade.left() * scale)), quint32(qRound(shade.right() * scale)),
                                quint32(qRound(shade.top() * scale)), quint32(qRound(shade.bottom() * scale))};
    // Sent on Qt's own connection, so the server gets it before the map request that follows
    // showEvent. winId() creates the native window if there is none yet.
    xcb_change_property(QX11Info::connection(), XCB_PROP_MODE_REPLACE, xcb_window_t(winId()),
                        DesktopWindows::atom("_GTK_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 32, 4, extents);
}

UpCtrlUILst *UpCtrlWnd::list() const
{
    return ui->listWidget;
}

UpInfoItem *UpCtrlWnd::mainItem() const
{
    return ui->mFrmUpItWgt;
}

int UpCtrlWnd::pageIndex() const
{
    return ui->stackWgt->currentIndex();
}

// Works one way: false records the flag but restores no text or button that an earlier true
// changed. The flag also stops the three click slots that start downloads, so a click that still
// arrives does nothing.
void UpCtrlWnd::setSystemUpdated(bool bSystem)
{
    m_bSystemUpdated = bSystem;
    if (!bSystem)
        return;
    ui->frmUpTtlLbl->setText(tr(updateui::kSystemUpdateNote));
    for (QPushButton *all : {ui->allUpPshBut, ui->allUpPshButSec}) {
        all->setEnabled(false);
        all->setStyleSheet(all->styleSheet() + QStringLiteral("QPushButton:disabled{color:#999999;}"));
        all->setText(tr(updateui::kSystemUpdateButton));
    }
    ui->upRgtnwOnePshBut->setEnabled(false);
    ui->mFrmUpItWgt->setSystemUpdated();
    for (int id : ui->listWidget->getAllAppId())
        if (UpInfoItem *row = ui->listWidget->item(id))
            row->setSystemUpdated();
}

// InitCtrl is reached only from here, so before the first call no button or row signal is
// connected. It also hides the launcher's row again, so initMainUpItem has to come afterwards. An
// empty name keeps the previous one, while the logo path is replaced even by an empty one.
void UpCtrlWnd::setCustomName(QString strCustLogo, QString strCustName)
{
    m_strCustLogo = strCustLogo;
    if (!strCustName.isEmpty()) {
        m_strCustName = strCustName;
        ui->orgAppNmLbl->setText(tr("%1CS客户端").arg(strCustName));
    }
    InitCtrl();
}

void UpCtrlWnd::InitCtrl()
{
    ui->allUpPshButSec->hide();
    ui->mainFrmUpWgt->hide();
    delete m_pMainLogo;
    m_pMainLogo = new QImage;
    // The program's own logo at once; a custom one replaces it once decoded off this thread.
    // (At the screen's ratio: its @2x on a screen of two device pixels a pixel.)
    *m_pMainLogo = NamedPixmap::load(QStringLiteral(":/Skin/Update/icn_tavlo_pc.png")).toImage();
    if (m_pMainLogo->isNull()) {
        MF_LOG(5, "UpCtrlWnd::InitCtrl", "load mainframe log pic ../Skin/Update/icn_tavlo_pc.png fail");
        delete m_pMainLogo;
        m_pMainLogo = nullptr;
    } else {
        ui->mFrmUpItWgt->setLogoPic(QPixmap::fromImage(*m_pMainLogo));
    }
    if (!m_strCustLogo.isEmpty() && QFileInfo(m_strCustLogo).isFile()) {
        UpInfoItem *item = ui->mFrmUpItWgt;
        // A null image leaves the program's own logo, set above, in place.
        CCustomLogo::load(m_strCustLogo, kLogoSize, item, [item](const QImage &logo) {
            if (!logo.isNull())
                item->setLogoPic(QPixmap::fromImage(logo));
        });
    }
    // InitCtrl runs again with each setCustomName. The unique flag keeps these member slots
    // connected once; otherwise a single click would be handled twice.
    connect(ui->updateContent->document(), &QTextDocument::contentsChanged, this, &UpCtrlWnd::slot_autoChgTextEditHgt,
            Qt::UniqueConnection);
    connect(ui->allUpPshBut, &QPushButton::clicked, this, &UpCtrlWnd::slot_clkAllUp, Qt::UniqueConnection);
    connect(ui->allUpPshButSec, &QPushButton::clicked, this, &UpCtrlWnd::slot_clkAllUp, Qt::UniqueConnection);
    UpInfoItem *row = ui->mFrmUpItWgt;
    UpCtrlUILst *lst = ui->listWidget;
    connect(row, &UpInfoItem::sigShwUpLog, this, &UpCtrlWnd::slot_shwUpLog, Qt::UniqueConnection);
    connect(row, &UpInfoItem::sigSttUpdwn, this, &UpCtrlWnd::slot_clkItemUpstt, Qt::UniqueConnection);
    connect(row, &UpInfoItem::sigCanclDwn, this, &UpCtrlWnd::slot_canclOneDwn, Qt::UniqueConnection);
    connect(row, &UpInfoItem::sigOneDwnSuc, this, &UpCtrlWnd::slot_oneDwnSuc, Qt::UniqueConnection);
    connect(row, &UpInfoItem::sigSttRepInst, this, &UpCtrlWnd::slot_sttRepInst, Qt::UniqueConnection);
    connect(lst, &UpCtrlUILst::sigShwUpLog, this, &UpCtrlWnd::slot_shwUpLog, Qt::UniqueConnection);
    connect(lst, &UpCtrlUILst::sigSttUpdwn, this, &UpCtrlWnd::slot_clkItemUpstt, Qt::UniqueConnection);
    connect(lst, &UpCtrlUILst::sigCanclDwn, this, &UpCtrlWnd::slot_canclOneDwn, Qt::UniqueConnection);
    connect(lst, &UpCtrlUILst::sigOneDwnSuc, this, &UpCtrlWnd::slot_oneDwnSuc, Qt::UniqueConnection);
    connect(lst, &UpCtrlUILst::sigSttRepInst, this, &UpCtrlWnd::slot_sttRepInst, Qt::UniqueConnection);
    connect(lst, &UpCtrlUILst::sigDelOneTask, this, &UpCtrlWnd::sigDelOneTask, Qt::UniqueConnection);
    connect(ui->returnPshBut, &QPushButton::clicked, this,
            [this] { ui->stackWgt->setCurrentWidget(ui->shwUpSttPage); }, Qt::UniqueConnection);
    connect(ui->upRgtnwOnePshBut, &QPushButton::clicked, this, &UpCtrlWnd::slot_clkLogUpRgtnw, Qt::UniqueConnection);
}

// Two running installs and one download leave 2 of the five slots; a single waiting install makes
// the answer 0 whatever is free, so that it goes first. Installs are counted elsewhere and
// setItemState adds downloads without asking, so the sum can pass five, and the result is then
// held at 0.
int UpCtrlWnd::getRemainNum() const
{
    const int a = m_instNum ? m_instNum() : 0;
    const int b = m_waitNum ? m_waitNum() : 0;
    const int c = m_vecDwningAppId.size();
    if (b > 0 || kSlots - a - c < 0)
        return 0;
    return kSlots - a - c;
}

// Takes the slot before the signal goes out, so a receiver that asks getRemainNum already sees it
// used. An id is listed once, since the size of the list is the number of used slots. Checking for
// a free slot and setting the row's state are left to the callers.
void UpCtrlWnd::startDwningOneItem(int nAppId, taskInfo tTskInfo)
{
    MF_LOG(3, "UpCtrlWnd::startDwningOneItem", "startDwningOneItem nAppId:%d tTskInfo.nTaskType:%d", nAppId,
           tTskInfo.nTaskType);
    if (!m_vecDwningAppId.contains(nAppId))
        m_vecDwningAppId.append(nAppId);
    int nForceUp = 0;
    if (nAppId == 0)
        nForceUp = ui->mFrmUpItWgt->getIfForceUp(0);
    else if (nAppId > 0)
        nForceUp = ui->listWidget->getItemIfForceUp(nAppId);
    emit sigUpdwnRgtnw(tTskInfo, nForceUp);
}

void UpCtrlWnd::setMainRowState(int nState)
{
    ui->mFrmUpItWgt->setCurStat(nState);
}

// Serves the update and retry buttons of the rows. A row cannot choose between state 1
// (downloading) and 6 (waiting) itself, because the slots are counted here.
void UpCtrlWnd::slot_clkItemUpstt(int nAppId, taskInfo tTskInfo)
{
    if (m_bSystemUpdated)
        return;
    int s;
    if (getRemainNum() > 0) {
        startDwningOneItem(nAppId, tTskInfo);
        s = 1;
    } else {
        if (!m_lstWaitForDwn.contains(nAppId))
            m_lstWaitForDwn.append(nAppId);
        s = 6;
    }
    if (nAppId != 0) {
        ui->listWidget->setOneItemStt(nAppId, s);
        // isHidden tells whether the frame itself was hidden; isVisible would also be false while
        // another page of the stack is shown.
        if (!ui->mainFrmUpWgt->isHidden()) {
            const int ms = ui->mFrmUpItWgt->getCurStat();
            // The update-all button goes once nothing is left for it: no application can be
            // updated, and the launcher's row is downloaded, installing, failed to install or
            // waiting (3 to 6).
            if (ms >= 3 && ms <= 6 && ui->listWidget->getCanUpAppId().isEmpty())
                ui->allUpPshBut->hide();
        } else if (ui->listWidget->getCanUpAppId().isEmpty()) {
            ui->allUpPshButSec->hide();
        }
    } else {
        setMainRowState(s);
        if (!ui->listWidget->isHidden() || ui->listWidget->getCanUpAppId().isEmpty())
            ui->allUpPshBut->hide();
    }
}

void UpCtrlWnd::slot_clkAllUp()
{
    if (m_bSystemUpdated)
        return;
    const int r = getRemainNum();
    MF_LOG(3, "UpCtrlWnd::slot_clkAllUp", "nRemainNum:%d", r);
    // One slot serves both buttons and tells them apart by object name, so renaming either in the
    // form would leave its clicks without effect.
    const QString who = sender() ? sender()->objectName() : QString();
    if (who == QLatin1String("allUpPshBut")) {
        ui->allUpPshBut->hide();
        if (r <= 0) {
            if (!m_lstWaitForDwn.contains(0))
                m_lstWaitForDwn.append(0);
            appendUnCont(ui->listWidget->getCanUpAppId());
            return;
        }
        if (ui->mFrmUpItWgt->getCurStat() == 0) {
            setMainRowState(1);
            startDwningOneItem(0, ui->mFrmUpItWgt->getTskInfo(0));
        }
        updateAllApp(r);
    } else if (who == QLatin1String("allUpPshButSec")) {
        ui->allUpPshButSec->hide();
        if (r <= 0)
            appendUnCont(ui->listWidget->getCanUpAppId());
        else
            updateAllApp(r);
    }
}

void UpCtrlWnd::updateAllApp(int nRemainNum)
{
    QList<int> ids = ui->listWidget->getCanUpAppId();
    const int n = m_vecDwningAppId.size();
    const int m = m_vecDwningAppId.contains(0) ? nRemainNum - 1 : nRemainNum;
    if (n < m && !ids.isEmpty()) {
        int free = m - n;
        // i moves on only past a row that gives no task. Removing a started id pulls the next one
        // into its place: with 4, 7, 9, starting 4 leaves 7 at index 0.
        for (int i = 0; i < ids.size() && free > 0;) {
            const int id = ids.at(i);
            MF_LOG(3, "UpCtrlWnd::updateAllApp", "getItemUpInfAndSetStt nAppId:%d", id);
            const taskInfo t = ui->listWidget->getItemUpInfAndSetStt(id);
            if (t.nAppId > 0) {
                startDwningOneItem(id, t);
                ids.removeAt(i);
                --free;
            } else {
                ++i;
            }
        }
    }
    // Rows left over, for lack of a slot or because they gave no task, are queued and shown as
    // waiting; startFirstWaiting later drops those that cannot start.
    if (!ids.isEmpty()) {
        MF_LOG(3, "UpCtrlWnd::updateAllApp", "appendUnCont size:%d", int(ids.size()));
        appendUnCont(ids);
        ui->listWidget->setWaitStt(ids);
    }
}

// An id that already waits keeps its earlier place: with 3, 5 queued, adding 5, 8 gives 3, 5, 8.
void UpCtrlWnd::appendUnCont(QList<int> lstUnDwn)
{
    for (int id : lstUnDwn)
        if (!m_lstWaitForDwn.contains(id))
            m_lstWaitForDwn.append(id);
}

void UpCtrlWnd::slot_shwUpLog(int nAppId, QString strAppNm, QString strVer, QString strCont, int nFileSize,
                              QPixmap pixmap)
{
    if (nAppId < 0)
        return;
    // Remembered because the log page's button carries no id; slot_clkLogUpRgtnw acts on this one.
    m_nLogAppId = nAppId;
    ui->stackWgt->setCurrentWidget(ui->someUpLogPage);
    if (!pixmap.isNull())
        ui->appLogoLbl->setPixmap(pixmap);
    ui->orgAppNmLbl->setText(strAppNm);
    ui->verLbl->setText(QStringLiteral("V%1").arg(strVer));
    // Plain text: the notes come from the service.
    ui->updateContent->setPlainText(strCont);
    ui->upRgtnwOnePshBut->setText(m_bSystemUpdated ? tr(updateui::kSystemUpdateHint)
                                                   : tr("立即更新(%1)").arg(CGlobalParam::fileSizeToStr(nFileSize)));
}

// Runs when the log text changes, not when the window is resized. W is the window's height: at 700
// the box may grow to 422, so an h of 100 is used as it is, 600 is cut to 422 with a scroll bar,
// and 10 is raised to 24.
void UpCtrlWnd::slot_autoChgTextEditHgt()
{
    QTextDocument *doc = ui->updateContent->document();
    doc->adjustSize();
    const int h = int(doc->size().height() + 4);
    const int W = height();
    if (h > 24 && h <= W - 278) {
        ui->updateContent->resize(320, h);
    } else if (h <= 24) {
        ui->updateContent->resize(320, 24);
    } else {
        ui->updateContent->resize(320, W - 278);
        ui->updateContent->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
    const QRect g = ui->updateContent->geometry();
    ui->upRgtnwOnePshBut->move(g.x(), g.y() + g.height() + 40);
}

void UpCtrlWnd::slot_clkLogUpRgtnw()
{
    if (m_bSystemUpdated)
        return;
    const int r = getRemainNum();
    MF_LOG(3, "UpCtrlWnd::slot_clkLogUpRgtnw", "nRemainNum:%d", r);
    if (r > 0) {
        if (m_nLogAppId == 0) {
            setMainRowState(1);
            startDwningOneItem(0, ui->mFrmUpItWgt->getTskInfo(0));
        } else if (m_nLogAppId > 0) {
            // Fetches the row's task and sets its state in one call; without a positive id in the
            // answer nothing is started.
            const taskInfo t = ui->listWidget->getItemUpInfAndSetStt(m_nLogAppId);
            if (t.nAppId > 0)
                startDwningOneItem(m_nLogAppId, t);
        }
    } else {
        if (!m_lstWaitForDwn.contains(m_nLogAppId))
            m_lstWaitForDwn.append(m_nLogAppId);
        if (m_nLogAppId == 0)
            setMainRowState(6);
        else
            ui->listWidget->setOneItemStt(m_nLogAppId, 6);
    }
    ui->stackWgt->setCurrentWidget(ui->shwUpSttPage);
    ui->allUpPshBut->setVisible(!m_lstWaitForDwn.isEmpty());
}

// Reached from a finished download and also from a cancelled one, which passes empty texts so that
// the slot is freed and the next item started without reporting a success.
void UpCtrlWnd::slot_oneDwnSuc(int nAppId, QString strAppNm, QString strVer, int nIfForceUp)
{
    MF_LOG(3, "UpCtrlWnd::slot_oneDwnSuc", "nAppId:%d", nAppId);
    if (nAppId < 0)
        return;
    m_vecDwningAppId.removeAll(nAppId);
    const bool report = !strAppNm.isEmpty() && !strVer.isEmpty();
    // One freed slot serves one queue, hence the return below: going on to startFirstWaiting would
    // hand out the same slot twice.
    if (m_waitNum && m_waitNum() > 0) {
        if (report)
            emit sigOneDwnSuc(nAppId, strAppNm, strVer, nIfForceUp);
        emit sigStartOneNewWait();
        return;
    }
    MF_LOG(3, "UpCtrlWnd::slot_oneDwnSuc", "m_lstWaitForDwn.size():%d", int(m_lstWaitForDwn.size()));
    if (m_lstWaitForDwn.isEmpty()) {
        if (m_stopMovie)
            m_stopMovie();
        if (!ui->allUpPshBut->isHidden())
            ui->allUpPshBut->hide();
        else if (!ui->allUpPshButSec->isHidden())
            ui->allUpPshButSec->hide();
    }
    startFirstWaiting();
    if (report)
        emit sigOneDwnSuc(nAppId, strAppNm, strVer, nIfForceUp);
}

// Starts at most one item and does not ask getRemainNum, because its callers come here to pass on
// a slot they have given back. Each pass removes the head, so the loop ends even when nothing can
// start.
void UpCtrlWnd::startFirstWaiting()
{
    // A waiting head that cannot start any more (its row went, or it was
    // started by its own button) is dropped and the next one tried.
    while (!m_lstWaitForDwn.isEmpty()) {
        const int w = m_lstWaitForDwn.first();
        if (w > 0) {
            const taskInfo t = ui->listWidget->getWaitUpInfAndSetStt(w);
            m_lstWaitForDwn.removeFirst();
            if (t.nAppId > 0) {
                startDwningOneItem(w, t);
                break;
            }
        } else if (w == 0) {
            const int s = ui->mFrmUpItWgt->getCurStat();
            m_lstWaitForDwn.removeFirst();
            // State 0 is accepted as well, because update-all without a free slot queues the
            // launcher's row without changing its state. A row that is downloading, downloaded,
            // installing or failed to install is dropped, not downloaded again.
            if (s == 6 || s == 0 || s == 2) {
                setMainRowState(1);
                startDwningOneItem(0, ui->mFrmUpItWgt->getTskInfo(0));
                break;
            }
        } else {
            m_lstWaitForDwn.removeFirst();
        }
    }
}

// A nonzero nWait comes from a row that only waits: it holds no slot, so leaving the queue is
// enough. Otherwise the slot is passed on first, and then sigCanclDwn tells the owner which
// download to stop. The row puts itself back to state 0 once its signal returns.
void UpCtrlWnd::slot_canclOneDwn(int nAppId, int nWait)
{
    if (nWait != 0) {
        m_lstWaitForDwn.removeAll(nAppId);
    } else {
        slot_oneDwnSuc(nAppId, QString(), QString(), 0);
        emit sigCanclDwn(nAppId);
    }
    showAllUpButtons();
}

void UpCtrlWnd::showAllUpButtons()
{
    if (!ui->mainFrmUpWgt->isHidden())
        ui->allUpPshBut->show();
    else
        ui->allUpPshButSec->show();
}

void UpCtrlWnd::slot_sttRepInst(int nAppId, QString strAppNm, QString strVer, int nIfForceUp)
{
    if (nAppId >= 0)
        emit sigInstRgtNw(nAppId, strAppNm, strVer, nIfForceUp);
}

void UpCtrlWnd::appOneAppItem(AppInfo tAppInfo, int nNew)
{
    ui->listWidget->appendOneHasNew(tAppInfo, nNew, QPixmap());
    // setSystemUpdated reached only the rows present at that time; one added later is switched off
    // here.
    if (m_bSystemUpdated)
        if (UpInfoItem *row = ui->listWidget->item(tAppInfo.appId))
            row->setSystemUpdated();
    if (isVisible()) {
        ui->appUpTtlLbl->show();
        ui->listWidget->show();
    }
}

// State 1 takes a slot but emits no sigUpdwnRgtnw, so it suits a download that is already under
// way. Other states give no slot back here; slot_oneDwnSuc and setItemTaskStat do that.
void UpCtrlWnd::setItemState(int nAppId, int nState)
{
    if (nAppId == 0)
        setMainRowState(nState);
    else
        ui->listWidget->setOneItemStt(nAppId, nState);
    if (nState == 1 && !m_vecDwningAppId.contains(nAppId))
        m_vecDwningAppId.append(nAppId);
}

// For an application without an error, nInsProg 100 means installed and removes the row, while 40
// is only passed on. The end of a download is not handled here: the row sees nDownProg 100 and
// emits sigOneDwnSuc, which leads to slot_oneDwnSuc and frees the slot.
void UpCtrlWnd::setItemTaskStat(int nAppId, taskState tTskStt, int nInsProg)
{
    MF_LOG(3, "UpCtrlWnd::setItemTaskStat", "nAppId:%d tTskStt.nProcState:%d nInsProg:%d", nAppId,
           tTskStt.nProcState, nInsProg);
    if (tTskStt.nProcState != 0) {
        // Any error of a running download frees its slot: the engine's error
        // reports carry no progress.
        if (nInsProg == 0 && m_vecDwningAppId.contains(nAppId)) {
            m_vecDwningAppId.removeAll(nAppId);
            // The freed slot goes to the first waiting row, as after a success
            // (an app-centre install that waits comes first).
            if (m_waitNum && m_waitNum() > 0)
                emit sigStartOneNewWait();
            else
                startFirstWaiting();
        }
        showAllUpButtons();
    }
    if (nAppId == 0) {
        ui->mFrmUpItWgt->setTskStat(tTskStt, 0);
        return;
    }
    if (tTskStt.nProcState != 0 || nInsProg != 100) {
        ui->listWidget->setItemTskStat(nAppId, tTskStt);
        return;
    }
    ui->listWidget->delOneItem(nAppId);
    if (ui->listWidget->getAllAppId().isEmpty()) {
        ui->appUpTtlLbl->hide();
        if (ui->mainFrmUpWgt->isHidden()) {
            ui->stackWgt->setCurrentWidget(ui->withoutUpPage);
            emit sigNoneUp();
        }
    }
}

void UpCtrlWnd::setItemTaskId(int nAppId, int nTaskId)
{
    if (nAppId == 0)
        ui->mFrmUpItWgt->setTaskId(0, nTaskId);
    else
        ui->listWidget->setItemTaskId(nAppId, nTaskId);
}

void UpCtrlWnd::setItemVerDecpDir(int nAppId, QMap<int, QString> mapVerDecpDir, int nIsFullPkg)
{
    if (nAppId == 0)
        ui->mFrmUpItWgt->setVerDecpDir(0, mapVerDecpDir, nIsFullPkg);
    else
        ui->listWidget->setItemVerDecpDir(nAppId, mapVerDecpDir, nIsFullPkg);
}

// More than a getter: handing out the launcher's data moves its row to state 4, installing, so it
// belongs at the start of an installation.
int UpCtrlWnd::getItemInstInfo(int nAppId, taskInfo &tTskInfo, QMap<int, QString> &mapVerDecpDir)
{
    if (nAppId == 0)
        return ui->mFrmUpItWgt->getInstInfo(0, tTskInfo, mapVerDecpDir);
    return ui->listWidget->getItemInstInfo(nAppId, tTskInfo, mapVerDecpDir);
}

void UpCtrlWnd::saveItemDwnSucToFle(int nAppId, QString strMainExePath)
{
    if (nAppId == 0)
        ui->mFrmUpItWgt->saveDwnSucToFle(0, strMainExePath);
    else
        ui->listWidget->saveItemDwnSucToFle(nAppId, strMainExePath);
}

int UpCtrlWnd::initMainUpItem(QVector<versionInfo> vecIncVerInfo, QVector<versionInfo> vecFullVerInfo,
                              QString &strNewVer)
{
    MF_LOG(3, "UpCtrlWnd::initMainUpItem", "inc:%d full:%d", int(vecIncVerInfo.size()), int(vecFullVerInfo.size()));
    if (vecIncVerInfo.isEmpty() && vecFullVerInfo.isEmpty()) {
        ui->mainFrmUpWgt->hide();
        ui->allUpPshButSec->show();
        return 0;
    }
    UpInfoItem *row = ui->mFrmUpItWgt;
    // Has to come before InitInfo, which overwrites the version compared with. 1 means the offer
    // replaces what the row holds, and 3 that it held nothing yet; 0 and 2 leave the row as it is.
    const int r = row->compGetWthInItem(vecIncVerInfo, vecFullVerInfo, strNewVer);
    MF_LOG(3, "UpCtrlWnd::initMainUpItem", "compGetWthInItem nRet:%d nAppId:0", r);
    ui->mainFrmUpWgt->show();
    ui->allUpPshButSec->hide();
    AppInfo rec;
    rec.appId = 0;
    rec.vecIncVerInfo = vecIncVerInfo;
    rec.vecFullVerInfo = vecFullVerInfo;
    rec.appName = m_strCustName.isEmpty() ? tr("澜昕汇景CS客户端") : tr("%1CS客户端").arg(m_strCustName);
    if (r == 1) {
        const int s = row->getCurStat();
        // An offered or waiting row has no download to give up; in the other states the task of
        // the replaced version is reported for deletion.
        if (s != 0 && s != 6)
            emit sigDelOneTask(row->getTskInfo(0).nTaskId);
        setMainRowState(0);
        row->InitInfo(rec, 0);
    } else if (r == 3) {
        setMainRowState(0);
        row->InitInfo(rec, 0);
    }
    return r;
}

bool UpCtrlWnd::eventFilter(QObject *watched, QEvent *event)
{
    return QObject::eventFilter(watched, event);
}

// Brings page, titles and buttons in line with what changed while the window was hidden, and
// leaves the log page if that was shown last.
void UpCtrlWnd::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    tellShade();
    ui->stackWgt->setCurrentWidget(ui->shwUpSttPage);
    const bool noRows = ui->listWidget->getAllAppId().isEmpty();
    if (ui->mainFrmUpWgt->isHidden() && noRows) {
        ui->stackWgt->setCurrentWidget(ui->withoutUpPage);
        emit sigNoneUp();
        return;
    }
    if (noRows) {
        ui->appUpTtlLbl->hide();
        ui->listWidget->hide();
    } else {
        ui->appUpTtlLbl->show();
        ui->listWidget->show();
        if (ui->mainFrmUpWgt->isHidden())
            ui->allUpPshButSec->show();
    }
    if (!ui->mainFrmUpWgt->isHidden())
        ui->allUpPshButSec->hide();
}
