/*
 * Keeps the log word for CC_LOG lines in an atomic pointer, so threads can read it while it is
 * set.
 */
#include "cloudlog.h"

#include <atomic>

#ifndef TAVLO_LOG_MODULE
#define TAVLO_LOG_MODULE "LiveWall"
#endif

namespace {
std::atomic<const char *> g_logWord {TAVLO_LOG_MODULE};
}

void cloudclient_SetLogModule(const char *word)
{
    if (word && *word)
        g_logWord = word;
}

const char *cloudclient_LogModule()
{
    return g_logWord.load();
}
