#pragma once

#include <string>

// The library's own key: the setting "Ciphrel/DefaultKey" of the product's
// settings file in the user's config folder, or the built-in default. It only
// reads texts that earlier versions wrote; new secrets are encrypted under the
// user's own key (ciphreluserkey.h).
std::string ciphrelDefaultKey();
