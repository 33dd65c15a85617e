#pragma once

// Log word of the resource panel: the playback library builds the same
// sources with TAVLO_RECALLVIEW_BUILD and logs under its own word. Lines
// follow the product's form "<line>\t<Class::method>,text".

#include <xlogr.h>

#if defined(TAVLO_RECALLVIEW_BUILD)
#define RESPANEL_LOG_MODULE "RecallView"
#else
#define RESPANEL_LOG_MODULE "LiveWall"
#endif

#define RP_LOG(level, func, fmt, ...) \
    xlogr_Print((level), RESPANEL_LOG_MODULE, "<%d>\t<%s>," fmt, __LINE__, func, ##__VA_ARGS__)
