#include "discoverlog.h"

#include "xlogr.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kBufferSize = 5120;
constexpr size_t kAllowed = 5118;

void formatInto(char* buffer, const char* format, va_list args)
{
    std::memset(buffer, 0, kBufferSize);
    const int n = std::vsnprintf(buffer, kAllowed, format, args);
    if (n < 0 || size_t(n) >= kAllowed) {
        // Too long to say whole: say at least what was meant.
        std::memset(buffer, 0, kBufferSize);
        std::strncpy(buffer, format, kBufferSize - 1);
        return;
    }
    buffer[n] = '\n';
}

} // namespace

int DiscoverFormat(char* buffer, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    formatInto(buffer, format, args);
    va_end(args);
    return int(std::strlen(buffer));
}

// As the debugger output of the system the library was made for: seen only
// under a debugger, never by a user on a terminal.
static bool underDebugger()
{
    std::FILE* status = std::fopen("/proc/self/status", "re");
    if (!status)
        return false;
    char line[256];
    long tracer = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "TracerPid: %ld", &tracer) == 1)
            break;
    std::fclose(status);
    return tracer != 0;
}

void DiscoverDebugOutput(const char* text)
{
    if (underDebugger())
        std::fputs(text, stderr);
}

void DiscoverLog(const char* format, ...)
{
    static thread_local char buffer[kBufferSize];
    va_list args;
    va_start(args, format);
    formatInto(buffer, format, args);
    va_end(args);
    DiscoverDebugOutput(buffer);
    xlogr_PrintText(3, "PLUG", buffer);
}
