#pragma once

// CLocalDevManager: the LAN device module, exported by the library LanRoster
// and shown by the host as its device set-up tab.
//
// Start-up (GUI thread): the construction string goes to the module's REST
// client, the device network SDK is loaded and started, one short-lived
// worker thread opens the discovery session and refreshes it. Discovery
// events arrive on the discovery library's threads and reach the GUI thread
// through the queued LocalDevUpdateSignal.
//
// The end (GUI thread) waits for nothing: the discovery closes and the device
// network SDK goes once no call is inside them (CLanWorker), the discovery's
// start and the cards' device calls included; the start's thread goes to the
// keeper (CThreadKeeper).
//
// The construction string: "key:value" items joined by ";", each cut at its
// first ":"; keys are case-sensitive; items without ":" and unknown keys are
// skipped; an empty value of ParentWnd, Token, RefreshToken, ServerUrl,
// Appkey, AccessToken or AesKey ends the parsing, an empty DcLogUrl or
// CmDclogUrl is logged and skipped.
//
// GUI thread only, except DeviceDiscoverHandler. The host owns the widget.

#include "resourcerecords.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <string>
#include <memory>
#include <vector>

#define LANROSTER_EXPORT __attribute__((visibility("default")))

class CDevItemWnd;
class HintWnd;
class QMovie;
class QPushButton;
class QTableWidget;

namespace Ui {
class LocalDevManagerClass;
}
class LoadWin;
class QThread;
class QTimer;

class LANROSTER_EXPORT CLocalDevManager : public QWidget
{
    Q_OBJECT
public:
    explicit CLocalDevManager(const QString& strCmdLine = QString(), QWidget* parent = nullptr);
    ~CLocalDevManager() override;

    // The module made last; made with an empty string when there is none yet (GUI thread).
    static CLocalDevManager* getInstance();
    uintptr_t GetParentWnd() const { return m_hParentWnd; }
    std::string GetAppKey() const { return m_strAppKey; }

    // Any thread: discovery events; online and offline go on to the GUI thread.
    void DeviceDiscoverHandler(int status, const QString& serial);

    // ---- the host's operations ----
    void ModuleShowFunc();
    void ModuleHideFunc();
    void ModuleMiniFunc();
    void HideOrgWndFunc();
    void LoadWinShow();
    void LoadWinHide();
    void WndMoveFunc();
    // Each non-empty value replaces the REST client's copy.
    void updateToken(QString token, QString refreshToken, QString accessToken, QString trustAccessToken);

    // The session values as the module's REST client holds them.
    QString Token() const;
    QString RefreshToken() const;
    QString AccessToken() const;
    QString TrustAccessToken() const;
    QString ServerUrl() const;
    QString AesKey() const;
    // The discovery session once its start is done; -1 before.
    int SessionId() const;
    bool IsLoadWinShown() const { return m_bLoadWinShown; }
    // One entry per host operation and per discovery event handled, in order.
    QStringList CallLog() const { return m_callLog; }

    LoadWin* GetLoadWin() const { return m_pLoadWin; }
    void showToastWnd(const QString& text);
    bool IsToastShown() const;

    Ui::LocalDevManagerClass* form() const { return ui; }
    // The short serials the last LAN-only load or search sent.
    std::vector<std::string> LanSerials() const { return m_vecLanSerials; }
    // The card in cell k (0..7) of grid 0 (device list) or 1 (search), or null.
    CDevItemWnd* CardAt(int grid, int k) const;
    // The organisation chooser's drop-down (a window of its own), or null.
    QWidget* OrgDropDown() const;

signals:
    void LocalDevUpdateSignal(int status, QString devSerial);
    void MiniSignal();
    void ShowWndSignal();
    void HideWndSignal();
    void MainWndPosChanged();
    void WndSizeChangedSignal();
    void sig_UpdateToken(QString strToken, QString strRefreshToken, QString strAccToken, QString strTrstAccToken);
    void sigRemoetLogin(QString result);

public slots:
    void slotTopLevMousePress();
    // Hides the organisation chooser's drop-down.
    void slot_hideAllSubOrgWgt();

private slots:
    void LocalDevUpdateSlot(int status, QString devSerial);
    void slot_toastTmout();
    void slot_UpdateToken(QString strToken, QString strRefreshToken, QString strAccToken, QString strTrstAccToken);
    // A card's remote configuration: "1" timed out (the loading window offers
    // a retry of that card), a device name: the device has no remote setting.
    void slot_unSptLgDisSet(QString strDevNm);
    // The chooser loads its root again and reports its first choice.
    void slot_orginGetOrgnz();

    // Device list, ownership check, search, switch and paging.
    void OnOrgWndItemClicked(ORGA_INFO tOrgInf, int nState = 0);
    void slot_selGrp(GROUP_INFO tGrpInf, int nState = 0);
    void GetOrgLocalDevFunc();
    void slot_getGrpLocalDevFunc();
    void GetOrgDevInfoResult(QString result);
    void GetOrgLocalSearchDevFunc();
    void GetGrpLocalSearchDevFunc();
    void GetOrgLocalSearchDevInfoResult(QString result);
    void slot_getGrpDeviceInfo(QString result, QString strSerl = QString());
    void OnGetOrgCamSlot(QString result);
    void slot_getGrpDeviceList(QString result, QString strSerl = QString());
    void OnSearchBtnClicked();
    void OnGetSearchCamSlot(QString result);
    void slot_getSearchDevList(QString result, QString strSerl = QString());
    void OnSearchCancelBtnClicked();
    void ClearSearchEditSlot();
    void OnSearchLineEditTextChangedSlot(const QString& text);
    void OnFilterCheckBoxStateChanged(int state);
    void OnUpdateBtnClicked();
    void OnPrePageBtnClicked();
    void OnNextPageBtnClicked();
    void OnFirstPageBtnClicked();
    void OnLastPageBtnClicked();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void ParseCmdLine(const QString& cmdLine);
    void InitCtrl();
    void UnInitCtrl();
    int InitNetSDK();
    // The module's end, once no call is inside the libraries (the module may
    // be gone by then).
    static int UnInitNetSdk();
    static int UnInitDiscoverSDK(int sessionId);
    void centreOnModule(QWidget* w, bool global);
    // Places the chooser's drop-down beside the chooser box.
    void placeOrgGrpWnd();

    void InitForm();
    void StartLoadingGif(bool on);
    void ShowLoadingPage(const QString& text);
    void clearTabWgt();
    void clearTabWgt2();
    void clearTable(QTableWidget* table);
    void ShowCards(QTableWidget* table, const std::vector<DEVICE_INFO>& devs, size_t first, size_t count);
    void OnOrgGrpCamPageChanged(int current, int total);
    void OnSearchCamPageChanged(int current, int total);
    void OnPageChanged();
    void GetAllLocalDev();
    // The chooser's loading and failure states; true when a choice of the kind
    // (1 organisation, 2 group) came, its paging reset when the kind changed.
    bool BeginChoice(int kind, int nState);
    // The LAN devices a LAN-only search checks; false when it ended at once
    // (none found, or too many for one ownership check).
    bool PrepareLanSearch();
    // The same for the LAN-only list of an organisation or group; the page
    // it ended on (emptyText, or the list failure) is the one to come back
    // to after a search.
    bool LanSerialsForList(const QString& emptyText);
    void RequestList(int kind, int page, const QString& text, bool search);
    void SendListRequest(int kind, int page, const QString& text);
    // Keeps only the reply of the request sent last; false for any other.
    bool TakeReply();
    void ShowSearchCheckResult(const QString& result, bool group);
    void ShowAllDevReply(const QString& result, bool group);
    void ShowSearchReply(const QString& result);
    void SetSwitchEnabledUnlessSearching();
    void setCurrentPage(int page);
    int currentPage() const;

    Ui::LocalDevManagerClass* ui = nullptr;
    int m_nSelKind = 0;
    ORGA_INFO m_tOrgInf;
    int m_nOrgId = -1;
    GROUP_INFO m_tGrpInf;
    QString m_strGrpSerial;
    int m_nPageSize = 8;
    int m_nColumnCount = 4;
    int m_nCurPage = 0;
    int m_nTotalPage = 0;
    int m_nSearchCurPage = 0;
    int m_nSearchTotalPage = 0;
    QString m_strSearchText;
    std::vector<std::string> m_vecLanSerials;
    std::vector<DEVICE_INFO> m_vecLanDevs;
    std::vector<DEVICE_INFO> m_vecLanSearchDevs;
    int m_nLastPage = -1;
    bool m_bFirstOrgLoad = true;
    QPushButton* m_pClearBtn = nullptr;
    QMovie* m_pLoadingMovie = nullptr;
    quint64 m_nReplyId = 0;   // the request whose reply is awaited

    std::string m_strAppKey;
    uintptr_t m_hParentWnd = 0;
    HintWnd* m_pToastWnd = nullptr;
    QTimer* m_pToastTimer = nullptr;
    LoadWin* m_pLoadWin = nullptr;
    // The card whose configuration timed out; cleared when the card goes.
    QPointer<QObject> m_pRetryItem;
    QPointer<QThread> m_pStartThread;
    // The discovery start, shared with its thread and with the module's end,
    // which may come after the module has gone.
    struct DiscoveryStart;
    std::shared_ptr<DiscoveryStart> m_pDiscoveryStart;
    bool m_bLoadWinShown = false;
    QStringList m_callLog;
};
