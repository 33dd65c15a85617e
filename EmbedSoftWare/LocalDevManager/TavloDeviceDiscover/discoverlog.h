#pragma once

// The library's text logger: formats into a 5120-byte buffer (a text of 5118
// characters or more is replaced by its bare format), writes it to the log
// with level 3 and the module word "PLUG" and to the debugger output.
void DiscoverLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The debugger output: standard error while a debugger traces the process,
// else nothing.
void DiscoverDebugOutput(const char* text);

// What DiscoverLog would write for an already formatted result (for tests).
int DiscoverFormat(char* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
