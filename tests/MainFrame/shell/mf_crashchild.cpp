// Installs the crash handler as the launcher does and crashes:
//   mf_crashchild <product version or "-" for none> <segv|twothreads>
#include "crashhandler.h"

#include <pthread.h>
#include <string.h>

#include <string>
#include <thread>

namespace {

pthread_barrier_t g_barrier;

void Segv()
{
    *static_cast<volatile int *>(nullptr) = 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    const std::string prefix =
        "QvTavloClient_" + ProductVersionText(strcmp(argv[1], "-") == 0 ? nullptr : argv[1]);
    // Installed twice, as a restart of the set-up would: the name must not grow.
    InstallCrashHandler(prefix.c_str(), "MainFrame");
    InstallCrashHandler(prefix.c_str(), "MainFrame");
    if (!strcmp(argv[2], "twothreads")) {
        pthread_barrier_init(&g_barrier, nullptr, 2);
        std::thread other([] {
            pthread_barrier_wait(&g_barrier);
            Segv();
        });
        pthread_barrier_wait(&g_barrier);
        Segv();
        other.join();
    }
    Segv();
    return 3;
}
