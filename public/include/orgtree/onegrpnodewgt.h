#pragma once

// OneGrpNodeWgt: one group of the group tree: its row (SingleGrpItem) and an
// area below it that mirrors the organisation node's (loading note, child
// list, failure note) but is never shown, since groups are flat. A click on
// the row flows up as sigSel.
//
// Created by GrpLstWgt as the widget of one list item and deleted with that
// list or when the list is emptied. GUI thread only.

#include "resourcerecords.h"

#include <QByteArray>
#include <QMap>
#include <QWidget>

class QMovie;

namespace Ui {
class OneGrpNodeWgt;
}

class OneGrpNodeWgt : public QWidget
{
    Q_OBJECT
public:
    explicit OneGrpNodeWgt(QWidget *parent = nullptr);
    ~OneGrpNodeWgt() override;

    // Keeps the group, shows it in the row (the integers go to the row unused)
    // and folds the area below the row.
    void setGrpInf(GROUP_INFO tGrpInf, int n1, int n2);
    // The list's selected serial and selection path (level -> serial); the row
    // is highlighted when the serial is its group's.
    void setSelInf(QString strSelSerl, QMap<int, QString> mapPath);
    // With bKeep false: drops the row's highlight unless it shows strNewSerl; 1 when it did.
    int clearSelIfOther(bool bKeep, QString strNewSerl, QString strOldSerl);
    int getVisibleRowCnt() const;

    GROUP_INFO grpInfo() const { return m_tGrpInf; }
    bool isRowSelected() const;

signals:
    void sigSel(TGrpInf tGrpInf);
    void sigNeedUpRootGrp();
    void sigSzChg(QString strGrpSerl, int nWth, int nHgt);

private slots:
    void slot_expClcked(TGrpInf tGrpInf, bool bChecked);
    void slot_retryClkced();
    void slot_szChg(int nWth, int nHgt);
    void slot_getGrp(int nRet, QString strDescp, QByteArray byArrRes);

private:
    void initCtrl();

    Ui::OneGrpNodeWgt *m_ui;
    QMovie *m_pMovie; // child of the node
    GROUP_INFO m_tGrpInf;
    QString m_strSelSerl;
    QMap<int, QString> m_mapSelPath;
    bool m_bSelected = false;
    bool m_bChildSelected = false;
    quint64 m_nReqId = 0; // the child request the node waits for; 0 none
};
