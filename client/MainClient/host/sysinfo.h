#pragma once

// CSysInfo: the OS version as a short "major.minor" text for the host's
// statistics. GUI thread only; no locks.

#include <QString>

#include <memory>

// Where CSysInfo asks for version numbers; tests put in their own.
class COsVersionSource
{
public:
    virtual ~COsVersionSource() = default;
    // The kernel's own numbers (uname release, e.g. 6.1 of "6.1.0-18-amd64").
    virtual bool KernelVersion(int* major, int* minor) = 0;
    // The distribution's VERSION_ID from os-release (e.g. 12, 0 for "12").
    virtual bool ReleaseVersion(int* major, int* minor) = 0;
};

class CSysInfo
{
public:
    // Takes ownership of source; null uses the system's uname and os-release.
    explicit CSysInfo(std::unique_ptr<COsVersionSource> source = nullptr);
    ~CSysInfo();

    // "major.minor" of the kernel, or of the distribution when the kernel
    // gives none; empty when neither answers (then the next call asks
    // again). Cached once it is not empty.
    QString GetOSVersion();

private:
    std::unique_ptr<COsVersionSource> m_pSource;
    QString m_strVersion;
};
