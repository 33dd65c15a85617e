#pragma once

// DelScreenDialog: confirms the deletion of a custom screen. Frameless and
// application-modal; its buttons only hide it. GUI thread only.

#include <QDialog>

namespace Ui {
class DelScreenDialog;
}

class DelScreenDialog : public QDialog
{
    Q_OBJECT

public:
    explicit DelScreenDialog(QWidget *parent);
    ~DelScreenDialog() override;

signals:
    void NotifyDeleteScreen();

public slots:
    void OnOkBtnClicked();
    void OnCancelBtnClicked();

private:
    Ui::DelScreenDialog *m_pUi;
};
