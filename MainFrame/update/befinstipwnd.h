#pragma once

// BefInsTipWnd: the modal box shown before a downloaded version installs:
// "即将安装[<name>V<version>]", what the install closes, "继续" (accepted) and
// "稍后安装" (rejected; hidden for a forced update, where Esc does nothing
// either). Deletes itself when it closes. GUI thread only.

#include <QDialog>

namespace Ui {
class BefInsTipWnd;
}

class BefInsTipWnd : public QDialog
{
    Q_OBJECT
public:
    BefInsTipWnd(int nAppId, int nIfForceUp, QString strAppNm, QString strVer, QString strClsNm,
                 QWidget *parent = nullptr);
    ~BefInsTipWnd() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    Ui::BefInsTipWnd *ui;
    int m_nAppId;
    int m_nIfForceUp;
};
