#pragma once

// SingleGrpItem: one row of the group tree: the group's name with its
// online/total device counts (cut with "..." when it does not fit, the full
// name then as tool tip) and the click on the name that picks the group.
// Groups are flat: the expand box stays hidden. Lives inside its node
// (OneGrpNodeWgt). GUI thread only.

#include "resourcerecords.h"

#include <QWidget>

namespace Ui {
class SingleGrpItem;
}

class SingleGrpItem : public QWidget
{
    Q_OBJECT
public:
    explicit SingleGrpItem(QWidget *parent = nullptr);
    ~SingleGrpItem() override;

    // The two integers are accepted and not used.
    void setGrpInf(GROUP_INFO tGrpInf, int, int);
    void setSel();
    // Drops the highlight of a highlighted row that shows another serial: 1 when it did.
    int clearSelIfOther(QString strSerl);
    // Ticks the expand box; with 1 also highlights the row.
    void setExpandSel(int nSel);
    bool isSelected() const { return m_bSelected; }
    GROUP_INFO grpInfo() const { return m_tGrpInf; }

signals:
    void sigSelClked(TGrpInf tGrpInf);
    void sigExpClcked(TGrpInf tGrpInf, bool bChecked);

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void syncNameArea();
    void showName();
    void setNameStyle(bool bSelected);

    Ui::SingleGrpItem *m_ui;
    int m_nShowCnt = 1;
    bool m_bSelected = false;
    GROUP_INFO m_tGrpInf;
};
