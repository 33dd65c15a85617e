#pragma once

// What the cloud download tests and benches against the service simulator
// share: the demo company with the download cameras added
// (tools/cloudsim/data/clddown.json), the simulator started on it, and the
// SDK and the playback library's session set up against it.

#include "cloudsimprocess.h"

#include <QString>

#include <memory>

namespace CldDownTest {

// Cameras of clddown.json.
constexpr char kMinuteCamera[] = "D24CLD001";    // cloud: 10 s at the start of every minute
constexpr char kEncMinuteCamera[] = "D24CLD002"; // the same, encrypted, code ASDFGH
constexpr char kEncMinuteCode[] = "ASDFGH";
constexpr char kPacedCamera[] = "D24CLD003";     // the same, downloaded at 20 ms a picture
constexpr char kManyCamera[] = "D24CLD004";      // 500 cloud recordings of 2 s, 10:00-10:30
// Demo cameras: cloud recordings ten minutes at the start of every hour.
constexpr char kPlainCloudCamera[] = "F31640037";
constexpr char kEncCloudCamera[] = "F31640962";  // encrypted, code RUFJKA
constexpr char kEncCloudCode[] = "RUFJKA";

// Writes the demo company with the download cameras into dir; its path.
QString writeSimData(const QString& dir);
// Starts the simulator on that data and points the SDK and the library's
// session at it. The SDK is initialised once per process.
std::unique_ptr<CloudSimProcess> startSim(const QString& dataDir, QString* error);
// Points the SDK and the session at a running simulator (a child process).
bool useSim(const QString& url);

} // namespace CldDownTest
