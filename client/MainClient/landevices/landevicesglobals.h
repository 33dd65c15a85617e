#pragma once

#include "sessiontext.h"

// The key of the modules' text decryption (construction-string item "AesKey"),
// read by the device cards to decrypt verification codes.
extern CSessionText g_pLanAesKey;

// The module word of the library's log lines.
constexpr char kLanLogModule[] = "LocalDevManager";
