#pragma once

// CPasswdInputWnd: the modal dialog that asks for a camera's verification code
// when its video is encrypted and the code held does not open it. The caller
// creates it with new, runs exec() and deletes it; accepted means OK.
//
// While it is open it tells the host window (SetParentWnd) with
// WM_MODAL_DLG_STATE, and it follows its owner: the owner must declare
// HideWndSignal(), ShowWndSignal(), MainWndPosChanged() and
// WndSizeChangedSignal() (connected by name). GUI thread only.

#include <QDialog>

class QLabel;
class QTimer;

namespace Ui {
class PasswdInputWnd;
}

class CPasswdInputWnd : public QDialog
{
    Q_OBJECT
public:
    CPasswdInputWnd(QWidget* parent, QObject* owner);
    ~CPasswdInputWnd() override;

    // Native handle of the host's top-level window; 0 tells nobody.
    void SetParentWnd(int hWnd);
    QString GetPasswd();
    void SetErrLabVisible(bool bVisible);
    // The line above the input.
    void SetHintText(const QString& strText);
    // "密码有误" over the dialog for 2 s; the input keeps its text.
    void ShowPasswdErr();
    bool IsPasswdErrShown() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private slots:
    void OnCloseBtnClicked();
    void OnOkBtnClicked();
    void OnCancelBtnClicked();
    void OnLineEditFunc(QString strText);
    void OnHideSlot();
    void OnShowSlot();
    void OnPosChangedSlot();

private:
    void TellHost(long lParam);

    Ui::PasswdInputWnd* m_pUi;
    QSize m_normalSize;
    int m_hHostWnd = 0;
    QLabel* m_pPasswdErrLab = nullptr; // made on first use
    QTimer* m_pPasswdErrTimer = nullptr;
};
