#pragma once

// Log lines of the trees, in the product's form "<line>\t<Class::method>,text".
#include "orgtreelog.h"

#define TREE_LOG(func, fmt, ...) \
    XLOG(3, TAVLO_LOG_MODULE, "<%d>\t<%s>," fmt, __LINE__, func, ##__VA_ARGS__)
