#pragma once

// Module word of this code's log lines; each deliverable that compiles these
// sources may set its own.
#include "xlogr.h"

#ifndef TAVLO_LOG_MODULE
#define TAVLO_LOG_MODULE "LiveWall"
#endif
