#pragma once

// Log lines of the replace-and-install program: module word "Handover".

#include <xlogr.h>

#define HO_LOG(level, func, fmt, ...) \
    xlogr_Print((level), "Handover", "<%d>\t<%s>," fmt, __LINE__, func, ##__VA_ARGS__)
