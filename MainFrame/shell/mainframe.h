#pragma once

// MainFrame: the launcher's one main window. It takes over after sign-in:
// the workbench with the company's application tiles, one tab per opened
// application whose window it embeds, the window messages to and from the
// applications it started (its native event filter), the relay of renewed
// tokens, pushed alarms and notices, web windows, and every way of ending:
// quit, log out, token loss, sign-in elsewhere. Frameless, with its own
// title bar, edges and shade.
//
// Started applications are processes of their own, started through the
// QProcess of their table entry: harmless "Key=value" items as arguments,
// secrets as "Key=value" lines on standard input (closed after them). An
// application reports its top-level window with message 2069; only the
// processes this launcher started (and the launcher itself) are listened to.
//
// Lives on the stack of main for the whole run. GUI thread only.

#include "appcentrerecords.h"
#include "patchpilot.h"

#include <QAbstractNativeEventFilter>
#include <QMap>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <QWidget>

#include <functional>
#include <memory>

namespace Ui {
class MainFrameClass;
}
class CAppItemWnd;
class CBannerWnd;
class CBgShadowWnd;
class CBigBannerWnd;
class CCorpWnd;
class CCurVerWnd;
class CEmbedPlacement;
class CLoginWnd;
class CNewVersionWnd;
class CPushedMsgWnd;
class CSysCenWnd;
class CTipMsg;
class CWebSocketLink;
class ForceExit;
class IAlarmSound;
class MainForceUpWnd;
class QGridLayout;
class QLabel;
class QLockFile;
class QMovie;
class QProcess;
class QScreen;
class QSpacerItem;
class QTimer;
class UpCtrlWnd;
class WebWnd;

// One started (or preloaded) application.
struct ProcessInfo
{
    QProcess *process = nullptr; // owned by the main window; the running child
    QWidget *tmpWgt = nullptr;   // its tab page; null while only preloaded
    qint64 wid = 0;              // its top-level window: 0 not yet reported, -1 failed start
};

class MainFrame : public QWidget, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    explicit MainFrame(QWidget *parent = nullptr);
    ~MainFrame() override;

    // Start-up, called by main in this order.
    bool ifAlreadyRunning();
    void readLocaVerInfo();
    int CheckIfNeedToInsatll(int nType);
    // False when the sign-in window cannot be made.
    bool ShowLoginWnd();
    // 1 after sign-in, -1 when the sign-in window was closed, 0 while it is up.
    int loginState() const { return m_nLoginState; }
    void InitCtrl();
    // What the close button does once the user confirmed: the applications
    // save and end, then the launcher quits.
    void closeProgram();

    bool nativeEventFilter(const QByteArray &eventType, void *message, long *result) override;

    // Puts the window in the middle of its screen's work area, within it.
    void centreOnScreen();

    // Update window services.
    void clsOneTabBefInstall(int nAppId, int nReserved);
    bool isProcRunning(const QString &exeName) const;
    void showTabTip(QString text);
    bool chgVerXmlFile(int nAppId, QString strLastVer);
    void showBkShadAndChgPos();
    void showNewVerWnd(QVector<versionInfo> inc, QVector<versionInfo> full, QWidget *parent, int *nForceUp,
                       QString appName, int nAppId);
    void depLocVerAndGetLtstVerChgStt();
    void fitNewVerWnds();
    void startDwnMovie();
    void stopDwnMovie();
    static bool ifAppSupportPc(const QString &devTypes);
    void setAppItemUpStt(int nAppId, int state);
    int ifAppHasNewVer(int nAppId, int verInt);
    int getCurTabIdxMapAppIdAndSendMsg(int nMsgType);
    void readCustomInf();
    void uploadDmpInfo();

    // Update of the launcher and its applications (MainFrame/update).
    int getNewAppInstNum() const { return m_lstNewAppInst.size(); }
    int getNewAppWaitNum() const { return m_lstNewAppWait.size(); }
    void setNewAppTskInfo(AppInfo tApInf, taskInfo *pTask);
    void getProcNmAndChgVer(int nAppId, taskInfo *pTask, QString &procName);
    void subInstRgtNw(int nAppId);
    void startFullInstall(int nAppId, QString strPath);
    void saveAllDwnSucToFle(int nIfSaveMain);
    void lstUpSucChgCfgFile(int nAppId);
    // What tests look at and tune.
    PatchPilot &engine() { return m_patchPilot; }
    UpCtrlWnd *upCtrlWnd() const { return m_pUpCtrlWnd; }
    CCurVerWnd *curVerWnd() const { return m_pCurVerWnd; }
    MainForceUpWnd *forceUpWnd() const { return m_pForceUpWnd; }
    CNewVersionWnd *mainNewVerWnd() const { return m_pMainNewVerWnd; }
    CNewVersionWnd *appNewVerWnd(int nAppId) const { return m_mapNewVerWnd.value(nAppId); }
    QMap<int, int> taskAppIds() const { return m_mapTaskIdAppId; }
    QList<int> newAppInstalls() const { return m_lstNewAppInst; }
    QList<int> newAppWaiting() const { return m_lstNewAppWait; }
    QMap<int, int> pickedUpInstalls() const { return m_mapLstInstAppVer; }
    void setInstallCheckMs(int ms) { m_nInstCheckMs = ms; }
    void setTmpUpPauseMs(int ms) { m_nTmpUpPauseMs = ms; }

    // What tests and the statistics look at.
    const QMap<int, ProcessInfo> &startedApps() const { return m_pStartedProcMapList; }
    QMap<int, QString> &appPaths() { return m_pAppPathList; }
    QVector<CAppItemWnd *> appItems() const { return m_vecAppItem; }
    QString programDir() const { return m_strAppDir; }
    QString localVersion() const { return m_strCurMainFrmVer; }
    QMap<int, QString> localVersions() const { return m_mapAppIdLocVer; }
    QMap<QString, WebWnd *> webWindows() const { return m_mapWebWnd; }
    CPushedMsgWnd *pushedMsgWnd() const { return m_pPushMsgWnd; }
    CCorpWnd *corpWnd() const { return m_pCorpWnd; }
    CBigBannerWnd *bigBannerWnd() const { return m_pBigBannerWnd; }
    bool alarmSoundOn() const { return m_bAlarmMsic; }
    int appColumns() const { return m_nAppColumn; }
    int edgeRegion() const { return m_nEdgeRegion; }
    QString customName() const { return m_strCustCmpyNm; }
    QString webOperateUrl() const { return m_strWebOperateUrl; }
    QStringList customLogos() const { return {m_strLoginLogo, m_strUpdateLogo, m_strAboutLogo}; }
    qint64 pendingPushedMsgId() const { return m_nPushedMsgId; }
    void setPendingPushedMsgId(qint64 id) { m_nPushedMsgId = id; }
    // Whether a web window may load the address: https, or http to 127.0.0.1.
    static bool isAllowedWebAddress(const QString &address);
    // What a web application's window loads; the session token only on the
    // service's own host (apiUrl). Empty when the address is refused.
    static QString webAppAddress(const AppInfo &appinfo, const QString &apiUrl, const QString &token);
    // The page of the application's tab, or null.
    QWidget *appPage(int nAppId) const;
    // The argument list and the secret lines of a start (open or preload).
    void buildStartItems(const AppInfo &appinfo, bool bPreload, QStringList *args, QByteArray *secrets);
    // How long ending the launcher's children waits for a deaf one (ms).
    void setSaveWaitMs(int ms) { m_nSaveWaitMs = ms; }
    // How long the forced-exit notice stays (ms).
    void setNoticeMs(int ms) { m_nNoticeMs = ms; }
    // Instead of starting a new launcher process (tests).
    void setRestartHook(std::function<void()> hook) { m_restartHook = std::move(hook); }
    // Replaces the alarm sound (owned afterwards).
    void setAlarmSound(IAlarmSound *sound);
    IAlarmSound *alarmSound() const { return m_pAlarmPlayer; }

signals:
    void sigMousePress();
    void sigMonitorStarted();
    // The sign-in window reported: 1 signed in, -1 closed.
    void sigLoginDone(int nState);
    // An application's window was embedded into its page (ms from the open).
    void sigAppEmbedded(int nAppId, qint64 ms);
    // The launcher's session ends: quit (0) or back to sign-in (1).
    void sigSessionEnding(int nRestart);

public slots:
    void OnOpenAppSlot(AppInfo appinfo, int nCurType);
    void AppCheckedClickedSlot(AppInfo appinfo, int nCurType);
    void ShowNotPCAppTipWnd(int type = -1);
    void slotTopLevMousePress();
    void OnTabCloseRequestedSlot(int index);
    void OnMaxBtnClicked();
    void OnCloseBtnClicked();
    void OnLogOutSlot();
    void OpenModule(QString strPath, AppInfo appinfo, bool isOpenEnb = true);
    void OnGetAppListSlot(QByteArray result);
    void UpDateAppList(int nIfRefeshToken = 0);
    void UpdateAppColum();
    void GetPicContentSlot(QPixmap pixmap, QString picName);
    void CorpChangedSlot(QString strCorpName);
    void ChangedCorpSlot(QByteArray result);
    void OmCurTabBarChangedSlot(int index);
    void slot_getVer(QByteArray bytarrRes, int nAppId, int nErr);
    void CloseAllOpenProcess(int nIfSaveMain = 1);
    void UploadDcLogFunc();
    void ExitToLoginWnd(QString strText = QString(), int nAppId = 1);
    void PreLoadModuleFunc(AppInfo appinfo);
    void slot_getAlarmMsg(QVariant strSult);
    void ConnectPushService();
    void slot_getPushedMsg(QVariant strSult);
    void slot_PushedMsgPressed(qlonglong id, int companyId);
    void CloseWndFunc();
    void slot_subAppLogOverdue(int nAppId, int nReserv = 0);
    void slot_anotherLogin(QString strContent);
    void slot_UpdateOpenedModuleToken(int nErr = 0, QString strErr = QString(), QString strWebRefreshKey = QString());
    void slotMonitorStarted();
    void slot_recvAuthCode(int nAppId, QByteArray byArrRes);
    void OpenEmbedBrowseTab(AppInfo appinfo);
    void OpenBannerBrowseTab(QString strUrl);
    void SetCorpName(QString corpName);
    void OnCheckWndEdge();
    void slot_getBannerLst(QByteArray result);
    void slot_BigBannerWndClose(QPixmap pixmap, QString strUrl, QString strLogoUrl);
    void slot_tmoutHideMsg();
    void slot_msgTmSet(int nSttOrStp);
    void slot_webWndCls(QString strKey);
    void slot_logSuc();
    void slot_logClkCls();
    void slot_logPrxyParam(int nType, QString strAddrs, QString strPort, QString strUsr, QString strPasswd);
    void slot_FullWinSignal();
    void slot_showUpCtrlWnd();
    void slot_noneUp();
    void slot_rtnwUp(QMap<int, versionInfo> mapVerAndInfo, int nVerType, int nAppId, int nForceUp);
    void slot_redown(QMap<int, versionInfo> mapVerAndInfo, int nVerType, int nAppId, int nForceUp);
    void slot_forceUpExit(int nAppId);
    void slot_startDwnDecpOne(taskInfo tTskInfo, int nForceUp);
    void slot_canclDwn(int nAppId);
    void slot_delOneTask(int nTaskId);
    void slot_tskState(int nTaskId, taskState tTskStat);
    void slot_startOneNewWait();
    void slot_abtClkRgtUp(QVector<versionInfo> vecIncVerInfo, QVector<versionInfo> vecFullVerInfo, int nGetNew);
    void slot_oneDwnSuc(int nAppId, QString strAppNm, QString strVer, int nIfForceUp);
    void slot_instRgtNw(int nAppId, QString strAppNm, QString strVer, int nIfForceUp);
    void slot_tskDwnSucToIns(int nAppId, int nIfNew, int nMustBefAft);
    void slot_fullStartInstall(int nAppId, QString strVer);
    void slot_RepInstMainFrm(taskInfo tTskInfo, QMap<int, QString> mapVerDcpFleDir, int nIfSave);
    void slot_appClkRetryUp(AppInfo tApInf, int nNew);
    void slot_instNewAppTmout();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The update manager along the main window's right edge, under its tabs.
    void placeUpCtrlWnd();
    // Starts the application's process; false (logged) when it cannot run.
    bool startChild(QProcess *process, const QString &path, const QStringList &args, const QByteArray &secrets);
    // Embeds the window of an application whose open waits for it.
    void embedPending(int nAppId);
    void failPending(int nAppId);
    // Sends 2025 and waits at most the save wait; ends the child by its PID.
    void saveAndEnd(int nAppId, const ProcessInfo &info);
    void endProcess(QProcess *process);
    void enterFullScreen();
    void leaveFullScreen();
    void relayTokens(qint64 wid);
    void postPageFlow(int type, QWidget *page, qint64 seconds);
    void clearTiles();
    CAppItemWnd *tileOf(int nAppId) const;
    int countAppTiles() const;
    void stopPushLink(bool bDelete);
    void dropShade();
    void dropAlarmCard();
    void releaseMutex();
    // Waits with the notice up, then closes it.
    void waitNotice(ForceExit *notice);
    void restartLauncher();
    void quitLauncher();
    void afterMoveOrResize();
    // The screen the window lies on (most of it), minimised too.
    QScreen *ownScreen() const;
    // The normal size within that screen's work area: a scale set twice (the
    // desktop's and QT_SCALE_FACTOR) leaves a screen smaller than it.
    QSize normalSize() const;
    // The work area of the window's screen in Qt's pixels, rounded inwards
    // to whole pixels of the X server's.
    QRect workArea() const;
    bool fromTrustedSender() const;
    void bringToFront();
    void openHostTab();
    void closeBigBanner();
    // Posts the alarm pressed while the host's window was not yet there.
    void deliverPressedMsg();

    Ui::MainFrameClass *ui;
    std::unique_ptr<QLockFile> m_hMutex;
    int m_nLoginState = 0;
    QString m_strAppDir;
    QString m_strCurMainFrmVer;
    QString m_strMacAddr;
    PatchPilot m_patchPilot;
    int m_nPrxyType = 0;
    QString m_strPrxyAdds, m_strPrxyPort, m_strPrxyUsr, m_strPrxyPsswd;
    CBgShadowWnd *m_pBkShadowWnd = nullptr;
    CCorpWnd *m_pCorpWnd = nullptr;
    CSysCenWnd *m_pSysCenWnd = nullptr;
    CCurVerWnd *m_pCurVerWnd = nullptr;
    UpCtrlWnd *m_pUpCtrlWnd = nullptr;
    QMovie *m_pLoadingMovie = nullptr;
    QMovie *m_pDwnMovie = nullptr;
    QMap<int, QStringList> m_mapAppIdExeNms;
    bool m_bAlarmMsic = true;
    IAlarmSound *m_pAlarmPlayer = nullptr;
    CPushedMsgWnd *m_pPushMsgWnd = nullptr;
    QTimer *m_pTimeShowMsg = nullptr;
    int m_nIfHasAdmRgt = 1;
    int m_nMemberType = 0;
    int m_nPreTabIndex = 0;
    int m_nFirstShow = 1;
    CLoginWnd *m_pLoginWnd = nullptr;

    // Started applications.
    QMap<int, ProcessInfo> m_pStartedProcMapList;
    QMap<int, QString> m_pAppPathList;
    QMap<int, QString> m_mapAppIdLocVer;
    int m_nCurOpenAppId = -1;
    qint64 m_nPushedMsgId = -1;
    // An alarm pressed while the host had started but not reported its window,
    // and that host's process; -1 when none waits.
    qint64 m_nPressedMsgForHost = -1;
    QPointer<QProcess> m_pPressedMsgHost;
    AppInfo m_tMonitorAppInfo;
    CTipMsg *m_pTipMsg = nullptr;
    // Opens waiting for their window: application id -> loading label, start time.
    struct PendingOpen
    {
        QPointer<QLabel> loading;
        qint64 startMs = 0;
    };
    QMap<int, PendingOpen> m_mapPendingOpen;
    // Tells the embedded windows where they are on the screen.
    CEmbedPlacement *m_pEmbedPlacement = nullptr;
    bool m_bPreloadWaiting = false;

    // Applications and companies.
    QVector<QGridLayout *> m_vecCategoryGrid;
    QVector<CAppItemWnd *> m_vecAppItem;
    QVector<QLabel *> m_vecCategoryLabel;
    QSpacerItem *m_pBottomSpacer = nullptr;
    int m_nAppColumn = 4;
    // Counts list requests, list replies and company switches: a wait inside
    // the list's handling sees whether another took over meanwhile.
    int m_nAppListGen = 0;
    QString m_strWebOperateUrl;
    int m_nIfRefreshAppLst = 0;
    QString m_strPreCorpName;
    int m_nCurAppTabIndex = 0;
    QMap<int, CNewVersionWnd *> m_mapNewVerWnd;
    CNewVersionWnd *m_pMainNewVerWnd = nullptr;
    CBannerWnd *m_pBannerWnd = nullptr;
    CBigBannerWnd *m_pBigBannerWnd = nullptr;
    bool m_bBannersAsked = false;
    // The streaming program this launcher started (it has no tab); null once it ended.
    QPointer<QProcess> m_pStreamProc;
    // Pids of the running streaming program: the one started here, else the
    // user's processes of its file.
    QList<qint64> streamProgramPids() const;
    // Brings the running streaming program forward; false when it shows no window.
    bool raiseStreamProgram();

    // Messages and frame.
    int m_nIfMin = 0;
    int m_nIfFullScreen = 0;
    QRect m_rectBefFull;
    bool m_bTitlePressed = false;
    QPoint m_ptMovePress;
    QSize m_szNormal = QSize(1366, 768);
    QRect m_rectNormal;
    int m_nEdgeRegion = 8;
    int m_nLeftBtnDown = 0;
    QString m_strCustCmpyNm, m_strLoginLogo, m_strUpdateLogo, m_strAboutLogo;

    // Ending.
    bool m_bForceExiting = false;
    bool m_bEnding = false;
    int m_nSaveWaitMs = 30000;
    int m_nNoticeMs = 5000;
    std::function<void()> m_restartHook;

    // Update (MainFrame/update).
    void connectUpdateEngine();
    void connectUpdateWindows();
    void startEngineTask(taskInfo &task, const QMap<int, QString> &files, int nAppId);
    // The system's package manager, not this launcher, updates the program
    // folder (a system package's, or one the user may not write): nothing is
    // downloaded for it and the prompts say who updates it.
    bool systemUpdatesPrograms() const;
    bool startInstaller(const QString &path);
    // Notes the application's program as it is before an install task starts:
    // a quick installer may be done before its start is reported.
    void keepProgramBefore(int nAppId);
    void runLauncherInstaller(const QMap<int, QString> &files, const char *func);
    void replaceLauncher(const QMap<int, QString> &files);
    QString exePathOf(const QString &exeName) const;
    void killExe(const QString &exeName);
    QWidget *topWindow();
    // Optional launcher versions the user closed the prompt of: not offered
    // again until the launcher is quit (a restart to sign-in keeps them).
    void takeDeclinedUpdates();
    void handDeclinedUpdatesOn() const;
    QStringList m_lstDeclinedUpVer;
    QMap<int, int> m_mapTaskIdAppId;
    QVector<versionInfo> m_vecIncVerInfo, m_vecFullVerInfo;
    MainForceUpWnd *m_pForceUpWnd = nullptr;
    QList<int> m_lstNewApp, m_lstNewAppInst, m_lstNewAppWait;
    QMap<int, QTimer *> m_mapNewAppIdTimer;
    QMap<int, int> m_mapNewAppIdAndNum;
    QMap<int, QString> m_mapProgramBefore; // application id -> its program's state before its task
    QMap<int, int> m_mapLstInstAppVer;
    int m_nInstCheckMs = 10000;
    int m_nTmpUpPauseMs = 2000;

    // Alarms and web windows.
    CWebSocketLink *m_pPushLink = nullptr;
    int m_nMainFrmForceUp = 0;
    QMap<QString, WebWnd *> m_mapWebWnd;
    int m_nWebWndSeq = 0;
};
