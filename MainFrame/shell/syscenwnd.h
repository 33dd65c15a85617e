#pragma once

// CSysCenWnd: the title bar's drop-down menu ("关于", "退出"). A choice emits
// its signal and closes the menu; the menu closes without a signal as soon
// as its window is deactivated. It is not deleted on close. GUI thread only.

#include <QWidget>

namespace Ui {
class SysCenWnd;
}

class CSysCenWnd : public QWidget
{
    Q_OBJECT
public:
    explicit CSysCenWnd(QWidget *parent);
    ~CSysCenWnd() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

public slots:
    void InitCtrl();

signals:
    void ShowVerWndSig();
    void LogoutSig();

private:
    Ui::SysCenWnd *m_pUi;
};
