#pragma once

// MainClient: the host program's window. The launcher starts the host with
// the session (harmless items on the command line, secrets on standard
// input) and embeds this window as the tab of the video-surveillance
// application. The window shows one page at a time: the settings page or one
// of the four module widgets (live view, playback, alarm messages, LAN
// devices), created the first time they are shown. It answers the launcher's
// window messages (only those of the process that owns the launcher's
// window, or of its own modules), relays tokens both ways, reports usage
// statistics, and ends the process when the launcher's window is gone.
//
// Parts: mainclient.cpp (start-up, form wiring, window events, watchdog),
// mainclientmessages.cpp (window messages and token relay),
// mainclienttabs.cpp (module pages), mainclientsettings.cpp (settings page),
// mainclientaccount.cpp (console link, permissions, unread badge, page flow).
//
// Ownership: the module widgets are children of the window; the live view
// and the playback module are deleted first in the destructor. GUI thread
// only.

#include "hostcmdline.h"
#include "resourcerecords.h"
#include "winmsg.h"

#include <QAbstractNativeEventFilter>
#include <QMap>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <functional>

class AlertDesk;
class CLiveWall;
class CLocalDevManager;
class CRecallView;
class QIODevice;
class QLineEdit;

namespace Ui {
class MainClientClass;
}

class MainClient : public QWidget, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    explicit MainClient(QWidget* parent = nullptr);
    ~MainClient() override;

    // Reads the launcher's arguments (the first, the program path, is
    // skipped) and the secret lines of standard input, sets the application
    // proxy, starts the watchdog, wires the form, registers the window for
    // window messages, opens the live view and tells the launcher. False
    // when "Show" was among the arguments (stay hidden until embedded).
    bool Initialize(const QStringList& args);
    // As above with the secret lines read from the given stream (tests).
    bool Initialize(const QStringList& args, QIODevice* secrets);
    void OnInitCtrl();

    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override;

    // Whether the member may open the menu.
    bool HasPermission(int id) const;
    // The unread badge: hidden at 0, the number up to 99, "99+" above; a
    // negative count leaves it as it is.
    void setUnReadMsgNum(int n);
    // Asks to stop a running tour; false: stay where you are.
    bool CheckTurningAndClose();

    // Tests: the clock (milliseconds since the epoch), the folder dialog
    // (parent, title, start folder -> chosen folder, empty when cancelled)
    // and what the window holds.
    void setClock(std::function<qint64()> nowMs);
    void setFolderPicker(std::function<QString(QWidget*, const QString&, const QString&)> picker);
    HWND MainFrameHwnd() const { return m_pMainFrameHwnd; }
    int AppType() const { return m_pAppType; }
    int UnReadMsgNum() const { return m_nUnReadMsgNum; }
    int PushedMsgId() const { return m_nPushedMsgId; }
    CLiveWall* LiveView() const { return m_pModulePlayReal; }
    CRecallView* PlaybackModule() const { return m_PModulePlayBack; }
    AlertDesk* AlarmModule() const { return m_pModuleMsgClient; }
    CLocalDevManager* LanModule() const { return m_pModuleLocalDev; }
    // The construction string each module was built with (secrets included).
    QString ModuleCmdLine(int type) const { return m_mapModuleCmdLine.value(type); }

signals:
    void ChangePswOkSig();
    void ScreenIsUnlockedSig();
    void sigMainFrmMove();
    void sigChgTab(int nShow);
    void sendFullSignalToRealClient();

public slots:
    // Any mouse press in the host closes the launcher's transient pop-ups.
    void slotTopLevMousePress();
    void slotUpdateToken(QString strToken, QString strRefreshToken, QString strAccToken, QString strTrstAccToken);
    void slot_FullScreen(bool bFullScreen, int nModIdx);
    void slotAnotherLogin(QString result);
    void slot_quitAllProc();

    void OnCloseBtnClicked();
    void OnMaxNormalClicked();
    void OnSysCenterClicked() {}

    // module pages
    void OnPlayRealBtnClicked();
    void OnPlayBackBtnClicked();
    void OnMessageBtnClicked();
    void OnDevSetupBtnClicked();
    void AutoOpenMsgModule();
    void OnSystemBtnClicked();
    void OnStartQuickPlay(QString strSerial, int nCh);
    void slot_realPlayDevNmChgd(org_info tOrgInf, TGrpInf tGrpInf);
    void GetUserPermission();

    // settings page
    void LoadImgSnapPath();
    void LoadVideoSavePath();
    void LoadCldSavePath();
    void OnImageSavePathBtnClicked();
    void OnRecordSaveDirBtnClicked();
    void slot_cldVdSavePathBtnClk();
    void SaveImgPath2ConfigFile();
    void SaveRecPath2ConfigFile();
    void SaveCldVdPath2CfgFile();
    void OnPushMsgMusicCtrChanged();
    void slot_recdPlayLocaChged();
    void OnGlobalVideoLevelChanged(int index);
    void Slot_openAiChanged();
    void OnMsgPushCtrlClicked();
    void OnGetMsgFreeResult(QString qstrResult);
    void OnSetMsgFreeResult(QString qstrResult);

    // account
    void slot_webMonitorClicked();
    void slot_forceUpExit();
    void slot_getPermRst(QString result, int size);
    void slot_getUnReadMsgNum(QByteArray bytes, int nRet);
    void OnPermttionChanged();
    void slot_CurProgChanged(int index);

protected:
    void timerEvent(QTimerEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    enum class Entry { LiveView, Playback, AlarmByButton, AlarmByPushedMsg, LanDevices };

    bool InitializeFrom(CHostCmdLine cmd);
    void ApplyCmdLine(const CHostCmdLine& cmd);
    qint64 NowMs() const { return m_clock(); }

    // messages
    bool IsFromTrustedSender() const;
    bool HandleMessage(const MSG* msg, long* result);
    bool OnCopyData(WPARAM kind, const COPYDATASTRUCT* record);
    void SaveBeforeClose(bool sendStatistic);
    void SaveLocalState();
    void OnFirstShow();
    void OnPushedMsgPressed(WPARAM msgId);
    void OnSwitchToSettings(WPARAM wParam, LPARAM lParam);
    void RunOpenStatistic();
    void TabHook(UINT message);
    void UpdateModuleTokens(const QString& token, const QString& refreshToken, const QString& accessToken,
                            const QString& trustAccessToken);
    void SendCopyData(WPARAM kind, const QString& value);

    // module pages
    void SwitchTo(Entry entry);
    bool CreateModule(Entry entry);
    QString BuildCmdLine(Entry entry) const;
    QWidget* PageArea() const;
    void AddModulePage(int type, QWidget* page, const QString& objectName);
    void CheckNavButton(int type);
    void ShowSettingsPage();
    void RefusePermission(QWidget* button);
    void CloseOrgPopups();

    // settings page
    void LoadFolder(const char* key, const char* word, QLineEdit* edit);
    void SetFolderToolTip(QLineEdit* edit);
    // The dialog and the save step of one folder box; false when the choice
    // was cancelled or refused.
    bool PickFolder(QLineEdit* edit);
    void SaveFolder(const char* key, QLineEdit* edit);
    void LoadSettings();
    void SetMidGapLine();
    void ShowMsgBox(int nBtnType, int nIconType, const QString& text);

    Ui::MainClientClass* m_pUi;

    // session
    HWND m_pMainFrameHwnd = 0;
    mutable long m_nLauncherPid = 0; // owner of m_pMainFrameHwnd, asked until it answers
    QString m_strPhone, m_strUserId, m_strUserName, m_strCompanyId, m_strAppVer, m_strDcLogUrl, m_strCmDcLogUrl;
    int m_nIfHasAdmRgt = 0;
    int m_nPushedMsgId = -1;
    qint64 m_nStartTime = 0; // ms since the epoch when the command line was read
    int m_nWatchdogTimerId = 0;
    QString m_strModulePath; // program folder, with a trailing "/"
    QString m_strCfgPath;    // the global settings file
    std::function<qint64()> m_clock;
    std::function<QString(QWidget*, const QString&, const QString&)> m_folderPicker; // null: the dialog

    // pages
    int m_pAppType = 0;
    CLiveWall* m_pModulePlayReal = nullptr;
    CRecallView* m_PModulePlayBack = nullptr;
    AlertDesk* m_pModuleMsgClient = nullptr;
    CLocalDevManager* m_pModuleLocalDev = nullptr;
    QMap<int, QWidget*> m_mapPages; // module type -> its page
    QMap<int, QString> m_mapModuleCmdLine;
    bool m_bTurning = false;
    QVector<ORGA_INFO> m_vecNmChgdOrg;
    QVector<GROUP_INFO> m_vecNmChgdGrp;
    bool m_bMsgPermAsked = false;       // the alarm button asked for the permissions once
    bool m_bPlaybackAskedSettings = false; // set by WM_SWITCH_TO_SETTINGS
    bool m_bRemoteCfgOpen = false;

    // window
    QSize m_defaultSize;
    QRect m_rcNormal;
    int m_nCurVideoLevel = 2;

    // statistics and badge
    int m_nUnReadMsgNum = 0;
    int m_nPrevPageIdx = -1;
    qint64 m_nOpenMark = 0; // ms since the epoch of the first open notice
    bool m_bOpened = false;
};
