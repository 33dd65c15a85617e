#pragma once

// SetRoundTourMode: the small dialog "轮巡模式选择" in which the user decides
// what an empty custom plan slot becomes: a tour of a group or organisation
// (mode 0) or of cameras picked one by one (mode 1). It stores nothing; the
// plan chooser keeps one and reuses it. GUI thread only.

#include <QDialog>

namespace Ui {
class SetRoundTourMode;
}

class SetRoundTourMode : public QDialog
{
    Q_OBJECT
public:
    explicit SetRoundTourMode(QWidget* parent = nullptr);
    ~SetRoundTourMode() override;

    void setPlanId(qint64 nPlanId) { m_nPlanId = nPlanId; }

signals:
    void sigCloseBtnClicked();
    void sigSelectedMode(qint64 nPlanID, int nMode);

public slots:
    void OnCloseBtnClicked();
    void OnOkBtnClicked();

private:
    Ui::SetRoundTourMode* m_pUi;
    qint64 m_nPlanId = -1;
};
