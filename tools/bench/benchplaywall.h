#pragma once

// The live view module as the play-window benchmarks build it: inside a host
// window that answers window messages (as under the host program; without
// one the module ends the process), with a settings file of its own and
// `count` play windows of width x height in a square grid.

#include <QString>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>
#include <vector>

class CChildWndPlay;
class CLiveWall;

class BenchPlayWall
{
public:
    // The SDK is initialised with kAppKey; hosted cameras play with
    // kTrustToken, the others with kToken.
    static constexpr const char* kAppKey = "bench-app-key";
    static constexpr const char* kToken = "bench-token";
    static constexpr const char* kTrustToken = "bench-trust";

    BenchPlayWall(const QString& serverUrl, int count, int width, int height);
    // Stops and deletes the windows, the module, and ends the SDK's use.
    ~BenchPlayWall();

    bool ok() const { return m_ok; } // false: the host window could not be registered
    CLiveWall* module() const { return m_module.get(); }
    const std::vector<CChildWndPlay*>& windows() const { return m_windows; }

private:
    QTemporaryDir m_dir;
    QWidget m_host;
    unsigned long m_hostHandle = 0;
    bool m_ok = false;
    std::unique_ptr<CLiveWall> m_module;
    std::vector<CChildWndPlay*> m_windows;
};
