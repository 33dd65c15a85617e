#pragma once

#include <string>
#include <vector>

// The construction string's splitters. SplitString keeps every piece between
// two separators, empty ones included: the result has one piece more than the
// text has separators.
std::vector<std::string> SplitString(const std::string& text, const std::string& separator);
// "key:value" at the first colon (later colons stay in the value). Without a
// colon: false, and key and value keep what they held.
bool SplitKeyValue(const std::string& item, std::string& key, std::string& value);
