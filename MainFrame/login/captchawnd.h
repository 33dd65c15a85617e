#pragma once

// CCaptchaWnd: the "安全校验" dialog the sign-in window opens when the
// open-auth service asks for a captcha. It shows the account's captcha
// picture (a click fetches a new one), takes four characters and starts the
// account sign-in again with them; the sign-in window then either shows an
// error in it (SetErrText, which also enables it again) or deletes it.
// GUI thread only; owned by the sign-in window.

#include <QPixmap>
#include <QString>
#include <QWidget>

namespace Ui {
class CaptchaWnd;
}

class CCaptchaWnd : public QWidget
{
    Q_OBJECT
public:
    CCaptchaWnd(QString account, QString password, QWidget *parent);
    ~CCaptchaWnd() override;

    void SetUserInfo(QString account, QString password);
    void SetErrText(QString text);

public slots:
    void InitCtrl();
    void slot_OkBtnClicked();
    void slot_CloseBtnClicked();
    void slot_GetOpenAuthCaptcha(QPixmap pixmap);

signals:
    void sig_Close();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    Ui::CaptchaWnd *ui;
    QString m_strAccount;
    QString m_strPasswd;
};
