/*
 * Wraps access() for C callers, folding every failure, whatever errno, into -1.
 */
#include "qrt.h"

#include <unistd.h>

extern "C" int QRT_AccessFile(const char* path, int mode)
{
    if (!path || !*path)
        return -1;
    return access(path, mode == 0 ? F_OK : (mode & (R_OK | W_OK | X_OK))) == 0 ? 0 : -1;
}
