#pragma once

// SelCamLstWgt: the cameras of a custom plan in tour order, for the plan
// editor. Fills itself from the plan-camera pages the editor hands it, asks
// for the next page at the end of its scroll range, appends the cameras
// confirmed in the selection dialog (a camera already listed is not added
// again), and lets the user move a camera to the top, up, down or remove it.
// It sends nothing: changes are kept in a change map, and the whole order is
// in the position map. GUI thread only.

#include "resourcerecords.h"

#include <QList>
#include <QMap>
#include <QWidget>

class QListWidgetItem;
class SelCamItem;

namespace Ui {
class SelCamLstWgt;
}

class SelCamLstWgt : public QWidget
{
    Q_OBJECT
public:
    explicit SelCamLstWgt(QWidget* parent = nullptr);
    ~SelCamLstWgt() override;

    // 1 loading, 2 list, 3 failure (only while on the first page), 4 none.
    void setLstPage(int nPage);
    void setOnePageNum(int nOnePageNum) { m_nOnePageNum = nOnePageNum; }
    void setTotCnt(int nTotCnt);
    void addPageCam(qlonglong nPlanId, QList<CAMERA_INFORMATION> lstCam, int nTotCnt);
    void addSelCam(QList<CAMERA_INFORMATION> lstCam);
    int getCurPage() const;
    int getCamCnt() const;
    QMap<int, CAMERA_INFORMATION> getCamMap() const { return m_mapPosCam; }
    QList<PLAN_CAM_ITEM> getChgCamLst() const { return m_mapChg.values(); }
    // Whether the user moved, removed or added a camera since the last reset.
    bool isChanged() const { return !m_mapChg.isEmpty(); }
    int totalCount() const { return m_nTotCnt; }
    void clearLst();
    void resetLst();

    // For tests: the row at a list index (null when none).
    SelCamItem* rowAt(int nIndex) const;

signals:
    void sigGetNxtPageCam(qlonglong nPlanId, int nOnePageNum, int nCurPage);
    void sigRetryGetLst();
    void sigDelItem(bool bCamSz);

public slots:
    void slot_verScrBarValChged(int nValue);
    void slot_chgPos(camera_information tInf, int nOldIdx, int nCurIdx, int nOperate);
    void slot_delItem(camera_information tInf, int nIdx);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static QString keyOf(const CAMERA_INFORMATION& cam);
    void addItem(const CAMERA_INFORMATION& cam, int nIdx, int bLast);
    void removeRow(const QString& key);
    void deleteAllRows();

    Ui::SelCamLstWgt* m_pUi;
    int m_nTotCnt = 0;
    int m_nCurPage = 1;
    int m_nPageCnt = 0;
    int m_nOnePageNum = 8;
    qlonglong m_nPlanId = 0;
    QMap<QString, SelCamItem*> m_mapRow;
    QMap<int, CAMERA_INFORMATION> m_mapPosCam;
    QMap<QString, int> m_mapKeyPos;
    QMap<QString, PLAN_CAM_ITEM> m_mapChg;
};
