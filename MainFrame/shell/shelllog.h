#pragma once

// Log lines of the launcher: module word "MainFrame", the product's form
// "<line>\t<Class::method>,text". Never pass a secret: mask it first (xlogr.h).

#include <xlogr.h>

#define MF_LOG(level, func, fmt, ...) \
    xlogr_Print((level), "MainFrame", "<%d>\t<%s>," fmt, __LINE__, func, ##__VA_ARGS__)
