/*
 * Holds the process-wide limits, handed out and replaced as whole copies.
 */
#include "winmsglimits.h"

namespace {
CWinMsgLimits g_limits;
}

CWinMsgLimits CWinMsgLimits::current()
{
    return g_limits;
}

void CWinMsgLimits::set(const CWinMsgLimits& limits)
{
    g_limits = limits;
}
