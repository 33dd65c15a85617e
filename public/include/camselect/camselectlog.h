#pragma once

// Module word of the camera selection's log lines; each deliverable that
// compiles these sources may set its own ("LiveWall", "AlertDesk").
#include "xlogr.h"

#ifndef CAMSELECT_LOG_MODULE
#define CAMSELECT_LOG_MODULE "LiveWall"
#endif

// "<line>\t<Class::method>,text"; never a token, key or verification code.
#define CS_LOG(level, func, fmt, ...) \
    xlogr_Print((level), CAMSELECT_LOG_MODULE, "<%d>\t<%s>," fmt, __LINE__, func, ##__VA_ARGS__)
