#pragma once

// CRecallView: the playback module widget, exported by the library RecallView.
// The host builds it once with the construction string (";"-separated
// "key:value" items: ParentWnd, Token, RefreshToken, ServerUrl, Appkey,
// AccessToken, TrustAccessToken, AesKey, CfgPath, DcLogUrl, CmDclogUrl,
// LocOrCld, CldSavePath, Phone, UserId, CompanyId) and drives it with the
// operations below. This stage holds the session, the four playback panes in
// a plain 2x2 grid and what the panes and their engines ask of their module;
// the form, the calendar, the time line and the download dialog come later.
//
// GUI thread only, except bIfFindInHasPlayingMap, which any thread may call.

#include "resourcerecords.h"

#include <QMap>
#include <QSize>
#include <QString>
#include <QVariant>
#include <QVector>
#include <QWidget>

#include <mutex>
#include <string>

#if defined(RECALLVIEW_LIBRARY)
#define RECALLVIEW_EXPORT __attribute__((visibility("default")))
#else
#define RECALLVIEW_EXPORT
#endif

class CChildWndPlay;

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
    void ClearRecrdLabel(int index, bool bSelected);
    void showWrgInf(int index, QString note, int nType);
    // Opens the camera (a camera_information) in the pane at index (-1: the
    // selected pane) for today, unless it plays in another pane.
    void OnDevItemDbClicked(QVariant camInfo, int index);

public slots:
    void slot_FullWinDisposeSignal();
    void slot_escKeyPressed();
    void slotTopLevMousePress();
    void slot_SetPlayWndChked(std::string deviceSerial, int channelNo);
    void HasVideoPlaying();
    void slot_UpdateToken(QString token, QString refreshToken, QString accessToken, QString trustAccessToken);
    void OnCapturePicFunc(QString text, int index);
    void OnRecordResponseFunc(int type, int index, QString strErr);

signals:
    void WhichPlayWndClickedSig(camera_information tCamInfo, int index);
    void WhichPlayWndDoubleClickedSig(camera_information tCamInfo, int index);
    void CapturePicSig(QString text, int index);
    void RecordResponseSig(int type, int index, QString strErr);
    void SpltWndSig(QString layout);
    void HideWndSignal();
    void ShowWndSignal();
    void sigSetPlyingPos(int nIdx, std::string strCurPlayTime, std::string strDevSerialNo);
    void sigShowRecordLabl(int nIdx, QString strRecInfJson, std::string strDevSerialNo, QString strErrMsg);
    void MainWndPosChanged();
    void WndSizeChangedSignal();
    void sig_FullScreen(bool bFullScreen, int nModIdx);
    void sig_UpdateToken(QString strToken, QString strRefreshToken, QString strAccToken, QString strTrstAccToken);
    void sigRemoetLogin(QString result);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private slots:
    void OnWhichPlayWndClickedFunc(camera_information tCamInfo, int index);

private:
    void CreatePlayWnd();
    void SelectPane(int index);
    void MoveFloatingWindows();

    QString m_strCmdLine;
    int m_hParentWnd = 0;
    bool m_bEmbedded = false;
    std::string m_strAppKey;
    std::string m_strCfgPath;
    QString m_strPhone;
    int m_nUserId = 0;
    int m_nCompanyId = 0;
    int m_nLocOrCld = 1;
    QString m_strCldSavePath;
    bool m_bOpenAI = false;
    bool m_bFullWinDispose = false;

    mutable std::mutex m_playingMutex; // guards m_mapPlaying: engines ask from their threads
    QMap<int, int> m_mapPlaying;       // camera id -> index of the pane that plays it

    QWidget* m_pVideoArea = nullptr;      // child: the panes' area
    QVector<CChildWndPlay*> m_pVecChildWnd; // children of m_pVideoArea
    int m_nCurrentWnd = 0;
};
