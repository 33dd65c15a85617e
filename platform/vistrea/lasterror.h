#pragma once

// The calling thread's last error of the SDK (VistreaSDK_GetLastErrorCode/Desc).

#include <string>

namespace vistrea {

// Records code (with its usual text, or desc when given) as this thread's
// last error and returns -1, the failure result of the C functions.
int fail(int code, const std::string& desc = std::string());
int lastErrorCode();
const char* lastErrorDesc();
// The usual text of a code ("" for codes the SDK does not know).
const char* describe(int code);

} // namespace vistrea
