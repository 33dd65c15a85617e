#pragma once

// Log word of the module library that compiled the cloud client in ("LiveWall"
// unless the library sets its own at start). Lines follow the product's form
// "<line>\t<Class::method>,text".

#include <xlogr.h>

// Call once at start with a literal (the pointer is kept).
void cloudclient_SetLogModule(const char *word);
const char *cloudclient_LogModule();

#define CC_LOG(level, func, fmt, ...) \
    xlogr_Print((level), cloudclient_LogModule(), "<%d>\t<%s>," fmt, __LINE__, func, ##__VA_ARGS__)
