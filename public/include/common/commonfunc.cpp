/*
 * Path, INI-file and network-address helpers that keep nothing between calls. The path functions
 * report failure by an empty string or false, while WriteIniValue() returns silently.
 * WriteIniValue() finds its file through GetModulePath(), reads it whole, changes or adds one line
 * in memory and writes everything back. GetLocalIpAndMac() takes the hardware address from the
 * adapters itself and leaves the IPv4 search to GetParityInform_IP().
 */
#include "commonfunc.h"

#include "usersettings.h"

#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QSaveFile>

#include <dlfcn.h>
#include <link.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

bool PathExists(const std::string& path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

std::string Trim(const std::string& s)
{
    const char* ws = " \t\r\n";
    const size_t b = s.find_first_not_of(ws);
    if (b == std::string::npos)
        return std::string();
    // Both searches succeed here, since a text of nothing but blanks has returned above: " a b "
    // gives b = 1, a last index of 3 and so the three characters "a b".
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

bool SameNoCase(const std::string& a, const std::string& b)
{
    // The sizes are compared first, or "Key" would match the start of "KeyName".
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace

std::string GetModulePath()
{
    // dladdr on a function of this file finds the program or library that
    // this copy of the code was linked into.
    Dl_info info;
    struct link_map* map = nullptr;
    if (!dladdr1(reinterpret_cast<void*>(&GetModulePath), &info, reinterpret_cast<void**>(&map),
                 RTLD_DL_LINKMAP))
        return std::string();
    char buf[1024] = {0};
    if (!map || !map->l_name || !map->l_name[0]) {
        // The main program has no name in its link map.
        const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
        if (n <= 0)
            return std::string();
        buf[n] = '\0';
    } else {
        // realpath() allocates its result, which is freed below; when it fails, the name in the
        // link map is used as it stands. The buffer starts zeroed and at most 1023 characters are
        // copied, so the text stays terminated.
        char* full = realpath(map->l_name, nullptr);
        strncpy(buf, full ? full : map->l_name, sizeof buf - 1);
        free(full);
    }
    std::string path(buf);
    // Keeps the slash, so that callers can append a file name directly: "/opt/app/lib/libx.so"
    // becomes "/opt/app/lib/".
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos)
        path.erase(slash + 1);
    return path;
}

bool IsPathExist(const char* path, bool fileOnly)
{
    struct stat st;
    if (!path || stat(path, &st) != 0)
        return false;
    // stat() follows symbolic links, so a link to a folder counts as a folder here.
    return !(fileOnly && S_ISDIR(st.st_mode));
}

bool CreateMultiDir(const char* path)
{
    if (!path)
        return false;
    std::string copy(path);
    const size_t dot = copy.rfind('.');
    size_t sep = copy.rfind('/');
    if (sep == std::string::npos)
        sep = copy.rfind('\\');
    if (sep == std::string::npos) {
        copy += '/';
        sep = copy.size() - 1;
    }
    // A dot in the last component marks a file name: only its folders are made.
    if (dot != std::string::npos && sep < dot)
        copy.erase(sep);

    // Makes the folders from the top down, since mkdir() creates one level only. For "/a/b/c" the
    // prefixes are "", which is skipped, then "/a" and "/a/b"; "/a/b/c" has no separator after it
    // and is left to the step after the loop.
    for (size_t i = 0; i < copy.size(); ++i) {
        if (copy[i] != '/' && copy[i] != '\\')
            continue;
        const std::string prefix = copy.substr(0, i);
        if (!prefix.empty() && !PathExists(prefix) && mkdir(prefix.c_str(), 0777) != 0) {
            // Cut back to the folder that failed: the last step tries that one once more, and
            // nothing deeper is attempted.
            copy.erase(i);
            break;
        }
        copy[i] = '/';
    }
    if (!PathExists(copy))
        mkdir(copy.c_str(), 0777);
    return PathExists(path);
}

void WriteIniValue(const char* section, const char* key, const char* value, const char* fileName)
{
    if (!section || !key || !fileName)
        return;
    // The user's copy where the program folder is not the user's to write.
    const QString path = CUserSettings::file(QString::fromLocal8Bit((GetModulePath() + fileName).c_str()));

    // Lines of the file, without their line ends; CR LF is written back, as
    // the private-profile functions do.
    std::vector<std::string> lines;
    QFile in(path);
    if (in.open(QIODevice::ReadOnly)) {
        const QByteArray all = in.readAll();
        in.close();
        const QList<QByteArray> parts = all.split('\n');
        for (int i = 0; i < parts.size(); ++i) {
            // A file that ends in a line break splits into one empty part too many: "a=1\r\n"
            // gives "a=1\r" and "". Keeping it would add a blank line on every write.
            if (i == parts.size() - 1 && parts[i].isEmpty())
                break;
            QByteArray l = parts[i];
            if (l.endsWith('\r'))
                l.chop(1);
            lines.push_back(l.toStdString());
        }
    }

    const std::string wantedSection(section);
    const std::string wantedKey(key);
    const std::string entry = wantedKey + "=" + (value ? value : "");
    bool inSection = false;
    size_t sectionEnd = std::string::npos; // index after the section's last non-empty line
    bool done = false;
    for (size_t i = 0; i < lines.size() && !done; ++i) {
        const std::string t = Trim(lines[i]);
        // The next header after the wanted section ends the search, so only the first section of
        // that name is looked at. A header without "]" matches no section, and the check for it
        // comes before the substr() that needs its position.
        if (!t.empty() && t.front() == '[') {
            if (inSection)
                break;
            const size_t close = t.find(']');
            inSection = close != std::string::npos && SameNoCase(Trim(t.substr(1, close - 1)), wantedSection);
            if (inSection)
                sectionEnd = i + 1;
            continue;
        }
        if (!inSection)
            continue;
        // Blank lines do not move the insertion point, so a new key joins the section's entries.
        // With "[A]", "x=1", "", "[B]" it ends at 2, and the entry goes between "x=1" and the
        // blank line.
        if (!t.empty())
            sectionEnd = i + 1;
        const size_t eq = t.find('=');
        if (eq != std::string::npos && SameNoCase(Trim(t.substr(0, eq)), wantedKey)) {
            // The whole line is replaced, with the key spelled as the caller gave it; a later
            // duplicate of the key stays as it is.
            lines[i] = entry;
            done = true;
        }
    }
    if (!done) {
        if (sectionEnd != std::string::npos) {
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(sectionEnd), entry);
        } else {
            lines.push_back("[" + wantedSection + "]");
            lines.push_back(entry);
        }
    }

    // QSaveFile writes to a temporary file and replaces the real one only in commit(), so a write
    // that fails midway leaves the old settings in place.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return;
    for (const std::string& l : lines) {
        out.write(l.data(), static_cast<qint64>(l.size()));
        out.write("\r\n", 2);
    }
    out.commit();
}

std::string GetParityInform_IP(const std::string& hint)
{
    const std::string first = hint.substr(0, hint.find('.'));
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        const std::string text = address.toString().toStdString();
        if (text.substr(0, text.find('.')) == first)
            return text.substr(0, 20);
    }
    return std::string();
}

void GetLocalIpAndMac(std::string& ip, std::string& mac)
{
    mac.clear();
    for (const QNetworkInterface& nic : QNetworkInterface::allInterfaces()) {
        if (nic.flags() & QNetworkInterface::IsLoopBack)
            continue;
        const QString address = nic.hardwareAddress();
        if (!address.isEmpty() && address != QLatin1String("00:00:00:00:00:00")) {
            mac = address.toLower().toStdString();
            break;
        }
    }
    // Appended, not assigned: "192" on entry becomes "192192.168.1.7" when that is the matching
    // address, and stays "192" when there is none.
    ip += GetParityInform_IP(ip);
}
