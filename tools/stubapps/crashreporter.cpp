// CrashReporter: started by a crashing program with its dump's path. This
// build has no crash service: it says where the dump lies and ends.

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "CrashReporter: no dump given\n");
        return 2;
    }
    std::fprintf(stderr, "CrashReporter: dump kept at %s\n", argv[1]);
    return 0;
}
