#pragma once

// CRetrPwdWnd: the password-reset wizard (mobile number, account check, SMS
// code with a 90-second resend countdown, code check, new password, done).
// It talks only to the REST client, one reply per connection, and hands
// nothing back; after a reset it closes itself 3 s later. It deletes itself
// when closed, so replies that arrive later reach nothing. GUI thread only.

#include <QByteArray>
#include <QString>
#include <QWidget>

namespace Ui {
class RetrievePwdWnd;
}
class QTimer;

class CRetrPwdWnd : public QWidget
{
    Q_OBJECT
public:
    explicit CRetrPwdWnd(QWidget *parent);
    ~CRetrPwdWnd() override;

    // For tests: the countdown's tick (default 1000 ms) and the delay of the
    // close after success (default 3000 ms).
    void setTickInterval(int ms) { m_nTickMs = ms; }
    void setCloseDelay(int ms) { m_nCloseDelayMs = ms; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void InitCtrl();
    void showCountDown();
    void SendCountOpenChk();
    void SendResetPaswdSms();
    void SendResetPaswdChkSms();
    void SendResetPaswdSubmit();

    void slot_PhoneCtrlTextEdited(const QString &text);
    void slot_PhoneStepBtnClicked();
    void slot_GetAouthBtnClicked();
    void slot_AouthTimerOut();
    void slot_AouthCtrlTextEdited(const QString &text);
    void slot_AouthStepBtnClicked();
    void slot_NewPasswdTextEdited(const QString &text);
    void slot_ConfirmPasswdTextEdited(const QString &text);
    void slot_SubmitBtnClicked();
    void slot_CountOpenCheckResult(QByteArray result);
    void slot_GetResetPaswdSmsResult(QByteArray result);
    void slot_ResetPaswdChkSmsResult(QByteArray result);
    void slot_ResetPaswdSubmitResult(QByteArray result);

    Ui::RetrievePwdWnd *ui;
    QTimer *m_pCountDownTimer = nullptr;    // child
    int m_nCountDown = 90;
    bool m_bPwdInvalid = false;
    int m_nTickMs = 1000;
    int m_nCloseDelayMs = 3000;
};
