/*
 * Loads the remote-configuration library at run time and shows its window for one device at a
 * time. LoadRemConfigLib() has to succeed first, as Remconfo() refuses while the load count is 0.
 * Each accepted request restarts the library, waits until two seconds have passed since it began,
 * and then calls the show entry, with the host told 1 before and 0 after. The busy flag and the
 * time of the last attempt live in the single instance, so they hold for all callers.
 */
#include "remconfodso.h"

#include "windowmessages.h"
#include "winmsg.h"
#include "xlogr.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <dlfcn.h>

#include <cstring>

namespace {

const char kModule[] = "LocalDevManager";

#pragma pack(push, 1)
// The offsets add up as 32 + 4 + 64 = 100 for byRes2, then 101 for byCloudRoad, 102 and 103
// reserved, 104 for nMode, and 108 + 60 = 168 in all. The library reads this record by layout, so
// the assertions below stop the build if a change moves a field.
struct REMCONF_SHOW_PARAM {
    char szPassword[32];
    int32_t nReserved0;  // 0
    uint8_t byRes1[64];
    uint8_t byRes2;      // 100
    uint8_t byCloudRoad; // 101
    uint8_t byRes3[2];
    int32_t nMode;       // 104: 3
    uint8_t byRes4[60];
};
#pragma pack(pop)
static_assert(sizeof(REMCONF_SHOW_PARAM) == 168, "show record");
static_assert(offsetof(REMCONF_SHOW_PARAM, byCloudRoad) == 101, "show record");
static_assert(offsetof(REMCONF_SHOW_PARAM, nMode) == 104, "show record");

} // namespace

// The clock starts at construction, so a LAN request within 3 s of the first getInstance() is
// refused too.
CRemconfoDso::CRemconfoDso()
    : m_lastShow(QDateTime::currentDateTime())
{
}

CRemconfoDso* CRemconfoDso::getInstance()
{
    static CRemconfoDso dso;
    return &dso;
}

// Later calls only raise the count. A failed load leaves it at 0, so the next call tries again.
bool CRemconfoDso::LoadRemConfigLib()
{
    std::lock_guard<std::mutex> lock(m_loadMutex);
    if (m_nLoadCount > 0) {
        ++m_nLoadCount;
        return true;
    }
    const QByteArray path =
        (QCoreApplication::applicationDirPath() + QStringLiteral("/RemConfig/libRemconfo.so")).toLocal8Bit();
    // RTLD_NOW makes an unresolved symbol fail here instead of at a later call.
    m_hLib = ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!m_hLib) {
        const char* why = ::dlerror();
        xlogr_Print(5, kModule, "<%d>\t<%s>,LoadLibrary error: %s", __LINE__, "CRemconfoDso::LoadRemConfigLib",
                    why ? why : "");
        xlogr_Print(5, kModule, "<%d>\t<%s>,Remconfo.dll load fail,path=%s", __LINE__,
                    "CRemconfoDso::LoadRemConfigLib", path.constData());
        return false;
    }
    // A missing entry is logged and left null, and the load still succeeds; Remconfo() therefore
    // tests each pointer before calling it.
    auto resolve = [this](const char* name) {
        void* f = ::dlsym(m_hLib, name);
        if (!f) {
            const char* why = ::dlerror();
            xlogr_Print(5, kModule, "<%d>\t<%s>,GetProcAddress error: %s, %s\n", __LINE__,
                        "CRemconfoDso::LoadRemConfigLib", why ? why : "", name);
        }
        return f;
    };
    m_pCleanup = reinterpret_cast<int (*)()>(resolve("RCF_Cleanup"));
    m_pInit = reinterpret_cast<int (*)()>(resolve("RCF_Init"));
    m_pShowDeviceConfig = reinterpret_cast<int (*)(int, void*)>(resolve("RCF_ShowDeviceConfig"));
    m_pSetLanguageType = reinterpret_cast<int (*)(int)>(resolve("RCF_SetLanguageType"));
    ++m_nLoadCount;
    return true;
}

void CRemconfoDso::tellHost(uintptr_t wParam)
{
    if (m_hHostWnd)
        SendMessage(HWND(m_hHostWnd), WM_REMOTE_CFG_STATE, wParam, 0);
}

bool CRemconfoDso::Remconfo(int userId, const QString& password, bool* loadingFlag, bool cloudRoad)
{
    const QDateTime now = QDateTime::currentDateTime();
    const qint64 elapsed = m_lastShow.secsTo(now);
    xlogr_Print(3, kModule, "<%d>\t<%s>,nTmDif:%d", __LINE__, "CRemconfoDso::Remconfo", int(elapsed));
    // secsTo() counts whole seconds, so 2.9 s reads as 2 and is refused. The cloud road skips this
    // test but still sets the time below, which delays a LAN request after it.
    if (!cloudRoad && elapsed < 3) {
        xlogr_Print(3, kModule, "<%d>\t<%s>,click advance quickly Remconfo", __LINE__, "CRemconfoDso::Remconfo");
        return false;
    }
    // Set before the busy test, so a request refused as busy or not loaded restarts the 3 s as
    // well; one refused as too quick does not.
    m_lastShow = now;
    if (m_bBusy || m_nLoadCount == 0)
        return false;
    // Busy from here on: a second click during the pause below must not open a second window.
    m_bBusy = true;
    if (m_pCleanup)
        m_pCleanup();
    else
        xlogr_Print(3, kModule, "<%d>\t<%s>,Remconfo interface null", __LINE__, "CRemconfoDso::Remconfo");
    if (m_pInit && !m_pInit()) {
        // Every return from here on has to clear the flag, or all later requests would be refused.
        m_bBusy = false;
        return false;
    }
    xlogr_Print(3, kModule, "<%d>\t<%s>,nTmDif:%d", __LINE__, "CRemconfoDso::Remconfo", int(elapsed));
    // Counted from the start of the request: if cleanup and init took 700 ms, 1300 ms are left;
    // after 2000 ms there is no pause.
    const qint64 left = 2000 - m_lastShow.msecsTo(QDateTime::currentDateTime());
    if (left > 0) {
        // A nested event loop keeps the GUI responding, so other slots can run before this
        // function goes on.
        QEventLoop pause;
        // Precise: a coarse timer may end up to a twentieth early.
        QTimer::singleShot(int(left), Qt::PreciseTimer, &pause, &QEventLoop::quit);
        pause.exec();
    }
    if (!m_pShowDeviceConfig) {
        tellHost(0);
        m_bBusy = false;
        return false;
    }
    REMCONF_SHOW_PARAM param;
    std::memset(&param, 0, sizeof(param));
    // At most 31 bytes of UTF-8 are copied, so the last byte stays 0 from the memset and ends the
    // text.
    const QByteArray text = password.toUtf8().left(int(sizeof(param.szPassword)) - 1);
    std::memcpy(param.szPassword, text.constData(), size_t(text.size()));
    param.byCloudRoad = cloudRoad ? 1 : 0;
    param.nMode = 3;
    xlogr_Print(3, kModule, "<%d>\t<%s>,high config:%d", __LINE__, "CRemconfoDso::Remconfo", userId);
    tellHost(1);
    // Written after the pause, so the caller's flag has to outlive the nested event loop; null is
    // accepted.
    if (loadingFlag)
        *loadingFlag = false;
    const int shown = m_pShowDeviceConfig(userId, &param);
    tellHost(0);
    m_bBusy = false;
    return shown != 0;
}
