#pragma once

// Crash dumps of the launcher and the host program.
//
// InstallCrashHandler is called first thing in main, on the main thread.
// On the first SIGSEGV, SIGABRT, SIGBUS, SIGFPE or SIGILL of the process the
// handler writes one dump file (mode 0600) into the program's folder (or its
// place among the user's files, writablepaths.h), named
// <prefix with "." and "," as "-" and blanks as "_">_<hardware signature>.dmp,
// starts the program "CrashReporter" of that folder with the dump's path when
// it is there, and lets the signal end the process. A crash of a second
// thread meanwhile waits for the first to finish.
//
// The dump holds the signal, the registers, the memory map and up to 64 KiB
// of the crashed thread's stack, stopping short of the argument and
// environment texts; the handler prints only the dump's file name.

#include <string>

// A product version text with every blank and tab removed; "0, 0, 0, 0"
// when there is none (null or empty).
std::string ProductVersionText(const char* version);

// Product version of the running program (set by the build), as ProductVersionText gives it.
std::string GetProductVersion();

// Sets the dump-name prefix (at most 259 characters count; a later call
// replaces it) and installs the handler; logModule is the log word of the
// program. Everything the handler needs is computed here, since a signal
// handler may only make async-signal-safe calls.
void InstallCrashHandler(const char* prefix, const char* logModule);
