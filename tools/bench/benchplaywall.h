#pragma once

// The live view module as the play-window benchmarks build it: inside a host
// window that answers window messages (as under the host program; without
// one the module ends the process), with a settings file of its own and
// `count` play windows of width x height in a square grid.

#include "resourcerecords.h"

#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>
#include <vector>

struct BenchCamera;
class CChildWndPlay;
class CloudSimProcess;
class CLiveWall;

class BenchPlayWall
{
public:
    // The SDK is initialised with kAppKey; the module signs in with
    // kPlatformToken, hosted cameras play with kTrustToken, the others with
    // kAccessToken. The simulator takes them once it has issued them
    // (tokens()).
    static constexpr const char* kAppKey = "bench-app-key";
    static constexpr const char* kPlatformToken = "bench-platform";
    static constexpr const char* kRefreshToken = "bench-refresh";
    static constexpr const char* kAccessToken = "bench-access";
    static constexpr const char* kTrustToken = "tat-bench";
    // The set above, as CloudSimProcess::issueTokens wants it.
    static QJsonObject tokens();
    // The live view's record of a demo camera, as id: a hosted camera plays
    // with the trust token.
    static CAMERA_INFORMATION cameraRecord(const BenchCamera& camera, int id);
    // Starts the simulator and has it issue tokens(); its address, empty
    // (with why) when it did not start or issued nothing.
    static QString startSimulator(CloudSimProcess* sim, QString* why);

    BenchPlayWall(const QString& serverUrl, int count, int width, int height);
    // Stops and deletes the windows, the module, and ends the SDK's use.
    ~BenchPlayWall();

    // false: the host window could not be registered, or the resource
    // panel did not load its first page (error() says which).
    bool ok() const { return m_ok; }
    QString error() const { return m_error; }
    CLiveWall* module() const { return m_module.get(); }
    const std::vector<CChildWndPlay*>& windows() const { return m_windows; }

private:
    QTemporaryDir m_dir;
    QWidget m_host;
    unsigned long m_hostHandle = 0;
    bool m_registered = false;
    bool m_ok = false;
    QString m_error;
    std::unique_ptr<CLiveWall> m_module;
    std::vector<CChildWndPlay*> m_windows;
};
