#pragma once

// What the playback tests against the service simulator share: the simulator
// with the SDK and the module's client set up against it, demo cameras with
// record plans, their verification codes, the settings file, the
// simulator's knobs, its open streams and its request journal.

#include "playtestsupport.h"
#include "resourcerecords.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <string>

Q_DECLARE_METATYPE(std::string)

namespace RecallTest {

constexpr char kAesKey[] = "RecallAesKey0016";

// Demo cameras (tools/cloudsim/data/demo.json) and their record plans.
constexpr char kMidnightCamera[] = "F31640185";  // device: 06:00-06:05, 12:00-12:30, 23:50-00:10
constexpr char kDeviceOnlyCamera[] = "F31640333"; // device: 08:00-08:30, 14:00-14:20; no cloud
constexpr char kCloudOnlyCamera[] = "F31640518";  // cloud: 09:00-09:20, 21:00-21:30; no device recordings
constexpr char kGapDayCamera[] = "F31640370";     // ten minutes an hour, none yesterday
constexpr char kManyRecordingsCamera[] = "F31640666"; // device: 30 s at the start of every minute (1,440 a day)
constexpr char kEncryptedCamera[] = "F31640259";  // encrypted, code TEKPET
constexpr char kEncryptedCode[] = "TEKPET";
// Cameras with the default plan (ten minutes at the start of every hour), online, not encrypted.
constexpr const char* kPlainCameras[] = {"F31640148", "F31640555", "F31640592", "F31640629"};

using Service = PlayTestSupport::Service;
// The simulator, the SDK initialised against it (header time-out in ms),
// the module's tokens, server, AES key and data-collection address.
bool startService(Service* service, int headerTimeoutMs = 15000);

// A camera record as the platform lists it; storedCode is kept encrypted with kAesKey.
CAMERA_INFORMATION camera(const char* serial, int id, int cloudStatus = -1,
                          const std::string& storedCode = std::string());
std::string encryptCode(const std::string& plain);

// "yyyy-MM-dd" of today plus the offset.
std::string day(int offset);

// A global_cfg.cfg in dir with snapshot and recording folders under it.
QString writeCfg(const QTemporaryDir& dir);

bool setKnobs(CloudSimProcess* sim, const QString& serial, const QJsonObject& knobs);
// The streams the simulator delivers now, of one kind ("playback", "live", ...).
QJsonArray streams(CloudSimProcess* sim, const QString& kind);
// Requests to a path since the start (or the last reset).
QList<QJsonObject> requestsTo(CloudSimProcess* sim, const QString& path);

// The decoder port the next Rendx_GetPort hands out (the lowest free one).
int nextFreePort();

} // namespace RecallTest
