#pragma once

// Crash dumps of the host program.
//
// InstallCrashHandler is called once, first thing in main, on the main thread.
// On the first SIGSEGV, SIGABRT, SIGBUS, SIGFPE or SIGILL of the process the
// handler writes one dump file (mode 0600) into the program's folder, named
// <prefix with "." and "," as "-" and blanks as "_">_<hardware signature>.dmp,
// starts the program "CrashReporter" of that folder with the dump's path when
// it is there, and lets the signal end the process. A crash of a second
// thread meanwhile waits for the first to finish.
//
// The dump holds the signal, the registers, the memory map and up to 64 KiB
// of the crashed thread's stack, stopping short of the argument and
// environment texts; the handler prints only the dump's file name.

#include <string>

// Product version of the running program with every blank and tab removed;
// "0, 0, 0, 0" when the build gave none.
std::string GetProductVersion();

// Sets the dump-name prefix (at most 259 characters count) and installs the
// handler. Everything the handler needs is computed here, since a signal
// handler may only make async-signal-safe calls.
void InstallCrashHandler(const char* prefix);
