#pragma once

// ScreenTips: the notice that no further custom screen can be created.
// Frameless and application-modal; its buttons only hide it. GUI thread only.

#include <QDialog>

namespace Ui {
class ScreenTips;
}

class ScreenTips : public QDialog
{
    Q_OBJECT

public:
    explicit ScreenTips(QWidget *parent);
    ~ScreenTips() override;

public slots:
    void OnKnownBtnClicked();
    void OnCloseBtnClicked();

private:
    Ui::ScreenTips *m_pUi;
};
