#pragma once

// The SDK's own log lines (module word "Vistrea"), from level VISTREA_CFG_LOG_LEVEL up.
// Never pass a token, key or verification code.

namespace vistrea {

void setLogLevel(int level);
void vlog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

} // namespace vistrea
