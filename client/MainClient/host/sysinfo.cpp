/*
 * Reads the system's major and minor version from uname or, failing that, from os-release, and
 * caches the joined text. The numbers come through an interface, so GetOSVersion works the same
 * with a source handed in.
 */
#include "sysinfo.h"

#include <QFile>

#include <cstdio>
#include <sys/utsname.h>

namespace {

class CSystemOsVersion : public COsVersionSource
{
public:
    bool KernelVersion(int* major, int* minor) override
    {
        struct utsname u;
        if (uname(&u) != 0)
            return false;
        return sscanf(u.release, "%d.%d", major, minor) == 2;
    }

    bool ReleaseVersion(int* major, int* minor) override
    {
        for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
            QFile f(QString::fromLatin1(path));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            while (!f.atEnd()) {
                QByteArray line = f.readLine().trimmed();
                if (!line.startsWith("VERSION_ID="))
                    continue;
                // Skips the 11 characters of VERSION_ID= and then one quote at each end: a quoted
                // 22.04 is read as 22 and 4.
                line = line.mid(11);
                if (line.size() >= 2 && (line.startsWith('"') || line.startsWith('\'')))
                    line = line.mid(1, line.size() - 2);
                *minor = 0;
                // One number is enough here: "12" leaves minor at 0.
                return sscanf(line.constData(), "%d.%d", major, minor) >= 1;
            }
            // The first file that opens decides, even without a VERSION_ID line.
            return false;
        }
        return false;
    }
};

} // namespace

// The Windows build pointed the DLL search path at the program folder here;
// on Linux the programs carry $ORIGIN as their run path instead.
CSysInfo::CSysInfo(std::unique_ptr<COsVersionSource> source)
    : m_pSource(source ? std::move(source) : std::unique_ptr<COsVersionSource>(new CSystemOsVersion))
{
}

CSysInfo::~CSysInfo() = default;

QString CSysInfo::GetOSVersion()
{
    if (!m_strVersion.isEmpty())
        return m_strVersion;
    int major = 0;
    int minor = 0;
    // A failed kernel read may have written major already; a successful release read overwrites
    // both.
    if (m_pSource->KernelVersion(&major, &minor) || m_pSource->ReleaseVersion(&major, &minor))
        m_strVersion = QStringLiteral("%1.%2").arg(major).arg(minor);
    return m_strVersion;
}
