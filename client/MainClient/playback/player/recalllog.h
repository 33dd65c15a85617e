#pragma once

// Log lines of the playback library, under its module word, in the product's
// form "<line>\t<Class::method>,text". Never pass a token or a verification code.

#include <xlogr.h>

#define RECALL_LOG(level, func, fmt, ...) \
    xlogr_Print((level), "RecallView", "<%d>\t<%s>," fmt, __LINE__, func, ##__VA_ARGS__)
