#include "writablepaths.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <vector>

const char CWritablePaths::kPackageMark[] = "dependConfig/SystemPackage";
const char CWritablePaths::kAppFolder[] = "QvTavlo";

namespace {

const char kLauncherFile[] = "QvTavloClient";
const char kVersionFolder[] = "dependConfig";
// module/<name>/ and HandoverSet/ lie one and two folders below the program folder.
const int kFoldersUp = 2;

bool isFile(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isFolder(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string parentOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string exePath()
{
    std::vector<char> buf(4096);
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0)
        return std::string();
    return std::string(buf.data(), size_t(n));
}

std::string homeDir()
{
    const char *home = getenv("HOME");
    if (home && home[0] == '/')
        return home;
    // No HOME (a service, a stripped environment): the account's own.
    if (const passwd *pw = getpwuid(getuid()))
        if (pw->pw_dir && pw->pw_dir[0] == '/')
            return pw->pw_dir;
    return "/tmp";
}

// path as the system resolves it: its longest leading part that exists
// with its links followed (a ".." after a link goes up from the link's
// target), the parts that do not exist yet added as written.
std::string canonical(const std::string &path)
{
    std::string head = path;
    std::string tail;
    while (!head.empty() && head != "/") {
        if (char *real = realpath(head.c_str(), nullptr)) {
            std::string out(real);
            free(real);
            return CWritablePaths::normalized(tail.empty() ? out : out + "/" + tail);
        }
        const size_t slash = head.rfind('/');
        const std::string last = slash == std::string::npos ? head : head.substr(slash + 1);
        tail = tail.empty() ? last : last + "/" + tail;
        head = slash == std::string::npos ? std::string() : slash == 0 ? std::string("/") : head.substr(0, slash);
    }
    return CWritablePaths::normalized("/" + tail);
}

// An XDG base folder: the variable when it names an absolute path (relative
// ones are to be ignored), else its default below the home.
std::string xdgHome(const char *variable, const char *belowHome)
{
    const char *value = getenv(variable);
    if (value && value[0] == '/')
        return canonical(value);
    return canonical(homeDir() + "/" + belowHome);
}

// Whether the user is the group's one member: a private group, as Debian
// gives each user (with umask 002 its folders are group-writable).
bool usersAloneGroup(gid_t gid)
{
    const uid_t uid = geteuid();
    std::vector<char> buf(16384);
    passwd me;
    passwd *found = nullptr;
    if (getpwuid_r(uid, &me, buf.data(), buf.size(), &found) != 0 || !found)
        return false;
    const std::string name = me.pw_name;
    bool member = me.pw_gid == gid;
    std::vector<char> gbuf(65536);
    group g;
    group *gfound = nullptr;
    if (getgrgid_r(gid, &g, gbuf.data(), gbuf.size(), &gfound) != 0 || !gfound)
        return false;
    for (char **m = g.gr_mem; m && *m; ++m) {
        if (name != *m)
            return false;
        member = true;
    }
    if (!member)
        return false;
    // Nobody else has it as their own group either (getpwent walks one list
    // a process).
    static std::mutex walk;
    std::lock_guard<std::mutex> lock(walk);
    bool alone = true;
    setpwent();
    while (const passwd *p = getpwent())
        if (p->pw_gid == gid && p->pw_uid != uid) {
            alone = false;
            break;
        }
    endpwent();
    return alone;
}

// The user's folder: owned by the user, writable by nobody else (no other
// write bit: a shared folder, 1777 included, is not the user's; a group
// write bit only for a group of the user alone), and writable by the user.
bool usersFolder(const std::string &dir)
{
    struct stat st;
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid()
        && (st.st_mode & S_IWOTH) == 0 && ((st.st_mode & S_IWGRP) == 0 || usersAloneGroup(st.st_gid))
        && access(dir.c_str(), W_OK) == 0;
}

bool isProgramDir(const std::string &dir)
{
    return isFile(dir + "/" + kLauncherFile) && isFolder(dir + "/" + kVersionFolder);
}

// The program folder that holds folder (or folder itself), or empty.
std::string programDirAbove(const std::string &folder)
{
    std::string dir = folder;
    for (int up = 0; up <= kFoldersUp && !dir.empty(); ++up) {
        if (isProgramDir(dir))
            return dir;
        if (dir == "/")
            break;
        dir = parentOf(dir);
    }
    return std::string();
}

bool packageOwned(const std::string &programDir)
{
    return exists(programDir + "/" + CWritablePaths::kPackageMark);
}

// The nearest folder of path that exists (path itself when it does).
std::string nearestExisting(std::string path)
{
    while (!path.empty() && !exists(path) && path != "/")
        path = parentOf(path);
    return path;
}

// Copies from to a new file to, whole or not at all.
bool copyWhole(const std::string &from, const std::string &to)
{
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    const std::string part = to + ".part";
    const int out = open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = out >= 0;
    char buf[16384];
    while (ok) {
        const ssize_t n = read(in, buf, sizeof buf);
        if (n == 0)
            break;
        if (n < 0) {
            ok = errno == EINTR;
            continue;
        }
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = write(out, buf + done, size_t(n - done));
            if (w < 0)
                ok = errno == EINTR;
            else
                done += w;
        }
    }
    close(in);
    if (out >= 0 && close(out) != 0)
        ok = false;
    // Another process may have made the file meanwhile: the first one stays.
    if (ok && exists(to)) {
        unlink(part.c_str());
        return true;
    }
    if (!ok || rename(part.c_str(), to.c_str()) != 0) {
        unlink(part.c_str());
        return false;
    }
    return true;
}

} // namespace

std::string CWritablePaths::normalized(const std::string &path)
{
    const bool absolute = !path.empty() && path[0] == '/';
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(at, end - at);
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(part);
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += '/';
        out += parts[i];
    }
    return out.empty() ? std::string(".") : out;
}

bool CWritablePaths::makeFolders(const std::string &folder)
{
    const std::string dir = normalized(folder);
    std::string built;
    size_t at = 0;
    while (at < dir.size()) {
        size_t end = dir.find('/', at + 1);
        if (end == std::string::npos)
            end = dir.size();
        built = dir.substr(0, end);
        if (!built.empty() && built != "/")
            mkdir(built.c_str(), 0700);
        at = end;
    }
    return isFolder(dir);
}

CWritablePaths::Layout CWritablePaths::layoutOf(const std::string &exe)
{
    Layout layout;
    const std::string exeDir = parentOf(normalized(exe));
    layout.programDir = programDirAbove(exeDir);
    if (layout.programDir.empty())
        layout.programDir = exeDir;
    layout.userOwned = !layout.programDir.empty() && !packageOwned(layout.programDir)
        && usersFolder(layout.programDir);
    layout.configHome = baseFolder(Kind::Settings);
    layout.dataHome = baseFolder(Kind::Data);
    layout.stateHome = baseFolder(Kind::State);
    return layout;
}

std::string CWritablePaths::baseFolder(Kind kind)
{
    switch (kind) {
    case Kind::Settings:
        return xdgHome("XDG_CONFIG_HOME", ".config");
    case Kind::Data:
        return xdgHome("XDG_DATA_HOME", ".local/share");
    case Kind::State:
        break;
    }
    return xdgHome("XDG_STATE_HOME", ".local/state");
}

std::string CWritablePaths::platformSettingsFile()
{
    return baseFolder(Kind::Settings) + "/" + kAppFolder + "/platform.ini";
}

const CWritablePaths::Layout &CWritablePaths::current()
{
    static const Layout layout = layoutOf(exePath());
    return layout;
}

std::string CWritablePaths::place(Kind kind, const std::string &path)
{
    return place(current(), kind, path);
}

std::string CWritablePaths::place(const Layout &layout, Kind kind, const std::string &path)
{
    if (layout.userOwned || layout.programDir.empty())
        return path;
    const std::string full = normalized(path);
    const std::string &root = layout.programDir;
    std::string below;
    if (full == root)
        below = std::string();
    else if (full.size() > root.size() && full.compare(0, root.size(), root) == 0 && full[root.size()] == '/')
        below = full.substr(root.size());
    else
        return path;
    const std::string &base =
        kind == Kind::Settings ? layout.configHome : kind == Kind::Data ? layout.dataHome : layout.stateHome;
    return base + "/" + kAppFolder + below;
}

std::string CWritablePaths::settingsFile(const std::string &installedPath)
{
    return settingsFile(current(), installedPath);
}

std::string CWritablePaths::settingsFile(const Layout &layout, const std::string &installedPath)
{
    const std::string own = place(layout, Kind::Settings, installedPath);
    if (own == installedPath || exists(own))
        return own;
    makeFolders(parentOf(own));
    if (isFile(installedPath))
        copyWhole(installedPath, own);
    return own;
}

std::string CWritablePaths::readable(Kind kind, const std::string &path)
{
    const std::string own = place(kind, path);
    return own == path || exists(own) ? own : path;
}

bool CWritablePaths::mayUpdateFolder(const std::string &folder)
{
    const std::string existing = nearestExisting(normalized(folder));
    const std::string programDir = existing.empty() ? std::string() : programDirAbove(existing);
    if (programDir.empty())
        return true;
    return !packageOwned(programDir) && usersFolder(programDir) && usersFolder(existing);
}
