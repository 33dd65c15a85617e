#pragma once

// CLiveWall: the live-view module widget. This is its first stage: the
// construction string, the module-wide keys, and what the play windows ask of
// their module (state queries, the tables of playing cameras, the result
// tips and the signals that windows, prompts and tips connect to). The grid
// of play windows, the resource panel, tours and custom screens come later.
//
// GUI thread only, except the static getters, which any thread may call.

#include "resourcerecords.h"

#include <QMap>
#include <QPointer>
#include <QPair>
#include <QSize>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <string>

class ChangeChanelNameWin;
class CChildWndPlay;
class CLiveWallSession;
class ShowCameraInfo;
class QTimer;

class CLiveWall : public QWidget
{
    Q_OBJECT
public:
    // strCmdLine: the ";"-separated "key:value" construction string (Token,
    // RefreshToken, ServerUrl, Appkey, AccessToken, TrustAccessToken, AesKey,
    // CfgPath, DcLogUrl, CmDclogUrl, ...).
    explicit CLiveWall(const QString& strCmdLine = QString(), QWidget* parent = nullptr);
    ~CLiveWall() override;

    // The SDK application key and the text key of stored verification codes
    // (the construction string's Appkey and AesKey), kept for the whole library.
    static std::string GetAppKey();
    static std::string GetAesKey();

    void updateToken(QString token, QString refreshToken, QString accessToken, QString trustAccessToken);

    // Settings file global_cfg.cfg and its intelligent-analysis switch (open_ai).
    std::string GetCfgPath() const { return m_strCfgPath; }
    bool GetOpenAIFlag() const { return m_bOpenAI; }

    // The tour and screen state the windows ask about; overridable so that
    // tests of the play window can stand for any state.
    // What the resource panel shows: 1 organisations, 2 groups, -1 a tour, 0 nothing yet.
    virtual int getShowOrgOrGrp() const { return 0; }
    virtual bool IsTurningPlay() const { return false; }
    virtual bool IsTurningPaused() const { return false; }
    virtual bool IsTurningStopped() const { return true; }
    virtual bool IsTurningStarted() const { return false; }
    virtual int GetCurTurningDevNum() const { return 0; }
    bool IsOrgExp() const { return false; }
    virtual bool IsFullScreen() const { return false; }
    virtual bool IsFullScreenOneWnd() const { return false; }

    bool hasPasswdInputWndShow() const;
    QSize GetPlayAreaSize() const { return size(); }

    // Tables of the cameras that play (camera id -> window index) and that are
    // open on the current screen (camera id -> window index and origin).
    void UpdatePlayingCam(int cameraId, int index, bool insert);
    void UpdateScreenOpenedCam(int cameraId, int index, int nOrgOrGrp, bool insert);
    QMap<int, int> PlayingCams() const { return m_mapPlayingCam; }

    // Ends the voice talk of every window but exceptIndex.
    void CloseAllVideoTalk(int exceptIndex);
    // Whether a window's tool bar asked for voice talk.
    bool HasVideoTalking() const;
    // Closes the PTZ panel of every window but exceptIndex.
    void DelAllPTZWnd(int exceptIndex);
    // A window learnt where its camera sits: refreshes the information pop-up.
    void UpdateCamPosFunc(int index, bool busy);
    // The full-screen bottom bar's show button (the bar comes with the grid).
    void SetToolBarShowBtnVisible(bool bVisible);
    // Opens the camera (a camera_information) in the window at index, -1: the
    // selected window, unless it is offline or plays in another window.
    void OnDevItemDbClicked(QVariant camInfo, int index);

signals:
    void CapResponseSig(int type, int index, QString strErr);
    void RecordResponseSig(int type, int index, QString strErr);
    void sig_TalkResponse(int errCode, int index);
    void UpdateCoverImgTmpSig(std::string devSerial, int channelNo);
    void WndSizeChangedSignal();
    void ShowWndSignal();
    void HideWndSignal();
    void MainWndPosChanged();
    void sig_UpdateToken(QString token, QString refreshToken, QString accessToken, QString trustAccessToken);
    // Emitted by the play windows.
    void WhichPlayWndClickedSig(std::string strDevSer, int nChnlNum, int index, bool bSetCheck);
    void WhichPlayWndDoubleClickedSig(std::string strDevSer, int nChnlNum, int index);
    void sig_WndChanged(int preWnd, int curWnd);
    void sigShowCameraInfo(int nWndIndex, camera_information cameraInfo);
    void sigModifyChannelName(camera_information tCam);

public slots:
    void OnCapturePicFunc(int type, int index, QString strErr);
    void OnRecordResponseFunc(int type, int index, QString strErr);
    void OnTalkResponseFunc(int errCode, int index);
    void OnEscBtnPressed();
    void OnWhichPlayWndClickedFunc(std::string strDevSer, int nChnlNum, int index, bool bSetCheck);
    void onShowCameraInfo(int wndIndex, camera_information cameraInfo);
    void onModifyChannelName(camera_information tCam);
    void DevChangeName(QString StrChanelName, camera_information caminfo);
    void slot_ChangeChanelName(QByteArray reply);
    void slot_changeNameTimerTimeout();

private:
    CChildWndPlay* PlayWnd(int index) const;
    void ShowTipAt(int index, int type, const QString& text);
    QPoint PlayAreaCentre() const;
    void ShowRenameTip(const QString& text);
    void UpdateChildensPlayWinInfo();

    CLiveWallSession* m_pSession;
    std::string m_strCfgPath;
    bool m_bOpenAI = false;
    QMap<int, int> m_mapPlayingCam;
    QMap<int, QPair<int, int>> m_mapScreenOpenedCam;
    bool m_bAdminRight = false; // the construction string's AdmRgt
    int m_nCurWndIndex = 0;     // the selected window
    QPointer<ShowCameraInfo> m_pCameraInfoWnd; // child
    QPointer<ChangeChanelNameWin> m_pRenameWnd; // child, made on first use
    QTimer* m_pRenameTipTimer;
    CAMERA_INFORMATION m_renamedCam;
    QString m_strNewName;
};
