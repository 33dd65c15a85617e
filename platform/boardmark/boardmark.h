#pragma once

// The machine's hardware signature: a stable text of at most 127 bytes derived
// from the machine id. Writes it zero-terminated into buffer (bufferSize bytes;
// callers pass 128) and returns 0, or -1 when the buffer is too small or no id
// is readable. Any thread may call.

#if defined(BOARDMARK_LIBRARY)
#define BOARDMARK_EXPORT __attribute__((visibility("default")))
#else
#define BOARDMARK_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

BOARDMARK_EXPORT int HD_GetHDSign(char* buffer, int bufferSize);

#ifdef __cplusplus
}
#endif
