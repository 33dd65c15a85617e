#pragma once

#include <QDateTime>

#include <cstdint>
#include <mutex>

// CRemconfoDso: the run-time binding of the remote-configuration library
// (RemConfig/libRemconfo.so in the program folder), and the one call that
// shows a device's configuration. Once loaded the library stays. GUI thread
// only; the mutex guards the loading.
class CRemconfoDso
{
public:
    static CRemconfoDso* getInstance();

    void SetHostWnd(uintptr_t hWnd) { m_hHostWnd = hWnd; }
    bool LoadRemConfigLib();
    // True when the configuration window ran and reported success. The LAN
    // road waits 3 s between attempts anywhere in the process; one window at a time.
    bool Remconfo(int userId, const QString& password, bool* loadingFlag, bool cloudRoad);

    bool IsBusy() const { return m_bBusy; }
    int LoadCount() const { return m_nLoadCount; }

private:
    CRemconfoDso();
    void tellHost(uintptr_t wParam);

    std::mutex m_loadMutex;
    int m_nLoadCount = 0;
    void* m_hLib = nullptr;
    bool m_bBusy = false;
    uintptr_t m_hHostWnd = 0;
    QDateTime m_lastShow;
    int (*m_pCleanup)() = nullptr;
    int (*m_pInit)() = nullptr;
    int (*m_pShowDeviceConfig)(int, void*) = nullptr;
    int (*m_pSetLanguageType)(int) = nullptr;
};
