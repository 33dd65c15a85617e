#pragma once

// SingleOrgItem: one row of the organisation tree: indentation by level, the
// expand box of a parent, the name with the online/total device counts (cut
// with "..." when it does not fit, the full name then as tool tip) and the
// click on the name that selects the organisation. Lives inside its node
// (OneOrgNodeWgt). GUI thread only.

#include "resourcerecords.h"

#include <QWidget>

namespace Ui {
class SingleOrgItem;
}

class SingleOrgItem : public QWidget
{
    Q_OBJECT
public:
    explicit SingleOrgItem(QWidget *parent = nullptr);
    ~SingleOrgItem() override;

    // nExpand 1 checks the expand box of a parent, 0 unchecks it, others leave
    // it; nType is not used.
    void setInfo(ORGA_INFO tOrgInf, int nExpand, int nType);
    // Un-marks a marked row that shows another id: 1 when it did.
    int clearSelIfOther(int nNewId);
    // Checks the expand box; with 1 also marks the row.
    void setExpChecked(int nSel);
    void setSelected();
    bool isSelected() const { return m_bSelected; }
    ORGA_INFO orgInfo() const { return m_tOrgInf; }

signals:
    void sigExpClcked(org_info tOrgInf, bool bChecked);
    void sigSelClked(org_info tOrgInf);

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void syncNameArea();
    void showName();
    void setNameStyle(bool bSelected);

    Ui::SingleOrgItem *m_ui;
    int m_nShowCnt = 1;
    bool m_bSelected = false;
    ORGA_INFO m_tOrgInf;
};
