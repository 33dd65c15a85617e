#pragma once

// AlertDesk: the alarm-message module, exported by the library AlertDesk.
// This stage is a placeholder: it reads its construction string, keeps its
// session, takes the host's operations (recording each in CallLog) and shows
// an empty page; the message list, filters and views come later.
//
// The construction string: "key:value" items joined by ";", each cut at its
// first ":"; keys are case-sensitive; items without ":" and unknown keys are
// skipped; an empty value is logged and leaves its target unchanged.
//
// GUI thread only. The host owns the widget (as a child of its window).

#include <QString>
#include <QStringList>
#include <QWidget>

#define ALERTDESK_EXPORT __attribute__((visibility("default")))

class ALERTDESK_EXPORT AlertDesk : public QWidget
{
    Q_OBJECT
public:
    explicit AlertDesk(const QString& strCmdLine = QString(), QWidget* parent = nullptr);
    ~AlertDesk() override;

    // ---- the host's operations ----
    void ChangeHideModule(int nFlag);
    // msgId: the message to select; all bits set: none.
    void ChangeShowModule(quint64 msgId);
    void setShowWin();
    void CutOtherWinCloseChangeWin();
    // Counts a pushed alarm (shown up to "99+").
    void GetAlarmMsg(int nUnread);
    void MainFrameMsgWinPressed();
    void SetBigPicShow(bool bShow);
    void SetModuleMiniFunc(bool bMini);
    void WndMoveFunc();
    // Each non-empty value replaces the module's copy.
    void updateToken(QString token, QString refreshToken, QString accessToken, QString trustAccessToken);

    // What the placeholder was given and asked.
    QString Token() const { return m_strToken; }
    QString RefreshToken() const { return m_strRefreshToken; }
    QString AccessToken() const { return m_strAccessToken; }
    QString TrustAccessToken() const { return m_strTrustAccessToken; }
    QString Value(const QString& key) const; // a non-token item of the construction string
    int PushedAlarmCount() const { return m_nPushedCount; }
    // One entry per operation, "Name(argument)", in call order.
    QStringList CallLog() const { return m_callLog; }

signals:
    void sig_FullScreen(bool bFullScreen, int nModIdx);
    void sig_UpdateToken(QString strToken, QString strRefreshToken, QString strAccToken, QString strTrstAccToken);
    void sigRemoetLogin(QString result);
    void sigStartQuickPlay(QString strSerial, int nCh);
    void HideWndSignal();
    void ShowWndSignal();
    void MainWndPosChanged();

private:
    void ParseCmdLine(const QString& cmdLine);
    void Record(const QString& call);

    QString m_strToken;
    QString m_strRefreshToken;
    QString m_strAccessToken;
    QString m_strTrustAccessToken;
    QStringList m_items; // other "key:value" items as given, secrets left out
    int m_nPushedCount = 0;
    QStringList m_callLog;
};
