#pragma once

// Log lines of the live play window and its engine, under the live view's
// module word, in the product's form "<line>\t<Class::method>,text".

#include <xlogr.h>

#define PLAYER_LOG(level, func, fmt, ...) \
    xlogr_Print((level), "LiveWall", "<%d>\t<%s>," fmt, __LINE__, func, ##__VA_ARGS__)
