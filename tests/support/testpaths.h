#pragma once

// Where a test program finds the build and the source tree: found at run time
// from the program's own place in the build folder, so that no path of one
// clone is compiled into the tests (clones then share the compiler cache).
//   tavloBinDir()    the build's bin/ (programs and libraries)
//   tavloTestDir()   the build's tests/ (test programs and their helpers)
//   tavloSourceDir() the source tree the build was configured from

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cstdio>
#include <cstdlib>

namespace TavloTestPaths {

struct Dirs
{
    QString build;
    QString source;
};

inline Dirs findDirs()
{
    Dirs out;
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    // The build folder is the nearest folder above the program that holds CMakeCache.txt.
    for (QString dir = QFileInfo(exe).absolutePath(); dir.size() > 1; dir = QFileInfo(dir).absolutePath()) {
        QFile cache(dir + QStringLiteral("/CMakeCache.txt"));
        if (!cache.open(QIODevice::ReadOnly))
            continue;
        out.build = dir;
        const QByteArray key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
        while (!cache.atEnd()) {
            const QByteArray line = cache.readLine().trimmed();
            if (line.startsWith(key)) {
                out.source = QFile::decodeName(line.mid(key.size()));
                break;
            }
        }
        break;
    }
    if (out.build.isEmpty() || out.source.isEmpty()) {
        std::fprintf(stderr, "testpaths: %s does not lie in a configured build folder (no CMakeCache.txt above it "
                             "naming the source tree)\n", qPrintable(exe));
        std::abort();
    }
    return out;
}

inline const Dirs &dirs()
{
    static const Dirs d = findDirs();
    return d;
}

} // namespace TavloTestPaths

inline QString tavloBinDir()
{
    return TavloTestPaths::dirs().build + QStringLiteral("/bin");
}

inline QString tavloTestDir()
{
    return TavloTestPaths::dirs().build + QStringLiteral("/tests");
}

inline QString tavloSourceDir()
{
    return TavloTestPaths::dirs().source;
}
