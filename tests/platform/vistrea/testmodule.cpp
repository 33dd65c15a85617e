// A stand-in for a module library (live view, playback, alarms): its own copy
// of the SDK wrapper, initialising and finishing the one SDK of the process.

#include "tavlovistrea.h"

#define TESTMODULE_EXPORT extern "C" __attribute__((visibility("default")))

TESTMODULE_EXPORT int tavloTestModuleInit(const char* appKey)
{
    return TavloVistrea::GetInstance()->Init(appKey);
}

TESTMODULE_EXPORT int tavloTestModuleFini()
{
    return TavloVistrea::GetInstance()->FiniLib();
}

TESTMODULE_EXPORT void* tavloTestModuleWrapper()
{
    return TavloVistrea::GetInstance();
}

// The file's own macro: a unity build compiles the next source in the same unit.
#undef TESTMODULE_EXPORT
