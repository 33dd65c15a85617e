/*
 * Drops log lines below a process-wide minimum level, formats the others and hands them to xlogr;
 * text beyond 1023 characters is cut off.
 */
#include "vistrealog.h"

#include "xlogr.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace vistrea {

namespace {
std::atomic<int> g_minLevel{3};
}

void setLogLevel(int level)
{
    g_minLevel = level;
}

void vlog(int level, const char* format, ...)
{
    if (level < g_minLevel)
        return;
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    xlogr_PrintText(level, "Vistrea", text);
}

} // namespace vistrea
