#pragma once

// Log lines of the update engine: module word "PatchPilot", the product's form
// "<line>\t<Class::method>,text".

#include <xlogr.h>

#define PP_LOG(level, func, fmt, ...) \
    xlogr_Print((level), "PatchPilot", "<%d>\t<%s>," fmt, __LINE__, func, ##__VA_ARGS__)
