#pragma once

// The portable runtime's file check: 0 when the path exists and allows the
// access asked for (mode 0: existence; otherwise the access() bits), -1 else.

#if defined(QRT_LIBRARY)
#define QRT_EXPORT __attribute__((visibility("default")))
#else
#define QRT_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

QRT_EXPORT int QRT_AccessFile(const char* path, int mode);

#ifdef __cplusplus
}
#endif
