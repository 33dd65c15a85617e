#pragma once

// AlertDesk: the alarm-message module, exported by the library AlertDesk.
// The host builds it from its construction string ("key:value" items joined
// by ";") as the page of its alarm tab and drives it through the operations
// below; the module pages through the alarm list of the platform with its
// own requests, keeps the unread count for the host's badge (2054), marks
// and deletes messages and shows the selected message.
//
// GUI thread only. The host owns the widget (a child of its tab area).

#include "alarmrecords.h"

#include <QPointer>
#include <QDateTime>
#include <QMap>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#define ALERTDESK_EXPORT __attribute__((visibility("default")))

class BigPicWgt;
class ScreenWin;
struct ScreenWinInfo;
struct CAMERA_INFORMATION;
class CAlarmMsgWnd;
class CListCtrl;
class QLabel;
class QMovie;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QPushButton;
class QTimer;
namespace Ui {
class AlertDeskClass;
}
class CusSliderWnd;
class CPasswdInputWnd;
class CEscTipWnd;
class QHostInfo;
struct AlarmPicOutcome;
namespace alertdesk {
class CMsgBox;
class CPlayThread;
}

class ALERTDESK_EXPORT AlertDesk : public QWidget
{
    Q_OBJECT
public:
    explicit AlertDesk(QString cmdLine = QString(), QWidget* parent = nullptr);
    ~AlertDesk() override;
    AlertDesk(const AlertDesk&) = delete;
    AlertDesk& operator=(const AlertDesk&) = delete;

    // ---- the host's operations ----
    void setShowWin();
    void WndMoveFunc();
    // 1: hide and remember the floating windows; other values also drop the selection.
    void ChangeHideModule(int nIfChgTabShow);
    // msgId: the message to select in the next list reply; all bits set: none.
    void ChangeShowModule(unsigned long long msgId);
    void SetBigPicShow(bool bShow);
    // A pushed alarm arrived; n is the host's new unread count.
    void GetAlarmMsg(int n);
    void SetModuleMiniFunc(bool bMini);
    // Each non-empty value replaces its session value; the SDK is not told.
    void updateToken(QString strToken, QString strRefreshToken, QString strAccToken, QString strTrstAccToken);
    void CutOtherWinCloseChangeWin();
    void MainFrameMsgWinPressed();
    void UpdateNotReadNum(unsigned long long n);

    // ---- services for the module's own parts ----
    bool bIfStartOverTime() const { return m_bStartOverTime; }
    bool IsNetBusy() const;
    bool ifCurSel(std::string devSerial, int channelNo) const;
    void getSelDevSerAndChl(std::string& serialAndChannel, QString& alarmTime) const;
    void cpSelLstItemToCur(CAlarmMsgWnd* item);
    int ifRefreshEnd() const;
    void HttpGetPermisssion();
    void OnNotHasPermittionSlot() {}

    // The list reply parser (see CAlarmMsgParser).
    static bool OnParseJsonMsg(const std::string& json_result, std::vector<ALARM_INFO_STRUCT>& msgVec, int& curPage,
                               int& totalPage, quint64& totalNum);

    // Delay of the reload after a batch delete of n messages, in ms.
    static int BatchDeleteDelayMs(size_t n);

    // ---- diagnostics (tests, the host's tests) ----
    // One entry per host operation, "Name(argument)", in call order.
    QStringList CallLog() const { return m_callLog; }
    // A non-secret item of the construction string as given.
    QString Value(const QString& key) const;
    QString Token() const;
    QString SessionRefreshToken() const;
    QString AccessToken() const;
    QString TrustAccessToken() const;
    quintptr ParentWnd() const { return m_hParentWnd; }
    bool IsEmbedded() const { return m_bEmbedded; }
    quint64 PushMsgId() const { return m_nPushMsgId; }
    quint64 NotReadNum() const { return m_nNotReadNum; }
    int PushedMsgCount() const { return m_nPushedMsgCnt; }
    int CurPage() const { return m_pCutFromCurNumPage; }
    int PageCount() const { return m_pCutFromNumPage; }
    // List and unread replies dropped as answers to requests a newer one replaced.
    int LateReplies() const { return m_nLateReplies; }
    // The last permission reply granted the alarm list.
    bool ListPermitted() const;
    HTTPMSG_BODY MsgBody() const { return m_tMsgBody; }
    ALARM_INFO_STRUCT SelectedMsg() const { return m_tSelectedMsg; }
    CListCtrl* ListCtrl() const { return m_pListCtrl; }
    // A page's cards are still being made; the list gets them all at once after.
    bool IsBuildingCards() const { return !m_vecCardRecords.empty(); }
    // Picture decryptions of the detail page that have ended (their result shown or dropped).
    int PictureResults() const { return m_nPicResults; }
    ScreenWin* FilterPanel() const { return m_pScreenWin; }
    alertdesk::CPlayThread* PlayThread() const { return m_pPlayThread; }
    CusSliderWnd* SliderWnd() const { return m_pTransSlider; }
    bool IsClipPlaying() const { return m_bIsRecordPlaying; }
    // A clip the module stopped has not reported its end yet (at most 3 s).
    bool IsClipStopping() const { return m_bClipStopping; }
    QString ClipText() const;
    QString RetryText() const;
    bool RetryVisible() const;
    // Test clock and time-outs (list, refresh busy, refresh release after success).
    void setClock(std::function<qint64()> nowMs);
    void setTimeOutLengths(int listMs, int refreshMs, int refreshReleaseMs);
    // Longest run of card making per turn of the event loop (0: one card per turn).
    void setCardSliceMs(int ms) { m_nCardSliceMs = ms; }

signals:
    void SetRecordPlayOrPause(bool flag);
    void VideoStartSignal(int type);
    void HideWndSignal();
    void ShowWndSignal();
    void UpdateAllMsgSignal();
    void MainWndPosChanged();
    void WndSizeChangedSignal();
    void sig_FullScreen(bool bFullScreen, int nModIdx = 3);
    void sig_UpdateToken(QString strToken, QString strRefreshToken, QString strAccToken, QString strTrstAccToken);
    void sigRemoetLogin(QString result);
    void sigOnFrameMovePos(QSize ParentWinSize, QPoint Ponit);
    void sigStartQuickPlay(QString strSerial, int nCh);

public slots:
    void slotTopLevMousePress();

protected:
    void timerEvent(QTimerEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void InitCtrl();
    bool ParseCmdLine();
    void OnCloseBtnClicked();
    void OnMaxNormalClicked();
    void OnMsgRecordBtnClicked();
    void slot_quickPlay();
    void slot_toastTmout();

    // list, paging, filter, unread, delete
    void OnUpdateCutFromMsg();
    void OnCutFromPageChangedFunc(int stepNum);
    void OnCutFromFirsPageClicked() { OnCutFromPageChangedFunc(0); }
    void OnCutFromPrePageClicked() { OnCutFromPageChangedFunc(-1); }
    void OnCutFromResNextPageClicked() { OnCutFromPageChangedFunc(1); }
    void OnCutFromResLastPageClicked() { OnCutFromPageChangedFunc(2); }
    void CutFromLoadFaildReset();
    void OnUpdateNotReadFunc();
    HTTPMSG_BODY UnreadQuery() const;
    void BatchDeleteUpdate();
    void OnMsgFlameBtnClicked();
    void OnCutFromOnMsgBtnClickedFunc();
    void OnFilterBtnClicked();
    void OnFilterPanelOpen();
    void OnFilterPanelClosed();
    void OnMessagechangWin(QString MsgData);
    void slot_listSetAllRead();
    void OnReadAll();
    void OnListDeleteByQueueFunc();
    void CutFromSetDeleteAllCheck();
    void slot_ListIsSetAllChecked(int type);
    void slot_msgToDelete(int nIfOverNum);
    void CutFromDeleteOk();
    void CutFromDeleteCancel();
    void slot_showRgtClkMsgBox();
    void slot_custDelOkClsMsgBox(int nOper);
    void slot_oneRgtClkClsMsgBox(int nOper);
    void confirmIfDelSel();

    // requests and replies
    void OnGetMsgList(int type, HTTPMSG_BODY httpBody);
    void HttpDeleteMsgList(std::vector<quint64> list);
    void RefreshToken();
    void HttpUpdateCamCode(std::string strSerial, int channedlNo, std::string strCamCode);
    void slot_accpetFidCamInfoSignal(QByteArray result);
    void slot_msgTrustUpdate(QString strDevserial, int nChannelNo, int nTrust);
    void slot_accessTokenLossEff();

    // clip
    void RecordPlayFunc();
    void OnRealPlayFirstFrameSlot(std::string devSerial, std::string devEncryptCode, QString strAlarmTm);
    void OnRecordPlayExceptionSlot(QString errMsg);
    void hasVideoFrameSlot(int type, bool flag);
    void OnVideoFrameTimeSlot();
    void OnHasNotFrameTimeOut();
    void VideoStartImge(int type);
    void OnSliderPressedOrDraged();
    void slot_getOSDTmTimerOut();
    void UpdateCusSlider();
    void OnMaxOrNotBtnClicked();

    // detail
    void OnMsgItemClickedSlot();
    void slot_msgPicUpdate(qulonglong id, int bSuc);
    void slot_showBigPicBut();
    void slot_clkRefMsgPic();
    void slot_refRecInfo();
    void slot_escKeyPressed();

private:
    void serviceRequestFinished(QNetworkReply* reply);
    void BuildCardsStep(quint64 generation);
    void DropCardBuild();
    // picture of the detail page (0 decrypted, 1 failed, 2 no code)
    void InitPicture();
    // Asks for a missing code, then decrypts the selected picture on the
    // picture pool; PictureDecrypted goes on with the result (0 decrypted,
    // 1 failed, 2 no code) unless another message was pressed meanwhile.
    void DecodeImgFun(bool isErrMsgVisible, int use, bool retry);
    void PictureDecrypted(int use, bool retry, int r);
    void decodeSuc(const AlarmPicOutcome& out, bool bHasInputWnd, int& nIfDecSuc);
    void DecryptForDetail();
    std::string TypedCode() const;
    void SetDetailLook(const char* style);
    // The detail picture: preview at once, then the mirror's picture file
    // decoded at the label's size on the picture pool.
    void ShowDetailPicture(const QPixmap& preview);
    QSize DetailPictureSize() const;
    // The big picture: preview until the mirror's picture file is decoded at its size.
    void SetBigPicture(const QPixmap& preview);
    void OpenBigPic();
    void setBigPicPosAndShow();
    void ShowEscTip(bool show);
    void slot_msgItemPressed(CAlarmMsgWnd* pSelectedItem, int type);
    void slot_acceptScreenWinInfo(ScreenWinInfo tScrInf, QVector<CAMERA_INFORMATION> vtCamInfo);
    void Record(const QString& call);
    void BigPicShow(bool bShow);
    void showToastWnd(const QString& text);
    void setScrnWndSzPos();
    void CentreOnModule(QWidget* window);
    void SetNormalLook();
    void SetUnreadLabel(quint64 count);
    // The page labels and buttons for the current page; pending: a page is on its way.
    void UpdatePageButtons(bool pending = false);
    void OnStopRecordPlayFunc();
    bool BigPicCoversClip() const;
    void PlaceCusSlider();
    void StopClipQuietly();
    void EndClipStop();
    void InitClip();
    void InItMsgGetFlame();
    void RecordPlayReachable(const QHostInfo& info);
    void StartClip();
    bool AskClipCode(bool showError);
    void RepaintClip();
    void PostToHost(unsigned int message, quintptr wParam, qintptr lParam);
    bool HostIsWindow() const;
    void Post(const QString& kind, const QString& path, const QByteArray& body, bool bearer, quint64 requestId = 0);
    // A 401 for a token that the module's refresh replaced, or is replacing:
    // the request is asked again (now, or once that refresh has ended).
    bool TakenBySessionRefresh(QNetworkReply* reply);
    void AskAgain(const QNetworkRequest& request);
    void SessionRefreshEnded(bool replaced);
    // A request the platform refused (or that failed): what its kind does then.
    void RequestFailed(const QString& kind);
    bool startTime(const QString& kind, int ms);
    void stopTime(const QString& kind, bool timedOut, const QString& text);
    qint64 nowMs() const { return m_clock(); }

    Ui::AlertDeskClass* ui = nullptr;
    QString m_strCmdLine;
    QStringList m_items;   // non-secret "key:value" items of the construction string
    QStringList m_callLog;
    quintptr m_hParentWnd = 0;
    bool m_bEmbedded = false;
    bool m_bMaximized = false;
    bool m_bDragging = false;
    QPoint m_ptPress;
    QRect m_rcNormal;
    quint64 m_nPushMsgId = ~quint64(0);
    ALARM_INFO_STRUCT m_tSelectedMsg;
    CAlarmMsgWnd* m_pSelectedMsgWnd = nullptr;
    CListCtrl* m_pListCtrl = nullptr;
    ScreenWin* m_pScreenWin = nullptr;
    std::unique_ptr<ScreenWinInfo> m_pScrInf;         // the filter in force
    std::unique_ptr<CAMERA_INFORMATION> m_pScrCamInfo; // the camera chosen in it
    HTTPMSG_BODY m_tMsgBody;
    int m_pCutFromCurNumPage = 1;
    int m_pCutFromNumPage = 1;
    quint64 m_nNotReadNum = 0;
    int m_nAllDevNotReadNum = 0;
    QPushButton* m_pMsgFlameBtn = nullptr;
    int m_nPushedMsgCnt = 0;
    BigPicWgt* m_pBigPicWgt = nullptr;
    QLabel* m_pToastWnd = nullptr;
    QTimer* m_pToastTimer = nullptr;
    QMovie* m_pLoadingMovie = nullptr;
    alertdesk::CMsgBox* m_pDelMsgBox = nullptr;
    alertdesk::CMsgBox* m_pNoSelMsgBox = nullptr;
    alertdesk::CMsgBox* m_pHintMsgBox = nullptr;
    alertdesk::CMsgBox* m_pNoPermMsgBox = nullptr;
    int m_nDelBoxType = 0;
    bool m_bFullScreen = false;
    bool m_bDetailShown = false;
    bool m_bIfMinHideBigPic = false;
    bool m_bStartOverTime = false;
    bool m_bShowPlyBut = false;
    bool m_bIsRecordPlaying = false;
    std::string m_pEncrypt;
    bool m_bRecordPlayHasInputWnd = false;
    int m_nNum = 0;
    bool m_bLookupPending = false;
    QRect m_rcRecordArea;
    int m_nSliderHgt = 60;
    alertdesk::CPlayThread* m_pPlayThread = nullptr;
    CusSliderWnd* m_pTransSlider = nullptr;
    CPasswdInputWnd* m_pPwdWnd = nullptr;
    CPasswdInputWnd* m_pPassWdInputWnd = nullptr; // the picture's code question, while it is asked
    CEscTipWnd* m_pEscTipWnd = nullptr;
    bool m_bRefreshPic = false;
    int m_nLastDecryptErr = 0; // the SDK's error code of the last picture decryption
    quint64 m_nPicDecryptGen = 0; // the picture decryption whose result is wanted
    int m_nPicResults = 0;        // picture decryptions ended, wanted or not
    quint64 m_nDetailPicGen = 0;  // the detail picture decode whose result is wanted
    QTimer* m_pNotHasFrameTime = nullptr;
    QTimer* m_pVideoFrameTime = nullptr;
    QTimer* m_pGetOSDTmTimer = nullptr;
    QTimer* m_pClipStopTimer = nullptr;
    bool m_bModuleMini = false; // the host is minimised
    bool m_bClipStopping = false;
    // hide-and-restore flags of ChangeHideModule(1)
    bool m_bHidBigPic = false, m_bHidNoSelBox = false, m_bHidNoPermBox = false, m_bHidDelBox = false,
         m_bHidHintBox = false, m_bHidScreenWin = false, m_bMiniHidScreenWin = false;

    // requests
    QNetworkAccessManager* m_pNetMgr = nullptr;
    int m_nListTimerId = -1;
    quint64 m_nListRequestId = 0;   // the pending (or last) list request
    quint64 m_nUnreadRequestId = 0; // the last unread-count request
    int m_nLateReplies = 0;
    // A page's cards are built a few per turn of the event loop, then handed
    // to the list in one batch; a newer page or a cleared list drops them.
    std::vector<ALARM_INFO_STRUCT> m_vecCardRecords;
    QList<QPointer<CAlarmMsgWnd>> m_lstBuiltCards;
    size_t m_nCardIdx = 0;
    quint64 m_nCardPushId = ~quint64(0);
    quint64 m_nCardGeneration = 0;
    int m_nCardSliceMs = 4;
    int m_nListTimeOutMs = 10000;
    int m_nRefreshTimeOutMs = 20000;
    int m_nRefreshReleaseMs = 1000;
    QMap<QString, int> m_mapBusy; // request kind -> timer id, -1 idle
    int m_nPermissionPasses = 0;
    qint64 m_dtLastRefresh = 0;
    bool m_bSessionRefresh = false; // the module's refresh under way is the desk's
    QList<QNetworkRequest> m_lstWaitingForRefresh; // refused requests to ask again once it ends
    int m_nPageSize = 30;
    std::function<qint64()> m_clock;
    bool m_bClosing = false;
};
