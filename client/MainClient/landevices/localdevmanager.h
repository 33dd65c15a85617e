#pragma once

// CLocalDevManager: the LAN device module, exported by the library LanRoster.
// This stage is a placeholder: it reads its construction string, keeps its
// session, takes the host's operations (recording each in CallLog) and shows
// an empty page; discovery, the device list and its editors come later.
//
// The construction string: "key:value" items joined by ";", each cut at its
// first ":"; keys are case-sensitive; items without ":" and unknown keys are
// skipped; an empty value is logged and leaves its target unchanged.
//
// GUI thread only. The host owns the widget (as a child of its window).

#include <QString>
#include <QStringList>
#include <QWidget>

#define LANROSTER_EXPORT __attribute__((visibility("default")))

class LANROSTER_EXPORT CLocalDevManager : public QWidget
{
    Q_OBJECT
public:
    explicit CLocalDevManager(const QString& strCmdLine = QString(), QWidget* parent = nullptr);
    ~CLocalDevManager() override;

    // ---- the host's operations ----
    void ModuleShowFunc();
    void ModuleHideFunc();
    void ModuleMiniFunc();
    void HideOrgWndFunc();
    void LoadWinShow();
    void LoadWinHide();
    void WndMoveFunc();
    // Each non-empty value replaces the module's copy.
    void updateToken(QString token, QString refreshToken, QString accessToken, QString trustAccessToken);

    // What the placeholder was given and asked.
    QString Token() const { return m_strToken; }
    QString RefreshToken() const { return m_strRefreshToken; }
    QString AccessToken() const { return m_strAccessToken; }
    QString TrustAccessToken() const { return m_strTrustAccessToken; }
    bool IsLoadWinShown() const { return m_bLoadWinShown; }
    // One entry per operation, "Name(argument)", in call order.
    QStringList CallLog() const { return m_callLog; }

signals:
    void sig_UpdateToken(QString strToken, QString strRefreshToken, QString strAccToken, QString strTrstAccToken);
    void sigRemoetLogin(QString result);
    void HideWndSignal();
    void ShowWndSignal();
    void MainWndPosChanged();

private:
    void ParseCmdLine(const QString& cmdLine);

    QString m_strToken;
    QString m_strRefreshToken;
    QString m_strAccessToken;
    QString m_strTrustAccessToken;
    bool m_bLoadWinShown = false;
    QStringList m_callLog;
};
