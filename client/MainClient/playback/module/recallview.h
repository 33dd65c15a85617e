#pragma once

// CRecallView: the playback module widget, exported by the library RecallView.
// The host builds it once with the construction string (";"-separated
// "key:value" items: ParentWnd, Token, RefreshToken, ServerUrl, Appkey,
// AccessToken, TrustAccessToken, AesKey, CfgPath, DcLogUrl, CmDclogUrl,
// LocOrCld, CldSavePath, Phone, UserId, CompanyId) and drives it with the
// operations below. It holds the resource panel, four playback panes in a
// "1x1" or "2x2" grid, the control bar, the QML time line with one row per
// pane, the calendar popup that picks a pane's day and the download dialog.
//
// GUI thread only, except bIfFindInHasPlayingMap, which any thread may call.
// The sources are recallview.cpp (construction, session, host interface,
// window events), recallviewgrid.cpp (grid, layouts, commands) and
// recallviewtimeline.cpp (time line, calendar, day change).

#include "resourcerecords.h"

#include <QDate>
#include <QMap>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVariant>
#include <QVector>
#include <QWidget>

#include <functional>
#include <mutex>
#include <string>

#if defined(RECALLVIEW_LIBRARY)
#define RECALLVIEW_EXPORT __attribute__((visibility("default")))
#else
#define RECALLVIEW_EXPORT
#endif

class CCalendarWnd;
class CChildWndPlay;
class CEscTipWnd;
class CSplitWnd;
class CldDownWnd;
class COrgCamWnd;
class QQuickItem;
class QQuickWidget;

namespace Ui {
class RecallViewClass;
}

class RECALLVIEW_EXPORT CRecallView : public QWidget
{
    Q_OBJECT
public:
    explicit CRecallView(QString strCmdLine, QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CRecallView() override;

    // Applies the construction string; false when it is empty.
    bool ParseCmdLine();

    // ---- the host's operations ----
    // The module leaves the screen; nFlag other than 1 also closes every pane.
    void ChangeHideModule(int nFlag);
    void ChangeShowModule(quint64 reserved);
    void SetOrgWndVisible(bool bShow);
    void WndMoveFunc();
    // Each non-empty value replaces the module's token of that kind.
    void updateToken(QString token, QString refreshToken, QString accessToken, QString trustAccessToken);
    void setFullWinFlagInitFun();
    void CloseAllVideoRecord();
    void saveDwnUnsucCld();
    void readDwnUnsucCld();
    void cldChgToSetBack();
    void setCldSvPath(QString path);
    void setLocOrCld(int nLocOrCld);
    void SetOpenAIFlag(bool bOpen);
    void realPlayDevNmChgdUpdate(QVector<ORGA_INFO> orgs, QVector<GROUP_INFO> groups);

    // ---- what the panes, their tool bars and engines ask ----
    // op 1 inserts id -> index unless the id is there, op 2 erases it.
    void chgIsPlayingMap(int id, int index, int op, int showNoPlay);
    // Any thread.
    bool bIfFindInHasPlayingMap(int id) const;
    QSize GetPlayAreaSize() const;
    void clrSelCamNmOrg();
    void GetPlaybackElecNum(int& count) const;
    void GetPlaybackScaleSpeedNum(int& count) const;
    bool GetOpenAIFlag() const { return m_bOpenAI; }
    int GetLocOrCld() const { return m_nLocOrCld; }
    // The time line's row of a pane: cleared, or a note in it.
    void ClearRecrdLabel(int nWndIdx, bool bClrSel);
    void showWrgInf(int nWndIdx, QString strNote, int nClr);
    void setCurSelToTmSld(int nIdx);
    void setWrgNtToTmSld(int nRow, int nIfSel, QString strNt);
    void setTmSldHgt(bool);
    // The time line's scale width for a module window width on a screen width.
    static int ScaleWidthFor(int windowWidth, int screenWidth, bool fullScreen);
    // The label text the module names its unfinished-download file with.
    static QString ServerLabel(const std::string& serverUrl, const QString& fallback);

    // ---- what tests and the host read ----
    int CurrentWnd() const { return m_nCurrentWnd; }
    QString SplitMode() const { return m_strSpltMode; }
    int ShownWndNum() const { return m_nShowWndNum; }
    bool IsOneWndFull() const { return m_bOneWndFull; }
    bool IsEmbedded() const { return m_bEmbedded; }
    int ParentWnd() const { return m_hParentWnd; }
    int CurScaleWidth() const { return m_nCurTmSldWth; }
    QString CldSavePath() const { return m_strCldSavePath; }
    int UserId() const { return m_nUserId; }
    int CompanyId() const { return m_nCompanyId; }
    QString Phone() const { return m_strPhone; }
    CChildWndPlay* Pane(int index) const;
    COrgCamWnd* ResourcePanel() const { return m_pLeftWidget; }
    CCalendarWnd* CalendarWnd() const { return m_pCalendarWnd; }
    CldDownWnd* DownloadWnd() const { return m_pCldDownWnd; }
    CSplitWnd* SplitWnd() const { return m_pSplitWnd; }
    CEscTipWnd* EscWnd() const { return m_pEscWnd; }
    QQuickItem* TimeLineRoot() const { return m_pQmlRoot; }
    QQuickWidget* TimeLineWidget() const { return m_pQmlWidget; }
    // Longest wait for a pane's stop before the module goes on without it.
    void SetStopWaitLimit(int ms) { m_nStopWaitMs = ms; }

public slots:
    void slot_FullWinDisposeSignal();
    void slot_escKeyPressed();
    void slotTopLevMousePress();
    void slot_SetPlayWndChked(std::string deviceSerial, int channelNo);
    void HasVideoPlaying();
    void slot_UpdateToken(QString token, QString refreshToken, QString accessToken, QString trustAccessToken);
    void OnCapturePicFunc(QString text, int index);
    void OnRecordResponseFunc(int type, int index, QString strErr);
    // Opens the camera (a camera_information) in the selected pane.
    void OnDevItemDbClicked(QVariant camInfo, int nWndIdx);
    void OnSpltWndSlot(QString text);
    void OnWhichPlayWndClickedFunc(camera_information tCamInfo, int index);
    void OnWhichPlayWndDoubleClickedFunc(camera_information tCamInfo, int index);
    void OnFullScreenBtnClicked();
    void OnMaxNormalClicked();
    void OnCloseBtnClicked();
    void OnSplitWindowBtnClicked();
    void OnPlayAllBtnClicked();
    void OnPauseAllBtnClicked();
    void OnSnapPicAllFunc();
    void OnCloseAllVideoFunc();
    void OnSpreadWithOneKey(bool bSelOrg, org_info stOrgInfo, TGrpInf stGrpInfo);
    void slot_clkDownCldVd();
    void slot_openSvVidFile();
    void slot_reGetOrgOrGrp();
    void slot_switchToSet();
    void slot_upCldWndBk(camera_information tCam);
    void slot_ifExpOrg(int nExp);
    // Time line and calendar.
    void slot_SetPlyingPos(int nIdx, std::string strCurPlayTime, std::string strDevSerialNo);
    void slot_ShowRecordLabl(int nIdx, QString strRecInfJson, std::string strDevSerialNo, QString strErrMsg);
    void slot_tmPtMvOrPres(int nTm, int nIdx);
    void slot_selWnd(int nGetState, QString strName, QString strOrg, QString strAllOrgList);
    void Slot_GotoPlay(int nIdx, int nTm);
    void slot_qmlCalendBtnClked(int nIdx, QString strDate, QString strCamName);
    void slot_befPlayConfDate(int nIdx, QDate dt, QString strName, int nCalWndType);
    void OnReopenInOneWndSlot(int nIdx, QDate dt, QString strName, int nCalWndType);
    void slot_clsCald();

signals:
    void WhichPlayWndClickedSig(camera_information tCamInfo, int index);
    void WhichPlayWndDoubleClickedSig(camera_information tCamInfo, int index);
    void CapturePicSig(QString text, int index);
    void RecordResponseSig(int type, int index, QString strErr);
    void SpltWndSig(QString layout);
    void HideWndSignal();
    void ShowWndSignal();
    void sigSetPlyingPos(int nIdx, std::string strCurPlayTime, std::string strDevSerialNo);
    void sigShowRecordLabl(int nIdx, QString strRecInfJson, std::string strDevSerialNo, QString strErrMsg = QString());
    void MainWndPosChanged();
    void WndSizeChangedSignal();
    void sig_FullScreen(bool bFullScreen, int nModIdx);
    void sig_UpdateToken(QString strToken, QString strRefreshToken, QString strAccToken, QString strTrstAccToken);
    void sigRemoetLogin(QString result);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Panes of the play area.
    static constexpr int kPaneCount = 4;
    // Longest name of the selected camera shown above the panes; longer ones end in "...".
    static constexpr int kMaxNameChars = 15;

    void InitialCrtl();
    void CreatePlayWnd();
    void SetCurrentLayout();
    void SetGridLayoutStretch(int n);
    void FullScreenOnePlayWnd(int index);
    void SetAllPlayPauseVisible(bool bVisible);
    void setShowCamPos(QString text);
    void setTransShowByCld(int nShown);
    void chgCldWndSzAndPos();
    void MoveFloatingWindows(bool fromResize);
    void FollowTimeLineWidth();
    void showCalWnd(int nIdx, CAMERA_INFORMATION tCamInfo, QDate dt, int nCalWndType);
    // Calls a function of the time line's root; skipped without a root.
    QVariant CallTimeLine(const char* function, const QVariantList& args);
    // Runs after the pane has stopped, or at most m_nStopWaitMs later. A
    // newer request for the same purpose replaces a pending one.
    void AfterPaneStopped(CChildWndPlay* pane, std::function<void()> then);
    bool IsFullScreenChecked() const;
    void ShowModuleTip(int type, const QString& text);

    Ui::RecallViewClass* m_pUi;
    COrgCamWnd* m_pLeftWidget = nullptr; // child of widget_2
    QQuickWidget* m_pQmlWidget = nullptr;
    QQuickItem* m_pQmlRoot = nullptr;
    CCalendarWnd* m_pCalendarWnd = nullptr;
    CEscTipWnd* m_pEscWnd = nullptr;
    CldDownWnd* m_pCldDownWnd = nullptr;
    CSplitWnd* m_pSplitWnd = nullptr;

    QString m_strCmdLine;
    int m_hParentWnd = 0;
    bool m_bEmbedded = false;
    bool m_bMaxWnd = false;
    bool m_bTitlePressed = false;
    QPoint m_ptTitlePress;
    std::string m_strAppKey;
    std::string m_strCfgPath;
    QString m_strPhone;
    int m_nUserId = 0;
    int m_nCompanyId = 0;
    int m_nLocOrCld = 1;
    QString m_strCldSavePath;
    bool m_bOpenAI = false;
    bool m_bFullWinDispose = false;
    int m_nCldWndShow = 0;
    int m_nCldHideForSet = 0;
    int m_nCalHideByModule = 0;
    int m_nOrgWndHideByModule = 0;
    bool m_bSdkInUse = false; // this module counts one InitLib of the SDK
    bool m_bClosed = false;   // closed: the module does not show itself again

    mutable std::mutex m_playingMutex; // guards m_mapPlaying: engines ask from their threads
    QMap<int, int> m_mapPlaying;       // camera id -> index of the pane that plays it

    // The grid.
    QVector<CChildWndPlay*> m_pVecChildWnd; // children of videoarea_widget
    QString m_strSpltMode = QStringLiteral("1x1");
    int m_nShowWndNum = 1;
    int m_nCurrentWnd = 0;
    bool m_bOneWndFull = false;
    QMap<int, CChildWndPlay*> m_mapOpenedWnd;
    CChildWndPlay* m_pLastOpenWnd = nullptr;
    CAMERA_INFORMATION m_tCurCamInfo;
    int m_nIfExpOrg = 0;
    QRect m_rectNormal;
    int m_nCurTmSldWth = 900;
    int m_nFirstCalShow = 1;

    // The one pending wait for a pane's stop.
    QPointer<QObject> m_pStopWait;
    int m_nStopWaitMs = 5000;
};
