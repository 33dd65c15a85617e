#pragma once

// CTerminalBindWnd: verifies this computer for an account with terminal
// binding on. It shows the account masked as the bound mobile number, sends
// an SMS code on request (resend after a 90-second countdown), submits the
// code with this computer's signature and name, and once the service accepts
// shows its success page and starts the account sign-in again; that result
// reaches the sign-in window like any other. Closing only hides it (a late
// acceptance still signs in). GUI thread only; owned by the sign-in window.

#include <QByteArray>
#include <QString>
#include <QWidget>

namespace Ui {
class TerminalBindWnd;
}
class QTimer;

class CTerminalBindWnd : public QWidget
{
    Q_OBJECT
public:
    CTerminalBindWnd(QString account, QString password, QWidget *parent);
    ~CTerminalBindWnd() override;

    // For tests: the countdown's tick (default 1000 ms).
    void setTickInterval(int ms) { m_nTickMs = ms; }

private slots:
    void InitCtrl();
    void slot_GetAouthBtnClicked();
    void slot_NextStepBtnClicked();
    void slot_CloseBtnClicked();
    void slot_AouthCtrlTextEdited(QString text);
    void slot_AddSignResult(QByteArray result);
    void slot_AouthTimerOut();

private:
    void showCountDown();

    Ui::TerminalBindWnd *ui;
    int m_nCountDown = 90;
    QTimer *m_pCountDownTimer = nullptr;    // child
    QString m_strAccount;
    QString m_strPasswd;
    int m_nTickMs = 1000;
};
