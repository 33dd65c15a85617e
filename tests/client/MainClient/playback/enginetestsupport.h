#pragma once

// What the engine tests share: a pane that answers as told, a camera, a
// record-search reply built from time pairs, and an engine set up for a day
// against the scripted SDK and decoder (fakeplaysdk.h).

#include "iplaypane.h"
#include "playthread.h"
#include "resourcerecords.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <string>

// Signal spies read the engine's std::string arguments.
Q_DECLARE_METATYPE(std::string)

namespace EngineTest {

constexpr char kDay[] = "2024-03-10";
constexpr char kSerial[] = "S1X";
constexpr char kCode[] = "ABCDEF";
constexpr int kCameraId = 7;

class FakePane : public IPlayPane
{
public:
    int PaneIndex() const override { return index; }
    bool IsVideoStarted() const override { return started; }
    bool IsLoading() const override { return loading; }
    bool IsInPlayingMap(int cameraId) const override { return mapped && cameraId == kCameraId; }
    bool IsClosedByUser() const override { return closed; }
    int NoFrameTimedOut() const override { return timedOut; }
    unsigned long RenderWindow() override { return 77; }

    std::atomic<int> index{2};
    std::atomic<bool> started{true};
    std::atomic<bool> loading{false};
    std::atomic<bool> mapped{true};
    std::atomic<bool> closed{false};
    std::atomic<int> timedOut{0};
};

CAMERA_INFORMATION camera();

// {"FileSize": n, "FileList": [{"StartTime", "EndTime"}, ...]} of "start|end" pairs.
std::string reply(const QStringList& ranges);

// An engine with the camera, the pane, the settings file (may be empty),
// kDay and the source; the SDK calls recorded so far are cleared.
std::unique_ptr<CPlayThread> engineFor(FakePane* pane, int source = 1, const std::string& cfgPath = std::string());
// StartPlayMedia, then the search result; the calls are cleared after the search.
void startDay(CPlayThread* engine, const QStringList& ranges);
// The stream of the requested range: header, started message, first picture.
void streamStarts(int width = 64, int height = 36);

// The arguments of the last StartPlayBackEx as "start|end"; "" when none.
QString lastRange();

} // namespace EngineTest
