#pragma once

// What tests of the live-view module need around it: a home folder of their
// own (the module keeps ScreenInfo.xml under it) and a host window that the
// module's construction string can name ("ParentWnd").

#include <winmsg.h>

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>

namespace LiveWallTest {

// Points HOME (and the settings folder under it) at a folder of the test's
// own for the life of the object. Make it before the first live view: the
// screen store fixes its paths then.
class OwnHome
{
public:
    OwnHome()
        : m_oldHome(qgetenv("HOME"))
        , m_oldConfig(qgetenv("XDG_CONFIG_HOME"))
    {
        qputenv("HOME", m_dir.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (m_dir.path() + QStringLiteral("/.config")).toLocal8Bit());
    }
    ~OwnHome()
    {
        qputenv("HOME", m_oldHome);
        qputenv("XDG_CONFIG_HOME", m_oldConfig);
    }
    QString path() const { return m_dir.path(); }
    // "<home>/QvTavloClient/"
    QString stateDir() const { return m_dir.path() + QStringLiteral("/QvTavloClient/"); }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome;
    QByteArray m_oldConfig;
};

// A top-level window registered for window messages: what the host's window is
// to the live view.
class HostWindow : public QWidget
{
public:
    HostWindow()
    {
        setAttribute(Qt::WA_NativeWindow);
        m_hWnd = HWND(winId());
        m_bRegistered = WinMsg_RegisterWindow(m_hWnd) == TRUE;
    }
    ~HostWindow() override
    {
        if (m_bRegistered)
            WinMsg_UnregisterWindow(m_hWnd);
    }
    bool registered() const { return m_bRegistered; }
    HWND handle() const { return m_hWnd; }
    QString cmdItem() const { return QStringLiteral("ParentWnd:%1").arg(quint64(m_hWnd)); }

private:
    HWND m_hWnd = 0;
    bool m_bRegistered = false;
};

} // namespace LiveWallTest
