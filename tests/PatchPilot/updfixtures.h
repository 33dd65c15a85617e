#pragma once

// What the update engine's tests share: files and trees, 7z packages made
// with 7z, and a record of a task's reports.

#include "updaterecords.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QVector>

namespace updfixtures {

inline bool writeFile(const QString &path, const QByteArray &data, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
        return false;
    f.close();
    if (executable)
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther);
    return true;
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The size a version record gives for a package of that many bytes.
inline int kiloBytes(qint64 bytes)
{
    return int((bytes + 1023) / 1024);
}

inline QByteArray randomBytes(int n, quint32 seed)
{
    QByteArray b(n, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (int i = 0; i < n; ++i)
        b[i] = char(gen.generate() & 0xff);
    return b;
}

// Relative path -> content hash of every file below root (executable bit marked).
inline QMap<QString, QByteArray> snapshot(const QString &root, const QStringList &skip = {})
{
    QMap<QString, QByteArray> out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = path.mid(root.size() + 1);
        bool skipped = false;
        for (const QString &prefix : skip)
            skipped = skipped || rel.startsWith(prefix);
        if (skipped)
            continue;
        QByteArray value = QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha1).toHex();
        if (QFileInfo(path).isExecutable())
            value += "+x";
        out.insert(rel, value);
    }
    return out;
}

// Packs the items (below srcDir) with 7z, LZMA2 and BCJ as the service does.
inline bool make7z(const QString &archive, const QString &srcDir, const QStringList &items)
{
    QProcess p;
    p.setWorkingDirectory(srcDir);
    p.start(QStringLiteral("7z"), QStringList {"a", "-bd", "-m0=LZMA2", "-mf=BCJ", archive} + items);
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Every report of the engine's sigTskStt, in order.
class ReportLog : public QObject
{
    Q_OBJECT
public:
    struct Report
    {
        int id;
        taskState state;
    };
    QVector<Report> reports;

    QVector<taskState> of(int id) const
    {
        QVector<taskState> out;
        for (const Report &r : reports)
            if (r.id == id)
                out.append(r.state);
        return out;
    }
    // The first report of the task with an end code, or -1.
    int endCode(int id) const
    {
        for (const Report &r : reports)
            if (r.id == id && r.state.nProcState != 0)
                return r.state.nProcState;
        return -1;
    }
    bool ready(int id) const
    {
        for (const Report &r : reports)
            if (r.id == id && r.state.nProcState == 0 && r.state.nDownProg == 100)
                return true;
        return false;
    }

public slots:
    void onTskStt(int nTaskId, taskState tTskStat) { reports.append({nTaskId, tTskStat}); }
};

} // namespace updfixtures
