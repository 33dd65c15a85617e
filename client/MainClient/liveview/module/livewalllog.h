#pragma once

// Log lines of the live-view module under its module word, in the product's
// form "<line>\t<Class::method>,text". Never a token, key or code.

#include <xlogr.h>

#define LW_LOG(level, func, fmt, ...) \
    xlogr_Print((level), "LiveWall", "<%d>\t<%s>," fmt, __LINE__, func, ##__VA_ARGS__)
