#pragma once

#include <string>

// The library's own key: the setting "Ciphrel/DefaultKey" of the product's
// settings file in the user's config folder, or the built-in default.
std::string ciphrelDefaultKey();
