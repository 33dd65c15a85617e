#pragma once

// What the live and the playback play-window tests share: the simulator
// started for the program, verification codes stored as the platform keeps
// them, the settings file, the simulator's camera knobs and open streams,
// the decoder's next port, an X window's pixels and a wait on a condition.
// Each module's test support adds its own SDK and token setup on top.

#include "cloudsimprocess.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>

class QMimeData;
class QWidget;

namespace PlayTestSupport {

// The simulator for the whole test program. Null with a failure text when it could not start.
struct Service
{
    std::unique_ptr<CloudSimProcess> sim;
    QString error;
};

// Starts the simulator and points the SDK at it (the VISTREA_SERVER
// variable); url is its address without a trailing slash.
bool startSimulator(Service* service, QString* url);

// A verification code as the platform stores it: AES-128-ECB under aesKey, base64.
std::string encryptCode(const std::string& plain, const char* aesKey);

// A global_cfg.cfg in dir with snapshot and recording folders under it and
// the given further settings (XML elements) before the closing ones.
QString writeCfg(const QTemporaryDir& dir, const QString& moreSettings);

bool setKnobs(CloudSimProcess* sim, const QString& serial, int channelNo, const QJsonObject& knobs);
// The streams of one kind ("live", "playback", ...) the simulator holds now;
// with takenOnly, those being delivered alone.
QJsonArray streams(CloudSimProcess* sim, const QString& kind, bool takenOnly);

// The decoder port the next Rendx_GetPort hands out (the lowest free one).
int nextFreePort();

// The pixels of an X window as the server shows them (null without a display).
QImage grabXWindow(unsigned long window);

// Runs a real drag from source (so that the drop sees an in-process source):
// the drag's nested loop is driven by mouse events on the target's window.
void dragOnto(QWidget* source, QMimeData* mime, QWidget* target);

// Runs the event loop until done() holds or timeoutMs passed; whether it holds.
bool waitFor(const std::function<bool()>& done, int timeoutMs);

} // namespace PlayTestSupport
