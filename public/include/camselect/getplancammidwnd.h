#pragma once

// GetPlanCamMidWnd: the small frameless pane that floats over the selection
// dialog while its caller loads the cameras its plan already holds; its second
// page reports a failure and offers a retry. The owner places and shows it.
// GUI thread only.

#include <QDialog>

namespace Ui {
class GetPlanCamMidWnd;
}

class GetPlanCamMidWnd : public QDialog
{
    Q_OBJECT
public:
    explicit GetPlanCamMidWnd(QWidget* parent = nullptr);
    ~GetPlanCamMidWnd() override;

    // 1 the loading page, 2 the failure page; other values change nothing.
    void setPageType(int nType);

signals:
    void sigClkRePshBut();

private slots:
    void slot_clkRetry();

private:
    Ui::GetPlanCamMidWnd* m_pUi;
};
