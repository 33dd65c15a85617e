#pragma once

// CLoginWnd: the launcher's sign-in window (frameless, 320 x 502). Two ways
// in: a QR code scanned with the mobile app (a login code from the cloud API,
// then the QR web socket reports scan, confirmation and tokens) and mobile
// number and password through the open-auth sign-in chain of the REST client,
// with the captcha and terminal-binding dialogs. It also opens the password
// reset, the registration page (whose script messages may fill the form and
// sign in), the page for members without a company and the proxy page
// (ProxySetting.xml beside the program; its entry button stays hidden).
//
// The main window builds it, calls setLocVer, setCustomInf and readLocPrxy,
// shows it and waits for sigLogSuc: by then the token and user records are
// filled and the REST client holds the Token. Nothing of the window may be
// used after sigLogSuc; its owner deletes it. GUI thread only.
//
// The QR socket opens <base>/ws/10002/<login code> (base: Config.ini
// "Login/WsUrl", else "wss://" and what follows "//" in the cloud API
// address); wss verifies the peer, plain ws is used only to 127.0.0.1.

#include "loginhistory.h"

#include <QAbstractSocket>
#include <QDialog>
#include <QList>
#include <QPoint>
#include <QString>

namespace Ui {
class LoginWnd;
}
class CCaptchaWnd;
class CLoginHistory;
class CTerminalBindWnd;
class QLabel;
class QMovie;
class QTimer;
class QWebSocket;
class WebWnd;

class CLoginWnd : public QDialog
{
    Q_OBJECT
public:
    explicit CLoginWnd(QWidget *parent = nullptr);
    ~CLoginWnd() override;

    void setLocVer(QString version);
    void setCustomInf(QString logoPath, QString companyName);
    // Fills the proxy page from ProxySetting.xml; applies nothing.
    void readLocPrxy();

    // For tests: the QR heartbeat period (default 5000 ms).
    void setHeartInterval(int ms) { m_nHeartInterval = ms; }
    // The address the QR socket opens for a login code.
    QString qrSocketUrl(const QString &loginCode) const;

signals:
    void sigLogSuc();
    void sigClsClkd();
    void sigPrxyParam(int nType, QString strAddrs, QString strPort, QString strUsr, QString strPasswd);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private slots:
    void InitCtrl();
    // QR sign-in.
    void GetWebConfigSlot(QByteArray result);
    void GetQRCodeSlot(QByteArray result);
    void WebSocketConnectedSlot();
    void WebSocketDisconnectedSlot();
    void WebSocketRecvMsgSlot(QString message);
    void OnUpdateBtnClicked();
    void slot_WebSocketErr(QAbstractSocket::SocketError error);
    // Account sign-in and completion.
    void GetUserInfoSlot(QByteArray result);
    void slot_UserCountLogin(QString result, int code);
    void slot_LoginBtnClicked();
    void slot_ChangeUserListCombo(int index);
    void slot_ForgetPaswdBtnClicked();
    void slot_loginTypeBtnClicked();
    void slot_loginTypeCtrlClicked();
    void slot_LoginingTimerOut();
    void slot_CaptchaWndClose();
    void slot_newRegClked();
    void slot_revWebPageMsg(QString strMsg);
    void slot_clsClked();
    void slot_backClk();
    // Proxy page.
    void slot_prxyTypeSelChg();
    void slot_applyPrxyBtnClked();
    void slot_UpdateOpenedModuleToken(int nErr, QString strErr, QString strWebRefreshKey);

private:
    void fillAccountList();
    void setComboArrow(bool visible);
    void resetLoginBtn();
    void showLoginMessage(const QString &text);
    void saveHistory();
    void showUpgradeNotice();
    void askTerminalBind();
    void centreOver(QWidget *box);
    void getMainFrmVerion();
    void setupProxyPage();
    void setupQrSocket();
    void closeQrSocket();
    void showQrText(const QString &text);
    void showCapsTip(bool show);
    bool regPageOnCloudHost() const;
    void deleteTerminalBindWnd();
    void deleteCaptchaWnd();

    Ui::LoginWnd *ui;
    bool m_bPressed = false;
    QPoint m_ptPress;
    QWebSocket *m_pWebSocket = nullptr;         // owned, no Qt parent
    int m_nHeartTimerId = -1;
    int m_nHeartInterval = 5000;
    QString m_strCurMainFrmVer;
    QMovie *m_pLoadingMovie = nullptr;          // owned, no Qt parent
    QString m_strDownloadUrl;
    CLoginHistory *m_pLoginHistory = nullptr;   // owned
    QLabel *m_pCapsTip = nullptr;               // child of countLoginTab, made on first use
    bool m_bPasswdFocus = false;
    QList<LoginHistoryItem> m_lstUser;
    QTimer *m_pLoginingTimer = nullptr;         // child
    CCaptchaWnd *m_pCaptchaWnd = nullptr;       // child while open
    CTerminalBindWnd *m_pTerminalBindWnd = nullptr; // child while held
    WebWnd *m_pRegWnd = nullptr;                // owned, no Qt parent
    QString m_strPrxyFile;
    QString m_strLogoPath;
    QString m_strCompanyName;
};
