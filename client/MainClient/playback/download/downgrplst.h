#pragma once

// DownGrpLst: the download queue of the recording download dialog. Each
// download of a selection of one camera's recordings becomes one group
// (DownVdLst) shown as a row of this list; groups run one at a time in the
// order they were added (their index), leave the list when finished,
// cancelled or emptied, and a failed recording can be re-queued as a group of
// its own. The queue tells the dialog how many recordings it holds and when
// it becomes empty, and writes its groups to the per-user file of unfinished
// downloads and rebuilds them from it.
//
// GUI thread only. The file is also written after each change of the queue
// (at most once a second): the GUI thread takes a snapshot of plain records,
// the writer's thread builds the document, saves new covers and writes it.

#include "resourcerecords.h"
#include "tcamvidinf.h"

#include <QListWidget>
#include <QMap>
#include <QPixmap>
#include <QString>

class DownVdLst;
class DwnUnsucFile;
class DwnUnsucSnapshot;
class QTimer;

class DownGrpLst : public QListWidget
{
    Q_OBJECT
public:
    explicit DownGrpLst(QWidget* parent = nullptr);
    ~DownGrpLst() override;

    // The download folder; handed to every group (now and later).
    void setCldSvPath(QString strPath);
    // The playback module widget; groups place their code prompt over it.
    void setOwnerWnd(QWidget* pOwner);

    // Appends one group of a camera's recordings (keyed by startTime) found
    // by a query of [nSttTm, nEndTm] (ms since the epoch) of record type
    // nRecdType (1 cloud, 2 device storage). It starts at once when no
    // group waits or downloads.
    void addOneGrp(camera_information tCamInf, QMap<qint64, TCamVidInf> mapVdInf, qint64 nSttTm, qint64 nEndTm,
                   int nRecdType);
    int getGrpNum() const;
    // Cameras known now (with their verification codes): groups of the
    // same cameras restored without a code take theirs.
    void takeCameraCodes(const QList<CAMERA_INFORMATION>& cameras);
    // Hands a fetched cover (key "id,startTime") to the queued recording.
    void setVdBkImg(QString strIdSttTm, const QPixmap* pPixmap);

    // The file of unfinished downloads: "<home>/QvTavloClient/Dazozid/
    // %1_%2_%3-CldUnsuc.xml". Save writes it at once (on the calling thread);
    // read rebuilds the queue from it, starts its first group and returns the
    // number of recordings restored.
    void saveDwnUnsuc(QString strSerLbl, int nUserId, int nCompanyId);
    int readDwnUnsucCld(QString strSerLbl, int nUserId, int nCompanyId);

    // What tests read.
    QMap<int, DownVdLst*> groups() const { return m_mapGrp; }
    int totalHeight() const { return m_nWholeHgt; }
    // Waits until a pending background save of the file is written.
    void flushPendingSave();

signals:
    void sigEmpty();
    void SigNotEmpty();
    void sigQueNumChg(int nAdd);

public slots:
    void slot_canleOneGrp(qint64 nCrtTm, int nHgt);
    void slot_redownOneItem(camera_information tCamInf, TCamVidInf tCamVdInf, qint64 nCrtTm, int nFragNum, int nHgt,
                            qint64 nSttTm, qint64 nEndTm);
    void slot_nxgGrpStartDown(camera_information tCamInf, qint64 nCrtTm, int nFragNum, int nHgt, int nState);
    void slot_clrGrp(camera_information tCamInf, qint64 nCrtTm, int nHgt, int nState);
    void slot_oneDwnSucOrCancl(int nOneHgt, int nWholeHgt, qint64 nCrtTm);

private:
    void connectGrp(DownVdLst* pGrp);
    void disconnectGrp(DownVdLst* pGrp);
    // The group of nCrtTm and its row; null when none.
    DownVdLst* findGrp(qint64 nCrtTm, int* pRow, int* pIdx) const;
    void takeGrpDown(DownVdLst* pGrp, int nRow, int nHgt);
    void startNextAfter(int nIdx);
    void applyScrollRule();
    // The re-entrancy check: false (and logged) when a change is under way.
    bool enter(const char* func);
    // A queue change: the file is written again within a second.
    void scheduleSave();
    // Hands a snapshot of the queue to the writer's thread.
    void saveLater();
    DwnUnsucSnapshot snapshot(const QString& strFolder) const;

    const int m_nRowWidth = 658;
    int m_nWholeHgt = 0;
    QString m_strCldSvPath;
    QWidget* m_pOwnerWnd = nullptr;
    bool m_bBusy = false; // re-entrancy check of the map's changes
    int m_nRunIdx = -1;   // index of the group the queue set going last; -1 none
    QMap<int, DownVdLst*> m_mapGrp;
    qint64 m_nLastCrtTm = 0;

    // The file named by the last read or save; empty until then.
    QString m_strSerLbl;
    int m_nUserId = 0;
    int m_nCompanyId = 0;
    bool m_bFileKnown = false;
    QTimer* m_pSaveTimer = nullptr;
    DwnUnsucFile* m_pFile = nullptr;
};
