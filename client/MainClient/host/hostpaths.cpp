/*
 * Finds the running program through Linux's /proc and brings paths to one spelling. The two
 * getters pass through NormalizePath, which works on the text alone and never looks at the disk.
 */
#include "hostpaths.h"

#include "qrt.h"

#include <cctype>
#include <climits>
#include <unistd.h>

namespace {

bool IsDriveRoot(const std::string& s)
{
    return s.size() == 3 && isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':' && s[2] == '/';
}

void ReduceAll(std::string& s, const char* from, const char* to)
{
    const std::string f(from);
    size_t p;
    // Searching from the start again makes "///" shrink to "//" and then "/"; it ends because each
    // replacement is shorter than what it replaces.
    while ((p = s.find(f)) != std::string::npos)
        s.replace(p, f.size(), to);
}

} // namespace

std::string GetExeFilePath()
{
    char buf[PATH_MAX + 1];
    const ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
    if (n <= 0)
        return std::string();
    // readlink adds no terminator; the buffer has one spare byte for it.
    buf[n] = '\0';
    return NormalizePath(buf);
}

std::string GetExeDir()
{
    const std::string exe = GetExeFilePath();
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

std::string NormalizePath(const char* path)
{
    if (!path)
        return std::string();
    std::string s(path);
    size_t keep = 0;
    // For "\\srv\a\b" the search finds the backslash at index 5, so keep is 6 and the result is
    // "\\srv\a/b".
    if (s.compare(0, 2, "\\\\") == 0) {
        const size_t n = s.find('\\', 2);
        keep = n == std::string::npos ? s.size() : n + 1;
    }
    for (size_t i = keep; i < s.size(); ++i) {
        if (s[i] == '\\')
            s[i] = '/';
    }
    ReduceAll(s, "//", "/");
    ReduceAll(s, "/./", "/");
    if (s.compare(0, 2, "./") == 0)
        s.erase(0, 2);
    if (s == "/.")
        return "/";
    // Must precede the general "/." cut, which would turn "C:/." into "C:".
    if (s.size() == 4 && s.compare(1, 3, ":/.") == 0 && isalpha(static_cast<unsigned char>(s[0])))
        return s.substr(0, 3);
    if (s.size() >= 2 && s.compare(s.size() - 2, 2, "/.") == 0)
        s.erase(s.size() - 2);
    if (s == "/" || IsDriveRoot(s))
        return s;
    if (!s.empty() && s.back() == '/')
        s.pop_back();
    return s;
}

bool IsFileExist(const char* path)
{
    return QRT_AccessFile(path, 0) == 0;
}
