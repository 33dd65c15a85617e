#pragma once

// The install area of one application: new files are staged on the install
// folder's file system, then swapped in by renames under a journal, so that an
// install that is interrupted (the process killed, the machine off) can be
// completed or rolled back by whoever comes next: the launcher at start, the
// replace-and-install program, or the next install of that application.
//
// The area is "<base>/dependConfig/UpInstall/<application id>" with:
//   lock          held (flock) by the process that works in the area
//   new/<path>    the staged files, by their path below the base folder
//   old/<path>    what the swap moved aside
//   journal.json  written atomically before the first rename: the files in
//                 swap order (Version.xml last), whether each had an old file,
//                 the folders the swap creates, and the state "swap"; set to
//                 "commit" after the last rename.
// A journal in state "swap" is rolled back file by file (each file's state
// follows from where its new and old copies are); one in state "commit" only
// needs its area cleaned. Used on one thread at a time.

#include <QString>
#include <QStringList>
#include <QVector>

class CInstallJournal
{
public:
    enum SwapResult {
        SwapOk = 0,
        SwapOldNotMoved = 12, // an existing file could not be moved aside
        SwapNewNotMoved = 13, // a staged file could not be moved in
        SwapNoJournal = 10,   // the journal could not be written
    };

    CInstallJournal(const QString &strBaseDir, int nAppId);
    ~CInstallJournal();
    CInstallJournal(const CInstallJournal &) = delete;
    CInstallJournal &operator=(const CInstallJournal &) = delete;

    // Takes the area's lock; false when another process holds it.
    bool lock();
    // Completes or rolls back what an earlier run left and empties the area;
    // false when a journal cannot be read (the area is then left alone).
    bool recover();
    // recover(), then an empty staging folder.
    bool prepare();

    QString baseDir() const { return m_strBase; }
    // Where the file at rel (below the base folder) is staged.
    QString stagedPath(const QString &rel) const;
    // The staged files, sorted, with the version file last.
    QStringList stagedFiles() const;

    // Moves every staged file in (in the order given), under the journal. On
    // failure everything is moved back and *failedRel names the file.
    SwapResult swap(const QStringList &rels, QString *failedRel);
    // Marks the swap done and empties the area.
    bool commit();
    // Drops what was staged (nothing was swapped).
    void discard();

    // Recovers every install area below the base folder that no one holds;
    // the number recovered, or -1 when one could not be.
    static int recoverAll(const QString &strBaseDir);

    static QString versionFileRel();

private:
    struct Entry
    {
        QString rel;
        bool hadOld = false;
    };

    QString areaPath(const char *name) const;
    bool writeJournal(const char *state, const QVector<Entry> &entries, const QStringList &dirs);
    bool readJournal(QString *state, QVector<Entry> *entries, QStringList *dirs) const;
    void rollBack(const QVector<Entry> &entries, const QStringList &dirs);
    void emptyArea();

    QString m_strBase;
    QString m_strArea;
    int m_nLockFd = -1;
};
