/*
 * Turns logging calls into finished lines and hands them to the LogWriter. The two print calls
 * first drop what is below the minimum level, then join prefix, text and newline on the caller's
 * thread and queue the result. The other C functions pass settings and flushes on to that writer,
 * or mask a secret.
 */
#include "xlogr.h"
#include "logwriter.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// Below 0 means not read yet: minLevel then takes XLOGR_LEVEL, or 2 without it. A level of 0 or
// more set beforehand keeps the environment from being read.
std::atomic<int> g_minLevel{-1};

int minLevel()
{
    int level = g_minLevel.load(std::memory_order_relaxed);
    if (level < 0) {
        const char* env = getenv("XLOGR_LEVEL");
        level = env ? atoi(env) : 2;
        g_minLevel.store(level, std::memory_order_relaxed);
    }
    return level;
}

std::string linePrefix(int level, const char* module)
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    struct tm parts;
    localtime_r(&tv.tv_sec, &parts);
    char stamp[64];
    strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &parts);
    char prefix[160];
    // snprintf cuts a long module word, so the prefix stays within its 160 bytes.
    snprintf(prefix, sizeof prefix, "%s.%03ld [%d] [%s] [%ld] ", stamp, long(tv.tv_usec / 1000), level,
             module ? module : "", long(syscall(SYS_gettid)));
    return prefix;
}

thread_local std::string t_currentFile;

} // namespace

extern "C" {

void xlogr_Print(int level, const char* module, const char* format, ...)
{
    if (level < minLevel() || !format)
        return;
    va_list args;
    va_start(args, format);
    char small[1024];
    va_list copy;
    // A va_list can be walked only once, and a long text needs the arguments a second time.
    va_copy(copy, args);
    const int n = vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    std::string text;
    if (n < 0) {
        // The formatting failed, so the bare format string is logged instead of nothing.
        text = format;
    } else if (size_t(n) < sizeof small) {
        text.assign(small, size_t(n));
    } else {
        // n leaves out the ending NUL: 1024 characters do not fit in small, so 1025 bytes are made
        // and the last one is cut off again.
        text.resize(size_t(n) + 1);
        vsnprintf(&text[0], text.size(), format, args);
        text.resize(size_t(n));
    }
    va_end(args);
    std::string line = linePrefix(level, module);
    line += text;
    line += '\n';
    LogWriter::instance().enqueue(std::move(line));
}

void xlogr_PrintText(int level, const char* module, const char* text)
{
    if (level < minLevel())
        return;
    std::string line = linePrefix(level, module);
    line += text ? text : "";
    line += '\n';
    LogWriter::instance().enqueue(std::move(line));
}

void xlogr_SetLogDir(const char* dir)
{
    LogWriter::instance().setDir(dir ? dir : "");
}

void xlogr_SetMinLevel(int level)
{
    g_minLevel.store(level, std::memory_order_relaxed);
}

void xlogr_Flush(void)
{
    LogWriter::instance().flush();
}

int xlogr_FlushFor(int ms)
{
    return LogWriter::instance().flushFor(ms) ? 1 : 0;
}

const char* xlogr_CurrentFile(void)
{
    // Kept per thread: the returned pointer holds until this thread calls again.
    t_currentFile = LogWriter::instance().currentFile();
    return t_currentFile.c_str();
}

const char* xlogr_Mask(const char* secret, char* out, size_t outSize)
{
    if (!out || outSize == 0)
        return out;
    const size_t len = secret ? strlen(secret) : 0;
    if (len == 0)
        snprintf(out, outSize, "<empty>");
    else
        snprintf(out, outSize, "<masked:%zu>", len);
    return out;
}

} // extern "C"

std::string xlogr::masked(const std::string& secret)
{
    // Room for the longest mark: up to 20 digits, 9 characters around them and the NUL.
    char buf[48];
    return xlogr_Mask(secret.c_str(), buf, sizeof buf);
}
