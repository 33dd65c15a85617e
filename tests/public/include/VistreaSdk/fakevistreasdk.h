#pragma once

// A stand-in for the SDK library that records each call, for tests of code
// that calls the SDK. Single-threaded use.

#include <string>
#include <vector>

namespace fakevistrea {

// "Name(arg, arg, ...)" per call, in order; texts quoted, null pointers as "null".
extern std::vector<std::string> calls;
// What every function returns.
extern int result;
// What AllocSessionEx hands out (null: none); the pointer Data_Free saw last.
extern const char* sessionIdToGive;
extern void* lastFreed;
extern int lastErrorCode;
extern const char* lastErrorDesc;

void reset();

} // namespace fakevistrea
