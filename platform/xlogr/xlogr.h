#pragma once

// The logging library: one printf-style call with a level and a module word,
// and one call for text that is already formatted. Lines go to a rotating file
// in the "log" folder beside the program. Any thread may call; the calls only
// format and queue the line, a writer thread of the library does the file I/O.
//
// Levels: 2 detail, 3 most messages, 4 warnings, 5 errors.
//
// Never pass a token, password, key or verification code: mask it first with
// xlogr_Mask / xlogr::masked / xlogr::maskSecrets.

#include <stddef.h>

#if defined(XLOGR_LIBRARY)
#define XLOGR_EXPORT __attribute__((visibility("default")))
#else
#define XLOGR_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

XLOGR_EXPORT void xlogr_Print(int level, const char* module, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
XLOGR_EXPORT void xlogr_PrintText(int level, const char* module, const char* text);

// Folder of the log files; default "<program folder>/log" (below the user's
// state folder when the program folder is not the user's: writablepaths.h).
// Takes effect for the next line. The file name is the program's name plus ".log".
XLOGR_EXPORT void xlogr_SetLogDir(const char* dir);
// Lines below this level are dropped (default 2; environment XLOGR_LEVEL).
XLOGR_EXPORT void xlogr_SetMinLevel(int level);
// Blocks until every queued line is in the file.
XLOGR_EXPORT void xlogr_Flush(void);
// Waits at most ms for every queued line to be in the file: 1 when they are,
// 0 when the writer has not written them by then (a full or slow disk).
XLOGR_EXPORT int xlogr_FlushFor(int ms);
// Path of the current log file (valid until the next xlogr_SetLogDir).
XLOGR_EXPORT const char* xlogr_CurrentFile(void);

// Writes a harmless stand-in for a secret into out ("<masked:N>", N = its length
// in bytes, or "<empty>"); returns out.
XLOGR_EXPORT const char* xlogr_Mask(const char* secret, char* out, size_t outSize);

#ifdef __cplusplus
}

#include <string>

namespace xlogr {
// "<masked:N>" for a secret.
XLOGR_EXPORT std::string masked(const std::string& secret);
// Copy of a request or reply text with the values of secret-looking fields
// replaced: JSON members ("token":"...") and form or query items (token=...)
// whose key names a token, password, key, secret or verification code.
XLOGR_EXPORT std::string maskSecrets(const std::string& text);
}

#endif

#define XLOG(level, module, ...) xlogr_Print((level), (module), __VA_ARGS__)
