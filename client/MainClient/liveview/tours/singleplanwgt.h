#pragma once

// SinglePlanWgt: one row of the tour plan chooser. It shows one plan in one
// of five looks (preset not set up, empty custom slot, defined quick tour,
// defined custom plan, plan list failed), marks itself when clicked, and
// offers the plan's actions ("点击设置", the "..." menu, retry) as signals;
// it sends no requests. GUI thread only.

#include "resourcerecords.h"

#include <QWidget>

class PopMenu;
class QFrame;

namespace Ui {
class SinglePlanWgt;
}

class SinglePlanWgt : public QWidget
{
    Q_OBJECT
public:
    explicit SinglePlanWgt(QWidget* parent = nullptr);
    ~SinglePlanWgt() override;

    void initInf(TRdTrInf tRdTrInf, int nFailed, int nFirst);
    // 1 when the row shows a defined plan and took the state, else 0.
    int setSel(bool bSel);
    int chgPlanInf(TRdTrInf tRdTrInf);
    int delPlanInf(qlonglong nId);
    void setDefNm(QString strName) { m_strDefNm = strName; }

    bool isSelected() const { return m_bSel; }
    TRdTrInf planInf() const { return m_tRdTrInf; }

signals:
    void sigSel(TRdTrInf tRdTrInf, int nSel = 1);
    void sigClkSet(TRdTrInf tRdTrInf);
    void sigClkDel(TRdTrInf tRdTrInf);
    void sigRetryGetPlan();

public slots:
    void slot_clkMorePopMenu();
    void slot_popSelChg(int nSetOrDel);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QFrame* definedFrame() const; // the frame of the defined page now shown, or null
    void setFrameMarked(QFrame* frame, bool bMarked);
    QString shortened(const QString& name);

    Ui::SinglePlanWgt* m_pUi;
    int m_nKind = -1;
    bool m_bSel = false;
    QString m_strDefNm;
    rdTrInf m_tRdTrInf;
    PopMenu* m_pFastMenu = nullptr;
    PopMenu* m_pCustMenu = nullptr;
};
