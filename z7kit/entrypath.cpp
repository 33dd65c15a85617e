/*
 * Turns an entry name into a relative path joined by '/', refusing absolute names, drive letters,
 * embedded zero bytes and any ".." part. Both slashes separate parts, so "a\\.//b" becomes "a/b".
 */
#include "entrypath.h"

#include <vector>

namespace {

bool isDriveLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

bool EntryPath::toRelative(const std::string &name, std::string *relative)
{
    if (name.empty() || name.find('\0') != std::string::npos)
        return false;
    if (name[0] == '/' || name[0] == '\\')
        return false;
    if (name.size() >= 2 && isDriveLetter(name[0]) && name[1] == ':')
        return false;

    std::vector<std::string> parts;
    std::string part;
    // Ends the current part. Empty and "." parts vanish, while ".." fails even where it would stay
    // inside, as in "a/../b".
    const auto flush = [&]() -> bool {
        if (part == "..")
            return false;
        if (!part.empty() && part != ".")
            parts.push_back(part);
        part.clear();
        return true;
    };
    for (const char c : name) {
        if (c == '/' || c == '\\') {
            if (!flush())
                return false;
        } else {
            part += c;
        }
    }
    // The last part has no separator after it. A name such as "./" leaves no parts and fails, with
    // *relative untouched.
    if (!flush() || parts.empty())
        return false;

    std::string out;
    for (const std::string &p : parts) {
        if (!out.empty())
            out += '/';
        out += p;
    }
    *relative = out;
    return true;
}
