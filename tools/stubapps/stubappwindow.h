#pragma once

// CStubAppWindow: the window of a stand-in sub-application (Meetlo,
// Brightcast). It reads its session like the host does (harmless "Key=value"
// arguments, secret "Key=value" lines on standard input), shows the
// application's name, and, when it got "Hwnd=", reports its window to the
// launcher with message 2069 (wParam its application id, lParam its window).
//
// For tests, environment variables change what it does:
//   STUBAPP_RECORD=FILE   appends "arg ITEM", "stdin LINE", "msg M W L" and
//                         "copydata K TEXT" lines to FILE
//   STUBAPP_APPID=N       the id it reports (default: "AppId=", else 1003)
//   STUBAPP_REPORT=-1     reports a failed start instead of its window
//   STUBAPP_DELAY_MS=N    reports N ms late
//   STUBAPP_DEAF=1        does not answer the save message (2025)
// GUI thread only.

#include "winmsg.h"

#include <QAbstractNativeEventFilter>
#include <QLabel>
#include <QString>
#include <QStringList>

class CStubAppWindow : public QLabel, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    CStubAppWindow(const QString &name, const QStringList &args);
    ~CStubAppWindow() override;

    // Registers the window and reports it; false when it cannot receive messages.
    bool Start();
    bool nativeEventFilter(const QByteArray &eventType, void *message, long *result) override;

private:
    void Record(const QString &line);

    QStringList m_args;
    HWND m_self = 0;
    HWND m_launcher = 0;
    int m_nAppId = 1003;
    QString m_strRecord;
};
