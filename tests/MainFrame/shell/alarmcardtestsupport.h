#pragma once

// What the pushed-alarm card tests under a window manager share: an alarm
// sound that stays silent, the X server and window manager they need, and a
// signed-in main window whose push socket is open.

#include "mainframetestsupport.h"

#include "alarmsound.h"
#include "corpwnd.h"
#include "testskip.h"
#include "windowmanager.h"

#include <QGuiApplication>

namespace mfwin {

class SilentSound : public IAlarmSound
{
public:
    void setFile(const QString &) override {}
    void setVolume(int) override {}
    bool isStopped() const override { return true; }
    void stop() override {}
    void play() override {}
    int playCount() const override { return 0; }
};

// For initTestCase: an X server with a window manager, and the program
// folder on sim.
inline void prepareCardTest(CloudSimProcess &sim)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        TAVLO_SKIP_OR_FAIL("needs an X server (apt-get install xvfb; scripts/test starts one)");
    QVERIFY2(testwm::ready(), "no window manager runs (TAVLO_TEST_WM=openbox through ownxserver.sh)");
    QVERIFY2(prepareFolder(sim), qPrintable(sim.errorString()));
}

// Signs in and opens the main window in win, silent, once its push socket
// is open and the member's two companies are listed.
inline bool openForAlarms(CloudSimProcess &sim, std::unique_ptr<Window> &win)
{
    signIn();
    win.reset(new Window);
    if (!win->open())
        return false;
    MainFrame *frame = win->frame.get();
    frame->setAlarmSound(new SilentSound);
    return waitForPushSocket(sim, [frame] { return frame->corpWnd()->getCorpList().size() == 2; });
}

} // namespace mfwin
