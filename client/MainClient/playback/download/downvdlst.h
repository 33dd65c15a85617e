#pragma once

// DownVdLst: one download group of the queue: a camera with the recording
// fragments queued together. A title row with the camera's name and
// "全部取消", then one DownVdItem row per fragment in start-time order. The
// list owns the group's DownThread worker and its QThread, checks with a
// record search that the camera still has recordings in the range, then
// downloads the fragments one at a time, follows the worker's reports,
// fails a fragment that sends nothing for 30 s, and tells the queue when
// rows go, when its run ends and when it is cleared.
//
// Every fragment is a plain record (DownVdRec) of the list; only the rows on
// screen or within a screen of it in the queue's scroll area have a
// DownVdItem widget, taken from a small pool of rows that move from record
// to record as the list scrolls, so a group of hundreds of fragments is made,
// moved and shrunk in a few milliseconds.
//
// GUI thread; the worker's reports arrive queued through sigDownStt.

#include "downvdrec.h"
#include "resourcerecords.h"
#include "tcamvidinf.h"

#include <QMap>
#include <QPointer>
#include <QString>
#include <QVector>
#include <QWidget>

#include <atomic>
#include <map>

class CPasswdInputWnd;
class DownThread;
class DownVdItem;
class QDomDocument;
class QDomElement;
class QThread;
class QTimer;
class QXmlStreamReader;

namespace Ui {
class DownVdLst;
}

class DownVdLst : public QWidget
{
    Q_OBJECT
public:
    explicit DownVdLst(QWidget* parent = nullptr);
    ~DownVdLst() override;

    // Fills the rows: the first fragment takes nFirstStat, the others 4.
    // Returns the whole height.
    int initGrpInf(camera_information tCamInf, QMap<qint64, TCamVidInf> mapVdInf, int nFirstStat, qint64 nSttTm,
                   qint64 nEndTm);
    void setSrchTm(qint64 nSttTm, qint64 nEndTm);
    void setRecdType(int nRecdType);
    void setCldSvPath(QString strPath);
    void setOwnerWnd(QWidget* pOwner);
    void setCrtTm(qint64 nCrtTm);
    qint64 getCrtTm() const { return m_nCrtTm; }
    int getVdNum() const;
    int getWholeHgt() const { return m_nWholeHgt; }
    bool isDownloading() const;
    bool setVdBkImg(QString strKey, QPixmap pixmap);
    // Starts the group: the record search, then the first waiting fragment.
    void downThreadStart();
    void adjustHeight(int nRows);

    // Called by the worker for every data block (any thread).
    void resetStallCount() { m_nStallCount.store(0); }

    // The file of unfinished downloads: the group as plain records (GUI
    // thread), one group's element written at once, and its reading.
    DwnUnsucSnapshot::Group snapshot(const QString& strFolder);
    void saveDwnUnsuc(QDomElement& grpElem, QDomDocument& doc, QString strFolder);
    int readDwnUnsuc(QXmlStreamReader* pReader);

    // A restored group holds no verification code of its camera: it takes
    // the one of the camera record given (same serial and channel) when it
    // has none. True when taken.
    bool takeCameraCode(const CAMERA_INFORMATION& tCamInf);

    // What the queue, the file and tests read.
    camera_information camera() const { return m_tCamInf; }
    qint64 srchStart() const { return m_nSrchStt; }
    qint64 srchEnd() const { return m_nSrchEnd; }
    int recdType() const { return m_nRecdType; }
    // The records in row (start-time) order, and the row widget showing a
    // row (null while it has none).
    QList<DownVdRec*> records();
    DownVdItem* rowWidget(int nRow) const;
    DownThread* worker() const { return m_pDownThread; }
    bool hasWorkerThread() const { return m_pThread != nullptr; }
    // Stops the group's download and lets go of its worker and thread (the
    // queue's end); the group downloads nothing more.
    void releaseWorker() { stopDownThread(); }
    // The stall tick in ms (1000); tests shorten it.
    static void setStallTickMs(int nMs);
    // The verification-code prompt while it is open; null otherwise.
    CPasswdInputWnd* codePrompt() const;
    // Puts row widgets on the rows on screen and near it, and takes them off
    // rows farther away (also done by itself after scrolls and changes).
    void syncRows();

signals:
    void sigCanleOneGrp(qint64 nCrtTm, int nHgt);
    void sigRedownOneItem(camera_information tCamInf, TCamVidInf tCamVdInf, qint64 nCrtTm, int nFragNum, int nHgt,
                          qint64 nSttTm, qint64 nEndTm);
    void sigNxgGrpStartDown(camera_information tCamInf, qint64 nCrtTm, int nFragNum, int nHgt, int nState);
    void sigClrGrp(camera_information tCamInf, qint64 nCrtTm, int nHgt, int nState);
    void sigOneDwnSucOrCancl(int nOneHgt, int nWholeHgt, qint64 nCrtTm);
    // Emitted by the worker on this list.
    void sigDownStt(int nState, QString strMsg);

public slots:
    void slot_caclAllPshBtnClked();
    void slot_itemCaclClked(TCamVidInf tCamVdInf, int nState);
    void slot_itemRedown(TCamVidInf tCamVdInf);
    void slot_itemDownSucOrFail(TCamVidInf tCamVdInf, int nSucOrFail = 0);
    void slot_downStt(int nState, QString strMsg);
    void Slot_StartDownTimeout();

protected:
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scheduleSync();
    void followScrollArea();
    using RecMap = std::map<qint64, DownVdRec>;
    void addRec(const TCamVidInf& tVdInf, int nStat, const QString& strPxmPath);
    // Lets go of the row's widget and moves the rows below up; the record
    // stays in the map.
    void removeRow(RecMap::iterator it);
    // A state change of a record, shown by its row if it has one.
    void setRecStat(DownVdRec& rec, int nStat);
    DownVdItem* rowOf(const DownVdRec* pRec) const;
    void releaseRow(DownVdItem* pRow);
    void requestCover(const DownVdRec& rec);
    void recSdkSearchRst(const QString& strRst);
    void failWholeGrp();
    void startCurrent();
    void askForCode();
    void startStallTimer();
    void stopStallTimer();
    void stopDownThread();
    QString lookUpCode() const;

    Ui::DownVdLst* m_pUi;
    QWidget* m_pList; // the list view's viewport: row n at y = n * m_nRowHgt
    const int m_nRowWidth = 658;
    const int m_nRowHgt = 70;
    int m_nWholeHgt = 0;
    qint64 m_nSrchStt = 0;
    qint64 m_nSrchEnd = 0;
    qint64 m_nCrtTm = 0;
    int m_nRecdType = 1;
    QWidget* m_pOwnerWnd = nullptr;
    QString m_strCldSvPath;
    QString m_strVerifyCode;
    camera_information m_tCamInf;
    TCamVidInf m_tCurVdInf;
    RecMap m_mapSttRec;
    QVector<DownVdItem*> m_vecRows; // row widgets showing a record
    QVector<DownVdItem*> m_vecFree; // row widgets hidden, for the next rows to show
    DownThread* m_pDownThread = nullptr;
    QThread* m_pThread = nullptr;
    QTimer* m_pStallTimer;
    std::atomic<int> m_nStallCount{0};
    QPointer<CPasswdInputWnd> m_pPwdWnd;
    QPointer<QWidget> m_pScrollView; // the viewport of the scroll area followed
    bool m_bSyncQueued = false;
};
