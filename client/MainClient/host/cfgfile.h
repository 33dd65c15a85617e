#pragma once

// The host's operations on one key of the settings file (global_cfg.cfg: root
// element "Configure", one child element per key). Nothing is cached: every
// call loads and parses the file anew. The setters append a missing key
// before the end tag of "Configure"; they never create the file, and replace
// it whole (a failed write leaves the old file and returns false). Texts are
// 8-bit strings; any thread may call (each call has its own document).

#include <string>

// The key's text, or def when the file, "Configure" or the key is missing.
std::string GetCfgValue(const std::string& path, const std::string& key, const std::string& def);
// The key's text as a decimal number (0 when it holds no digits), or def
// when the key is missing.
int GetCfgIntValue(const std::string& path, const std::string& key, int def);
// True when "Configure" was found and the file saved.
bool SetCfgValue(const std::string& path, const std::string& key, const std::string& value);
// As SetCfgValue, but only for a readable, well-formed file.
bool SetCfgIntValue(const std::string& path, const std::string& key, int value);
