#pragma once

// The lock on "dependConfig/Version.xml" below a base folder. Whoever reads
// the file to write it back changed holds it from the read to the end of the
// write (or of the install swap that moves it in), so that two installs, or
// an install and the launcher, never write over each other's version. Held
// with a process-wide mutex (threads of this process) and an flock on
// "dependConfig/UpInstall/version.lock" (other processes), released by the
// destructor.
// Where the lock file cannot be made the file is left to the mutex alone: the
// writer then fails on the folder as it would have.

#include "patchpilotexport.h"

#include <QString>

class PATCHPILOT_EXPORT CVersionFileLock
{
public:
    // Waits up to nWaitMs for the lock.
    explicit CVersionFileLock(const QString &strBaseDir, int nWaitMs = 60000);
    ~CVersionFileLock();
    CVersionFileLock(const CVersionFileLock &) = delete;
    CVersionFileLock &operator=(const CVersionFileLock &) = delete;

    // False when the wait ran out: the caller must not touch the file.
    bool isHeld() const { return m_bHeld; }

    // Releases the lock before the destructor would.
    void release();

    static QString lockFileRel();

private:

    int m_nFd = -1;
    bool m_bMutex = false;
    bool m_bHeld = false;
};
