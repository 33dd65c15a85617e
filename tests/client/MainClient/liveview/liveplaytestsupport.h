#pragma once

// What the live play tests share: the simulator with the SDK set up against
// it, demo cameras as the platform lists them, the settings file, stored
// verification codes, and looks at what the simulator and the decoder hold.

#include "playtestsupport.h"
#include "resourcerecords.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <string>

class QObject;
class QThread;

namespace LivePlayTest {

constexpr char kAppKey[] = "test-app-key";
constexpr char kAesKey[] = "LiveWallAesKey16";
constexpr char kAccessToken[] = "token-1";
constexpr char kTrustAccessToken[] = "trust-1";

// Demo cameras (tools/cloudsim/data/demo.json).
constexpr char kCamera[] = "F31640074";          // 640x360, online
constexpr char kHdCamera[] = "F31640037";        // 1280x720: qualities 0, 1, 2
constexpr char kEncryptedCamera[] = "F31640259"; // encrypted, code TEKPET
constexpr char kEncryptedCode[] = "TEKPET";
constexpr char kTrustedCamera[] = "F31640777";   // hosted: plays with the trust token

// The simulator for the whole test program: started, the SDK initialised
// against it, the module's tokens and open-platform address set. Null with a
// failure text when it could not start.
using Service = PlayTestSupport::Service;
bool startService(Service* service, int headerTimeoutMs);

// A play engine on a thread of its own, as a window runs it: moved to thread
// and started there; the engine goes when the thread ends. Connect what
// watches the engine first.
void runOnThread(QObject* engine, QThread* thread);
// Ends the engine's thread and waits for it: call before what the engine's
// signals reach goes.
void endThread(QThread* thread);

// The live module's construction string against the service: hostItem (the
// host window's item) first, then tokens, addresses, keys and the settings file.
QString moduleCmdLine(const Service& service, const QString& hostItem, const QString& cfgPath);

// A camera record as the platform lists it; the verification code is stored
// encrypted with kAesKey.
CAMERA_INFORMATION camera(const char* serial, int channelNo = 1, int id = 1, bool isTrust = false,
                          const std::string& storedCode = std::string());
std::string encryptCode(const std::string& plain);

// A global_cfg.cfg in dir with snapshot and recording folders under it.
QString writeCfg(const QTemporaryDir& dir);

bool setKnobs(CloudSimProcess* sim, const QString& serial, int channelNo, const QJsonObject& knobs);
// Live streams the simulator serves now (each with its picture size).
QJsonArray liveStreams(CloudSimProcess* sim);
// Requests to path since the journal was last cleared.
int requestCount(CloudSimProcess* sim, const QString& path);

// The decoder port the next Rendx_GetPort hands out (ports are taken lowest first).
int nextFreePort();

// The colour most of the picture has (its background), and whether it is
// the expected one within the losses of coding and scaling.
QRgb dominantColor(const QImage& image);
bool sameColor(QRgb a, QRgb b, int tolerance = 20);
// Background colour of the simulator's clip of this camera channel.
QRgb cameraColor(const char* serial, int channelNo = 1);

} // namespace LivePlayTest
