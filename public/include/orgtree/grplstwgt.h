#pragma once

// GrpLstWgt: the list of the group tree: one row widget (OneGrpNodeWgt) per
// group, in reply order, the highlight of the picked row and the row
// bookkeeping. A list of type 0 or 4 grows and shrinks with its rows
// (type 4 up to a maximum height) and reports it (sigSzChg).
//
// Owns its rows through the items. GUI thread only.

#include "resourcerecords.h"

#include <QList>
#include <QListWidget>
#include <QMap>

class OneGrpNodeWgt;

class GrpLstWgt : public QListWidget
{
    Q_OBJECT
public:
    explicit GrpLstWgt(QWidget *parent = nullptr);

    // Shows a loaded page with its first group selected; *pSelSerl gets that serial.
    void setRootPage(QString strKey, GROUP_INFO tCurGrp, QString *pSelSerl, QList<GROUP_INFO> lstGrp);
    // Rows for the groups: the list starts over when strKey is not the listing key.
    void addPage(QString strKey, QList<GROUP_INFO> lstGrp);
    void addNode(GROUP_INFO tGrpInf, int nNo, int nFlag);
    void clearLst();
    void setSelInf(QString strSelSerl, QMap<int, QString> mapPath);
    // Asks the rows, in list order, to drop their highlight unless they show
    // strNewSerl; the first that does ends the walk.
    void clearOtherSel(QString strNewSerl, QString strOldSerl);
    void setWndType(int nType) { m_nWndType = nType; }
    void setMaxHeight(int nHgt) { m_nMaxHgt = nHgt; }
    int getVisibleRowCnt() const;

    QString selectedSerial() const { return m_strSelSerl; }
    OneGrpNodeWgt *row(const QString &strSerl) const { return m_mapNodes.value(strSerl, nullptr); }
    OneGrpNodeWgt *rowAt(int nIndex) const;

signals:
    void sigSel(TGrpInf tGrpInf);
    void sigNeedUpRootGrp();
    void sigSzChg(int nWth, int nHgt);
    void sigGetNxtPageGrp(QString strSerl, int nCurPage, int nOnePageNum);

private slots:
    void slot_recClkSel(TGrpInf tGrpInf);
    void slot_nodeSzChg(QString strGrpSerl, int nWth, int nHgt);
    void slot_verScrBarValChged(int nValue);

private:
    int m_nWndType = 0;
    int m_nMaxHgt = 0;
    QString m_strKey;
    QString m_strSelSerl;
    QString m_strPrevSelSerl;
    QMap<QString, OneGrpNodeWgt *> m_mapNodes; // serial -> row (an item's widget)
    QMap<QString, QListWidgetItem *> m_mapItems;
    QMap<int, QString> m_mapSelPath;
};
