#pragma once

// CWritablePaths: where each file the programs write lives.
//
// The programs were made to write beside themselves: the launcher's
// Config.ini and ProxySetting.xml, the host's KVF/ (settings, covers) and
// login history, the version files, the logs in log/ beside each program, the
// crash dumps. That holds while the program folder is the user's (a build, a
// copy the user owns): owned by the user and writable by nobody else (a
// group write bit only for the user's private group). A program folder that
// is not the user's (another's, a group's, a shared 1777 one), or one that a system package installed (it holds
// dependConfig/SystemPackage), is never written at run time: each file keeps its name and its path below
// the program folder, but below the user's XDG folder of its kind,
//   settings  $XDG_CONFIG_HOME/QvTavlo/   (~/.config/QvTavlo/)
//   data      $XDG_DATA_HOME/QvTavlo/     (~/.local/share/QvTavlo/)
//   state     $XDG_STATE_HOME/QvTavlo/    (~/.local/state/QvTavlo/: logs,
//                                          crash dumps, histories)
// and what the program folder holds is read as the default. The XDG folders
// are taken as the system resolves them (links followed).
//
// The program folder is the folder holding the launcher (QvTavloClient) and
// dependConfig/, found from the running program's folder or up to two
// folders above it (module/<name>/, HandoverSet/); a program found in no such
// folder counts its own folder as the program folder.
//
// Stateless but for the layout of this process, read once; any thread may
// call. Paths are 8-bit texts in the local encoding; the QString overloads
// (for code built with Qt) convert.

#include <string>

#ifdef QT_CORE_LIB
#include <QFile>
#include <QString>
#endif

class CWritablePaths
{
public:
    enum class Kind { Settings, Data, State };

    struct Layout
    {
        std::string programDir;  // without a trailing '/'
        bool userOwned = true;   // the files stay in the program folder
        std::string configHome;  // the XDG base folders, absolute
        std::string dataHome;
        std::string stateHome;
    };

    // The file whose presence in dependConfig/ marks a program folder that
    // the system's package manager owns.
    static const char kPackageMark[];
    // The folder below each XDG base folder.
    static const char kAppFolder[];

    // The layout of this process (from /proc/self/exe and the environment).
    static const Layout &current();
    // The layout of a program file, with the environment as it is now.
    static Layout layoutOf(const std::string &exePath);

    // Where the file or folder at path, a path in the program folder, is
    // written. path itself when the user owns the program folder or the path
    // lies outside it. "." and ".." parts are resolved first.
    static std::string place(Kind kind, const std::string &path);
    static std::string place(const Layout &layout, Kind kind, const std::string &path);

    // A settings file the program reads and writes, installed at
    // installedPath: its place, made from the installed file on first use
    // (its folders are made too). The installed path where the user owns it.
    static std::string settingsFile(const std::string &installedPath);
    static std::string settingsFile(const Layout &layout, const std::string &installedPath);

    // What to read of a file written at place(kind, path): that file once it
    // exists, else the installed one at path.
    static std::string readable(Kind kind, const std::string &path);

    // Whether an update may install into the folder: false when it lies in a
    // program folder the package manager owns or that is not the user's (the
    // program folder, and the folder itself or, while it is still missing, the
    // one it would be made in). A folder of no program folder is left to its own installer: true.
    static bool mayUpdateFolder(const std::string &folder);

    // The user's XDG base folder of a kind as the environment gives it now:
    // absolute, links followed; a relative variable is ignored (its default
    // below the home taken), as the XDG rules say.
    static std::string baseFolder(Kind kind);
    // The product's own settings (QvTavlo/platform.ini in the settings base
    // folder), read and written by every program.
    static std::string platformSettingsFile();

    // path with "." and ".." parts and doubled separators resolved, without
    // a trailing '/' (but "/").
    static std::string normalized(const std::string &path);
    // Makes the folder and the missing folders above it (mode 0700, as the
    // XDG folders want); true when it exists afterwards.
    static bool makeFolders(const std::string &folder);

#ifdef QT_CORE_LIB
    static QString place(Kind kind, const QString &path)
    {
        return QFile::decodeName(place(kind, std::string(QFile::encodeName(path).constData())).c_str());
    }
    static QString settingsFile(const QString &installedPath)
    {
        return QFile::decodeName(settingsFile(std::string(QFile::encodeName(installedPath).constData())).c_str());
    }
    static QString readable(Kind kind, const QString &path)
    {
        return QFile::decodeName(readable(kind, std::string(QFile::encodeName(path).constData())).c_str());
    }
    static bool mayUpdateFolder(const QString &folder)
    {
        return mayUpdateFolder(std::string(QFile::encodeName(folder).constData()));
    }
    // For QSettings(platformSettings(), QSettings::IniFormat).
    static QString platformSettings() { return QFile::decodeName(platformSettingsFile().c_str()); }
#endif
};
