/*
 * Reads the kill plan from the environment once, then counts the matching points and raises
 * SIGKILL at the chosen one.
 */
#include "testkill.h"

#include <QByteArray>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {

struct KillPlan
{
    QByteArray step;
    int at = -1;
};

const KillPlan &plan()
{
    static const KillPlan p = [] {
        KillPlan k;
        const QByteArray value = qgetenv("PATCHPILOT_TEST_KILL");
        const int colon = value.indexOf(':');
        if (colon > 0) {
            bool ok = false;
            k.step = value.left(colon);
            k.at = value.mid(colon + 1).toInt(&ok);
            if (!ok)
                k.at = -1;
        }
        return k;
    }();
    return p;
}

std::atomic<int> g_reached {0};

} // namespace

void CTestKill::point(const char *step)
{
    const KillPlan &p = plan();
    if (p.at < 0 || p.step != step)
        return;
    // fetch_add returns the count before this call, so with "staging:2" the third staging point is
    // the one that kills.
    if (g_reached.fetch_add(1) == p.at)
        ::raise(SIGKILL);
}
