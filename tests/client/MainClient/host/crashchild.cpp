// Installs the host's crash handler and then crashes the way it is told:
// crashchild <prefix> <segv|abort|fpe|ill|bus|overflow|twothreads> [anything]
#include "crashhandler.h"

#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <thread>

namespace {

// Installs the handler first, then picks one crash by the mode word. Exit code 2 means too few
// arguments, 3 that the mode was unknown or the process outlived its crash. The barrier serves the
// twothreads mode only.
pthread_barrier_t g_barrier;

void Segv()
{
    *static_cast<volatile int*>(nullptr) = 1;
}

int Recurse(volatile int depth)
{
    // The volatile kilobyte and the addition after the call keep each frame on the stack; a tail
    // call turned into a loop would never overflow it.
    volatile char pad[1024];
    pad[0] = static_cast<char>(depth);
    return Recurse(depth + 1) + pad[0];
}

void Bus()
{
    // Reading a mapped page beyond the end of an empty file.
    FILE* f = tmpfile();
    void* p = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, fileno(f), 0);
    if (p != MAP_FAILED)
        printf("%d\n", *static_cast<volatile char*>(p));
    // Reached when the mapping failed or the read did not fault.
    raise(SIGBUS);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    InstallCrashHandler(argv[1], "MainClient");
    const char* mode = argv[2];
    if (!strcmp(mode, "segv")) {
        Segv();
    } else if (!strcmp(mode, "abort")) {
        abort();
    } else if (!strcmp(mode, "fpe")) {
#if defined(__x86_64__)
        // Volatile, so the division happens at run time, where x86-64 traps it.
        volatile int zero = 0;
        volatile int r = 1 / zero;
        (void)r;
#endif
        raise(SIGFPE);
    } else if (!strcmp(mode, "ill")) {
#if defined(__x86_64__)
        __builtin_trap();
#endif
        raise(SIGILL);
    } else if (!strcmp(mode, "bus")) {
        Bus();
    } else if (!strcmp(mode, "overflow")) {
        return Recurse(0);
    } else if (!strcmp(mode, "twothreads")) {
        // A count of 2 releases both threads together, so their crashes can overlap.
        pthread_barrier_init(&g_barrier, nullptr, 2);
        std::thread other([] {
            pthread_barrier_wait(&g_barrier);
            Segv();
        });
        pthread_barrier_wait(&g_barrier);
        Segv();
        other.join();
    }
    return 3;
}
