/*
 * Times the stages of a live start with lock-free stamps and counts, process-wide, the starts that
 * still lack a picture. begin clears the stamps and sets the base, mark fills each stage once, and
 * describe turns the stamps into offsets from that base. The per-object flag and the global count
 * change together, so begin and end can be repeated without miscounting.
 */
#include "firstpicturetrace.h"

#include <chrono>
#include <cstdio>

namespace {

int64_t steadyNs()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count() + 1;
}

int64_t wallNowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::atomic<int> g_awaiting{0};
std::atomic<int> g_goes{0};

} // namespace

int FirstPictureTrace::awaiting()
{
    return g_awaiting.load();
}

void FirstPictureTrace::openGo()
{
    ++g_goes;
}

void FirstPictureTrace::closeGo()
{
    --g_goes;
}

bool FirstPictureTrace::othersStarting(bool ownAwaiting)
{
    // With one start awaiting, its own caller gets 1 - 1 = 0, so false, while a window that is not
    // starting gets true.
    return g_goes.load() > 0 || g_awaiting.load() - (ownAwaiting ? 1 : 0) > 0;
}

void FirstPictureTrace::end()
{
    // The exchange lets just one caller decrement, even when a first picture, a stop and the
    // destructor all end the same start.
    if (m_awaiting.exchange(false))
        --g_awaiting;
}

void FirstPictureTrace::begin()
{
    for (int i = 0; i < StageCount; ++i)
        m_at[i] = 0;
    const int64_t now = steadyNs();
    m_steadyAtRequestNs = now;
    m_wallAtRequestMs = wallNowMs();
    m_at[OpenRequested] = now;
    if (!m_awaiting.exchange(true))
        ++g_awaiting;
}

bool FirstPictureTrace::mark(Stage stage)
{
    if (stage < 0 || stage >= StageCount || m_at[stage].load() != 0)
        return false;
    int64_t none = 0;
    // Threads may pass the check above together; the compare-exchange lets one stamp win.
    if (!m_at[stage].compare_exchange_strong(none, steadyNs()))
        return false;
    if (stage == FirstPut)
        end();
    return true;
}

double FirstPictureTrace::sinceRequest(Stage stage) const
{
    const int64_t at = m_at[stage].load();
    const int64_t base = m_at[OpenRequested].load();
    if (at == 0 || base == 0)
        return -1;
    return double(at - base) / 1e6;
}

int64_t FirstPictureTrace::wallMs(Stage stage) const
{
    const int64_t at = m_at[stage].load();
    if (at == 0)
        return 0;
    // A stamp 25,000,000 ns after a request at wall time 1000 gives 1025.
    return m_wallAtRequestMs.load() + (at - m_steadyAtRequestNs.load()) / 1000000;
}

const char* FirstPictureTrace::stageName(Stage stage)
{
    // Must follow the order of Stage; a missing name would be a null pointer.
    static const char* const names[StageCount] = {"requested", "reply", "header", "record",
                                                  "input",     "put",   "report"};
    return stage >= 0 && stage < StageCount ? names[stage] : "?";
}

std::string FirstPictureTrace::describe() const
{
    std::string out;
    char item[48];
    for (int i = 0; i < StageCount; ++i) {
        const double ms = sinceRequest(Stage(i));
        if (ms < 0)
            std::snprintf(item, sizeof item, "%s%s -", i ? " " : "", stageName(Stage(i)));
        else
            std::snprintf(item, sizeof item, "%s%s %.1f", i ? " " : "", stageName(Stage(i)), ms);
        out += item;
    }
    std::snprintf(item, sizeof item, " at %lld", static_cast<long long>(wallMs(FirstPut)));
    out += item;
    return out;
}
