/*
 * Passes what GetModulePath returns inside this library to a caller's buffer.
 */
#include "commonfunc.h"

#include <cstring>

extern "C" __attribute__((visibility("default"))) void ModulePathOfLibrary(char* out, int size)
{
    strncpy(out, GetModulePath().c_str(), static_cast<size_t>(size) - 1);
    out[size - 1] = '\0';
}
