#pragma once

// MainClient: the host program's window. For now it holds what the
// application object relies on: the launcher's window from the command line
// and the relay of mouse presses to it. GUI thread only.

#include "winmsg.h"

#include <QStringList>
#include <QWidget>

class MainClient : public QWidget
{
    Q_OBJECT
public:
    explicit MainClient(QWidget* parent = nullptr);

    // Reads the launcher's "Key=value" arguments (the first, the program
    // path, is skipped); false when "Show" was among them (stay hidden).
    bool Initialize(const QStringList& args);

    HWND MainFrameHwnd() const { return m_pMainFrameHwnd; }

public slots:
    // Any mouse press in the host closes the launcher's transient pop-ups.
    void slotTopLevMousePress();

private:
    HWND m_pMainFrameHwnd = 0; // the launcher's top-level window; 0: none
};
