#pragma once

// CldDownWnd: the recording download dialog of the playback module. On its
// two source tabs (cloud, device storage) the user picks one of the cameras
// in playback, a start on the playback date and a duration of 1 to 30
// minutes; the dialog asks the open platform for the fragments of that range,
// shows them sixteen to a page as tiles, keeps the ticked ones as one
// selection across pages and hands it to the download queue (its third tab)
// as one group. It also saves and restores the queue's unfinished downloads
// for the module.
//
// GUI thread only. The module creates one, hidden, and shows it from its
// control bar.

#include "resourcerecords.h"
#include "tcamvidinf.h"

#include <QDialog>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QVector>

class CHttpClient;
class HintWnd;
class QMovie;
class QPushButton;
class QTimer;
class SingleVdItem;
class SingleDevItem;
class DownGrpLst;

namespace Ui {
class CldDownWnd;
}

class CldDownWnd : public QDialog
{
    Q_OBJECT
public:
    // The start, hour, minute and duration proposed for one camera row.
    struct TSchTmInf
    {
        QString strDate; // "yyyy-MM-dd"
        int nHour = 0;
        int nMinute = 0;
        int nDuration = 0; // minutes; 0 none
    };

    explicit CldDownWnd(QWidget* parent);
    ~CldDownWnd() override;

    // layout "1x1" or "2x2"; both maps keyed by camera id; start times "yyyy-MM-dd hh:mm:ss".
    void setPlyingCamInf(QString layout, QMap<int, CAMERA_INFORMATION> cameras, QMap<int, QString> startTimes);
    void setCldSvPath(QString path);
    void readDwnUnsucCld(QString serverLabel, int userId, int companyId);
    void saveDwnUnsuc(QString serverLabel, int userId, int companyId);
    void upCamBkImg(CAMERA_INFORMATION camera);
    void moveToastWnd();
    void hideToastWnd();
    void showToastWnd(QString strText);

    // Reads a reply of the fragment query: fragments clipped to
    // [queryStart, queryEnd] (ms), the reply's "msg" on failure and its code.
    static bool ParsVidInf(const QByteArray& bytes, qint64 queryStart, qint64 queryEnd,
                           QVector<TCamVidInf>& fragments, QString& strErr, QString& strCode);
    // The query range and its condition text for a start on date at hour:minute
    // lasting duration minutes; never past 23:59 of the day.
    static bool queryRange(const QString& date, const QString& hour, const QString& minute, const QString& duration,
                           qint64* start, qint64* end, QString* condition);

    // The client whose fragment query the dialog sends (the module's by default).
    void setHttpClient(CHttpClient* client);

    // What tests and the module read.
    QString SavePath() const { return m_strSavePath; }
    QString Layout() const { return m_strLayout; }
    bool NoticeShown() const;
    QString NoticeText() const;
    QStringList ListedRows() const;
    QString QueueText() const;
    const QVector<TCamVidInf>& fragments() const { return m_vecVdInf; }
    const QMap<qint64, TCamVidInf>& selection() const { return m_mapSelVdInf; }
    // The tiles of the shown page (those still to be built are built first).
    QVector<SingleVdItem*> shownTiles();
    int currentPage() const { return m_nCurPage; }
    int pageCount() const { return m_nPageCnt; }
    qint64 queryStart() const { return m_nQuerySttTm; }
    qint64 queryEnd() const { return m_nQueryEndTm; }
    DownGrpLst* queue() const;

signals:
    void sigOpenSvVidFile();
    void sigSwitchToSet();
    void sigClsClk();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private slots:
    void slot_clsBtnClcked();
    void slot_selPshButClked();
    void slot_lstPshButClked();
    void slot_localRecordBtnClicked();
    void slot_sgleSchPshButClked();
    void slot_fourSchPshButClked();
    void slot_singleCmbSelChg();
    void slot_fourCmbHourSelChg();
    void slot_fourCmbMinuteSelChg();
    void slot_fourCmbdurationSelChg();
    void slot_retToSelPshButClked();
    void slot_selAllClked();
    void slot_pagePshButFrstClked();
    void slot_pagePshBut1Clked();
    void slot_pagePshBut2Clked();
    void slot_pagePshBut3Clked();
    void slot_pagePshButLstClked();
    void slot_prePshButClked();
    void slot_nxtPshButClked();
    void slot_dwnPshButClked();
    void slot_openDownDirPshBtnClked();
    void slot_goDownSetPshBtnClked();
    void slot_vidFragSel(TCamVidInf tCamInf, int nSel, int nSchRstIfTrust = 0);
    void slot_getBkImg(QString strIdSttTm, const QPixmap* pPixmap);
    void slot_recVdInf(QByteArray byArrRst);
    void slot_empty();
    void slot_NotEmpty();
    void slot_queNumChg(int nAdd);
    void slot_toastTmout();

private:
    void InitCtrl();
    TSchTmInf splitSttTm(const QString& text) const;
    void chooseRow(int row, const CAMERA_INFORMATION& camera, const QString& date);
    void switchSourceTab(int recType, QPushButton* tab);
    void showNoDevPage();
    void hideWrgNt();
    void query(const QString& hour, const QString& minute, const QString& duration);
    void schVdInf(qint64 start, qint64 end, const QString& condition);
    void sendQuery();
    void setQueueText();
    struct ParseResult
    {
        bool ok = false;
        QVector<TCamVidInf> fragments;
        QString err;
        QString code;
    };
    void showQueryResult(const ParseResult& result);

    // Result page.
    void initPageBtn(int nCount);
    void showFirstPage();
    void showCurPageVdFragInf(int nPage);
    void upPageBtn();
    void setCurPageBtn(const QString& name);
    void pageButtonClicked(QPushButton* button);
    void clrVdFragItem();
    void deriveVerifyCode(const char* func);
    void placeTile(int index);
    void buildTile(int index);
    void buildPendingTiles(int most);
    void dropDyingTiles();
    void emptySelection();

    Ui::CldDownWnd* ui;
    CHttpClient* m_pClient = nullptr;
    QWidget* m_pOwner;
    QString m_strSavePath;
    QString m_strLayout = QStringLiteral("1x1");

    int m_nRecType = 1;
    int m_nLayoutMode = 0;
    bool m_bNoCam = false;
    int m_nSelRow = 0;
    TSchTmInf m_tSchTm[4];
    CAMERA_INFORMATION m_tSelCam;
    QString m_strSelDate;
    qint64 m_nQuerySttTm = 0;
    qint64 m_nQueryEndTm = 0;
    QVector<TCamVidInf> m_vecVdInf;
    QString m_strVerifyCode;
    int m_nQueNum = 0;
    QString m_strTabNormal;
    QString m_strTabCurrent;
    QMovie* m_pLoading = nullptr;
    HintWnd* m_pToast = nullptr;
    QTimer* m_pToastTimer = nullptr;

    // Replies are parsed on the thread pool (up to 500 fragments); a result is
    // shown only if no newer query started and the result page still shows.
    int m_nParseGen = 0;
    // The fragment query in flight (its request id) and one waiting for it.
    quint64 m_nVdInfReqId = 0;
    bool m_bQueryWaiting = false;
    QString m_strWaitingToken;

    // Result page state.
    const int m_nColCnt = 4;
    const int m_nPageSize = 16;
    int m_nPageCnt = 0;
    int m_nCurPage = 1;
    const int m_nPageBtnCnt = 5;
    QMap<QString, SingleVdItem*> m_mapVdItem;
    // Tiles of the shown page not built yet: a page builds one tile per turn
    // of the event loop so that a page of new tiles never holds the GUI
    // thread for long; anything that reads the tiles builds the rest first.
    QVector<int> m_vecPendingTiles;
    QTimer* m_pTileTimer = nullptr;
    // Tiles let go of (out of the grid, hidden, cut off): deleted a few per
    // turn, as hundreds of them at once would hold the GUI thread.
    QVector<QPointer<SingleVdItem>> m_vecDyingTiles;
    QTimer* m_pDropTimer = nullptr;
    QVector<QString> m_vecShownKeys;
    QVector<QString> m_vecCheckedKeys;
    QMap<qint64, TCamVidInf> m_mapSelVdInf;
    QString m_strPageNormal;
    QString m_strPageCurrent;
};
