#pragma once

// Turns an archive entry's name into a path below the destination, or refuses
// it. Archives written on Windows use "\" as well as "/", so both separate.

#include <string>

class EntryPath
{
public:
    // The name as relative components joined by "/", with "." and empty
    // components dropped. False for an empty result, an absolute name, a drive
    // ("C:..."), a ".." component or a NUL byte.
    static bool toRelative(const std::string &name, std::string *relative);
};
