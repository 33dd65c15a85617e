#pragma once

// The process list and forced end that Windows does with "tasklist" and
// "taskkill": here only this user's processes whose program file
// (/proc/<pid>/exe) is one given file, ended by pid. Any thread may call.

#include <QList>
#include <QString>
#include <QStringList>

namespace proclist {

// Pids of this user's processes running the file at path (the same file, not
// the same name); this process is never listed. Empty when the file is missing.
QList<qint64> findByExe(const QString &path);

// Asks the process to end (SIGTERM) and, when it is still there after graceMs,
// ends it (SIGKILL). True once it is gone. Signals go through a pidfd where the
// kernel has them, so a recycled pid is never hit.
bool endProcess(qint64 pid, int graceMs = 5000);

// Whether the process still runs (a zombie counts as ended).
bool isRunning(qint64 pid);

// Starts the program detached (in a session of its own, not a child of this
// process) holding none of this process's open files but standard input,
// output and error: a process that outlives this one must not keep the
// sockets and pipes of this one's helpers open (a browser's renderers end
// only when the last end of their channel closes). True once the program
// runs (in workingDir when given); false when it cannot be started.
bool startDetachedAlone(const QString &program, const QStringList &arguments,
                        const QString &workingDir = QString());

} // namespace proclist
