#include "crashhandler.h"

#include "boardmark.h"
#include "tavloversion.h"
#include "writablepaths.h"
#include "xlogr.h"

#include <atomic>
#include <cerrno>
#include <errno.h>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>
#include <sys/syscall.h>

extern char** environ;

namespace {

const int kCrashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

char g_szPrefix[260];
char g_szDumpPath[1284];
char g_szReporterPath[260];
const char* g_pDumpFileName = nullptr; // points into g_szDumpPath
bool g_bDumpPathOk = false;
// Start of the argument and environment texts at the top of the main
// thread's stack; the stack copy stops there.
unsigned long g_ulArgTexts = 0;
std::atomic<int> g_nEntered{0};
std::atomic<int> g_nDone{0};
alignas(16) char g_altStack[64 * 1024];

// Bounded copy that always terminates; false when src did not fit.
bool CopyText(char* dst, size_t size, const char* src)
{
    const size_t n = strlen(src);
    const size_t take = n < size ? n : size - 1;
    memcpy(dst, src, take);
    dst[take] = '\0';
    return n < size;
}

// --- async-signal-safe output helpers ---------------------------------------

void PutText(int fd, const char* s)
{
    size_t n = strlen(s);
    while (n > 0) {
        const ssize_t w = write(fd, s, n);
        if (w <= 0)
            return;
        s += w;
        n -= static_cast<size_t>(w);
    }
}

void PutNumber(int fd, unsigned long long v, unsigned base)
{
    char buf[32];
    int i = sizeof buf;
    buf[--i] = '\0';
    do {
        buf[--i] = "0123456789abcdef"[v % base];
        v /= base;
    } while (v && i > 0);
    PutText(fd, buf + i);
}

void PutField(int fd, const char* name, unsigned long long v, bool hex)
{
    PutText(fd, name);
    PutText(fd, hex ? " 0x" : " ");
    PutNumber(fd, v, hex ? 16 : 10);
    PutText(fd, "\n");
}

void PutRegisters(int fd, const ucontext_t* uc, unsigned long* sp)
{
    *sp = 0;
    if (!uc)
        return;
#if defined(__x86_64__)
    static const struct
    {
        const char* name;
        int reg;
    } kRegs[] = {{"rip", REG_RIP}, {"rsp", REG_RSP}, {"rbp", REG_RBP}, {"rax", REG_RAX}, {"rbx", REG_RBX},
                 {"rcx", REG_RCX}, {"rdx", REG_RDX}, {"rsi", REG_RSI}, {"rdi", REG_RDI}, {"r8", REG_R8},
                 {"r9", REG_R9},   {"r10", REG_R10}, {"r11", REG_R11}, {"r12", REG_R12}, {"r13", REG_R13},
                 {"r14", REG_R14}, {"r15", REG_R15}, {"efl", REG_EFL}};
    for (const auto& r : kRegs)
        PutField(fd, r.name, static_cast<unsigned long long>(uc->uc_mcontext.gregs[r.reg]), true);
    *sp = static_cast<unsigned long>(uc->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
    PutField(fd, "pc", uc->uc_mcontext.pc, true);
    PutField(fd, "sp", uc->uc_mcontext.sp, true);
    for (int i = 0; i < 31; ++i) {
        char name[4] = {'x', static_cast<char>('0' + i / 10), static_cast<char>('0' + i % 10), '\0'};
        PutField(fd, name, uc->uc_mcontext.regs[i], true);
    }
    *sp = uc->uc_mcontext.sp;
#endif
}

void CopyFile(int fd, const char* path)
{
    const int in = open(path, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return;
    char buf[4096];
    ssize_t n;
    while ((n = read(in, buf, sizeof buf)) > 0) {
        if (write(fd, buf, static_cast<size_t>(n)) != n)
            break;
    }
    close(in);
}

bool WriteDump(int signo, const siginfo_t* info, const ucontext_t* uc)
{
    if (!g_bDumpPathOk)
        return false;
    // A fresh file: an old dump (or anything planted under its name) goes.
    unlink(g_szDumpPath);
    const int fd = open(g_szDumpPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    fchmod(fd, 0600);
    PutText(fd, "TAVLO-CRASHDUMP 1\n");
    PutField(fd, "signal", static_cast<unsigned>(signo), false);
    PutField(fd, "code", info ? static_cast<unsigned>(info->si_code) : 0u, false);
    PutField(fd, "address", info ? reinterpret_cast<unsigned long long>(info->si_addr) : 0ull, true);
    PutField(fd, "pid", static_cast<unsigned long long>(getpid()), false);
    PutField(fd, "tid", static_cast<unsigned long long>(syscall(SYS_gettid)), false);
    unsigned long sp = 0;
    PutRegisters(fd, uc, &sp);
    PutText(fd, "maps\n");
    CopyFile(fd, "/proc/self/maps");
    if (sp) {
        // Up to 64 KiB of the crashed thread's stack; write() stops with
        // EFAULT at the first unmapped page instead of faulting.
        PutText(fd, "stack");
        PutField(fd, "", sp, true);
        unsigned long end = sp + 64 * 1024;
        if (g_ulArgTexts > sp && g_ulArgTexts < end)
            end = g_ulArgTexts;
        for (unsigned long p = sp; p < end;) {
            const unsigned long pageEnd = (p | 4095) + 1;
            const size_t n = static_cast<size_t>((pageEnd < end ? pageEnd : end) - p);
            if (write(fd, reinterpret_cast<const void*>(p), n) != static_cast<ssize_t>(n))
                break;
            p += n;
        }
    }
    const bool ok = fsync(fd) == 0 || errno == EINVAL;
    close(fd);
    return ok;
}

bool StartReporter()
{
    if (!g_szReporterPath[0] || access(g_szReporterPath, X_OK) != 0)
        return false;
    const pid_t pid = _Fork();
    if (pid == 0) {
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        char* const argv[] = {g_szReporterPath, g_szDumpPath, nullptr};
        execve(g_szReporterPath, argv, environ);
        _exit(127);
    }
    return pid > 0;
}

void EndWithSignal(int signo)
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(signo, &sa, nullptr);
    // Pending until the handler returns; a fault would recur anyway.
    raise(signo);
}

// The handler of the fatal signals: the first one writes the dump and starts the
// reporter, then the process ends with the signal as it would have.
void CrashDumpFilter(int signo, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    if (g_nEntered.exchange(1)) {
        // Another thread is writing the dump; the process ends with it.
        struct timespec step = {0, 100 * 1000 * 1000};
        for (int i = 0; i < 300 && !g_nDone.load(); ++i)
            nanosleep(&step, nullptr);
        EndWithSignal(signo);
        return;
    }
    if (WriteDump(signo, info, static_cast<const ucontext_t*>(context))) {
        StartReporter();
        PutText(STDERR_FILENO, "crash dump written: ");
        PutText(STDERR_FILENO, g_pDumpFileName);
        PutText(STDERR_FILENO, "\n");
    }
    g_nDone.store(1);
    errno = savedErrno;
    EndWithSignal(signo);
}

} // namespace

std::string ProductVersionText(const char* version)
{
    std::string text;
    for (const char* p = version ? version : ""; *p; ++p) {
        if (*p != ' ' && *p != '\t')
            text += *p;
    }
    return text.empty() ? std::string("0, 0, 0, 0") : text;
}

std::string GetProductVersion()
{
    return ProductVersionText(TAVLO_PRODUCT_VERSION);
}

void InstallCrashHandler(const char* prefix, const char* logModule)
{
    CopyText(g_szPrefix, sizeof g_szPrefix, prefix ? prefix : "");

    char exe[1284] = {0};
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    char* slash = n > 0 ? strrchr(exe, '/') : nullptr;
    if (!slash) {
        xlogr_Print(5, logModule, "<%d>\t<%s>,program folder unknown, no crash dumps", __LINE__,
                    "InstallCrashHandler");
        return;
    }
    slash[1] = '\0';

    char converted[260];
    CopyText(converted, sizeof converted, g_szPrefix);
    for (char* p = converted; *p; ++p) {
        if (*p == '.' || *p == ',')
            *p = '-';
        else if (*p == ' ')
            *p = '_';
    }
    char sign[128] = {0};
    HD_GetHDSign(sign, sizeof sign);

    if (!CopyText(g_szReporterPath, sizeof g_szReporterPath, exe)
        || !CopyText(g_szReporterPath + strlen(g_szReporterPath), sizeof g_szReporterPath - strlen(g_szReporterPath),
                     "CrashReporter"))
        g_szReporterPath[0] = '\0'; // too long for its buffer: no reporter

    // Beside the program, or among the user's files when the program folder
    // is not the user's to write; the folder is made now, not in the handler.
    std::string dumpDir(exe, strlen(exe) - 1);
    dumpDir = CWritablePaths::place(CWritablePaths::Kind::State, dumpDir);
    if (dumpDir + "/" != exe)
        CWritablePaths::makeFolders(dumpDir);
    dumpDir += "/";
    g_bDumpPathOk = CopyText(g_szDumpPath, sizeof g_szDumpPath, dumpDir.c_str());
    const size_t folderLen = strlen(g_szDumpPath);
    for (const char* part : {static_cast<const char*>(converted), "_", static_cast<const char*>(sign), ".dmp"}) {
        const size_t at = strlen(g_szDumpPath);
        g_bDumpPathOk = g_bDumpPathOk && CopyText(g_szDumpPath + at, sizeof g_szDumpPath - at, part);
    }
    g_pDumpFileName = g_szDumpPath + folderLen;
    if (!g_bDumpPathOk) {
        xlogr_Print(5, logModule, "<%d>\t<%s>,dump path too long, no crash dumps", __LINE__,
                    "InstallCrashHandler");
        return;
    }

    g_ulArgTexts = reinterpret_cast<unsigned long>(program_invocation_name);

    // The handler runs on its own stack so that a stack overflow is caught too.
    stack_t ss;
    memset(&ss, 0, sizeof ss);
    ss.ss_sp = g_altStack;
    ss.ss_size = sizeof g_altStack;
    sigaltstack(&ss, nullptr);

    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = CrashDumpFilter;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    // A fault inside the handler then ends the process at once.
    for (int s : kCrashSignals)
        sigaddset(&sa.sa_mask, s);
    for (int s : kCrashSignals)
        sigaction(s, &sa, nullptr);
    xlogr_Print(2, logModule, "<%d>\t<%s>,crash handler installed, dump file %s", __LINE__, "InstallCrashHandler",
                g_pDumpFileName);
}
