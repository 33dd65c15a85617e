// z7bench: z7kit's extraction against 7z's own and bsdtar's on one archive.
//
//   z7bench [--runs N] [--mb N] [--work DIR | --keep DIR]
//
// --keep DIR builds the sources and the archive in DIR once and reuses them on
// later runs (the packing takes minutes on a busy machine).
// Builds ~250 MB of sources in a work folder (copies of the system's shared
// libraries, generated text and random data), packs them with "7z a" (LZMA2
// with the BCJ filter, as update packages are made) into an archive of about
// 100 MB, then extracts it N times (default 5) with each of: z7kit (this
// program in a child process), "7z x" and "bsdtar -xf", taking turns. Each
// extraction is timed by the wall clock around the child process; its peak
// resident memory comes from wait4(). Prints the median and fastest times,
// peak memory, the ratio to 7z's median, and the verdict: z7kit's median at
// most 7z's, and its peak memory at most 64 MB and below half of 7z's.
// z7kit's result is compared with the sources once. --mb N builds N MB of
// sources instead of 250 (a brief run): the figures are printed, the verdict,
// which holds for the full archive only, is not given.

#include "iz7kitextract.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char **environ;

namespace {

const qint64 kMiB = 1024 * 1024;
const qint64 kFullSourceMiB = 250; // packed into about 100 MB

struct Sample
{
    double seconds = 0;
    long maxRssKb = 0;
    bool ok = false;
};

Sample runChild(const QStringList &command)
{
    std::vector<QByteArray> storage;
    for (const QString &arg : command)
        storage.push_back(QFile::encodeName(arg));
    std::vector<char *> argv;
    for (QByteArray &arg : storage)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    Sample s;
    QElapsedTimer clock;
    clock.start();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return s;
    }
    int status = 0;
    rusage usage {};
    wait4(pid, &status, 0, &usage);
    s.seconds = clock.nsecsElapsed() / 1e9;
    s.maxRssKb = usage.ru_maxrss;
    s.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return s;
}

qint64 copyLibraries(const QString &to, qint64 budget)
{
    QDir().mkpath(to);
    qint64 total = 0;
    QStringList names = QDir(QStringLiteral("/usr/lib/x86_64-linux-gnu")).entryList({"*.so*"}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        const QFileInfo info(QStringLiteral("/usr/lib/x86_64-linux-gnu/") + name);
        if (info.isSymLink() || info.size() < 64 * 1024 || total + info.size() > budget)
            continue;
        if (QFile::copy(info.filePath(), to + "/" + name))
            total += info.size();
    }
    return total;
}

qint64 writeText(const QString &to, qint64 budget)
{
    static const char *words[] = {"update", "engine", "package", "version", "camera", "stream", "device",
                                  "record", "install", "folder", "launcher", "service", "alarm", "channel"};
    QDir().mkpath(to);
    QRandomGenerator gen(7);
    qint64 total = 0;
    for (int file = 0; total < budget; ++file) {
        QByteArray text;
        while (text.size() < 512 * 1024) {
            text += QByteArray::number(quint64(gen.generate()), 16) + ' ';
            for (int w = 0; w < 8; ++w)
                text += words[gen.bounded(14)] + QByteArray(" ");
            text += '\n';
        }
        QFile f(to + QStringLiteral("/text%1.txt").arg(file));
        if (!f.open(QIODevice::WriteOnly))
            return total;
        f.write(text);
        total += text.size();
    }
    return total;
}

qint64 writeRandom(const QString &to, qint64 budget)
{
    QDir().mkpath(to);
    QRandomGenerator gen(11);
    qint64 total = 0;
    for (int file = 0; total < budget; ++file) {
        QByteArray data(int(2.5 * kMiB), Qt::Uninitialized);
        gen.fillRange(reinterpret_cast<quint32 *>(data.data()), data.size() / 4);
        QFile f(to + QStringLiteral("/blob%1.bin").arg(file));
        if (!f.open(QIODevice::WriteOnly))
            return total;
        f.write(data);
        total += data.size();
    }
    return total;
}

QByteArray treeDigest(const QString &root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next().mid(root.size()));
    std::sort(files.begin(), files.end());
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (const QString &rel : files) {
        hash.addData(rel.toUtf8());
        QFile f(root + rel);
        if (f.open(QIODevice::ReadOnly))
            hash.addData(&f);
    }
    return hash.result().toHex();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The sources and the archive packed from them, as update packages are made.
bool buildArchive(const QString &src, const QString &archive, qint64 sourceMiB)
{
    QDir(src).removeRecursively();
    QFile::remove(archive);
    // Two fifths libraries, three tenths text, three tenths random data.
    const qint64 libs = copyLibraries(src + "/lib", sourceMiB * 2 / 5 * kMiB);
    const qint64 text = writeText(src + "/text", sourceMiB * 3 / 10 * kMiB);
    const qint64 random = writeRandom(src + "/random", sourceMiB * 3 / 10 * kMiB);
    std::printf("sources: %.0f MB libraries, %.0f MB text, %.0f MB random\n", double(libs) / kMiB,
                double(text) / kMiB, double(random) / kMiB);
    QDir::setCurrent(src);
    const Sample pack = runChild({"7z", "a", "-bd", "-m0=LZMA2", "-mf=BCJ", "-mmt=2", archive, "lib", "text", "random"});
    if (!pack.ok) {
        QFile::remove(archive);
        std::fprintf(stderr, "z7bench: 7z a failed\n");
        return false;
    }
    std::printf("archive: %.1f MB (7z a: %.1f s)\n", double(QFileInfo(archive).size()) / kMiB, pack.seconds);
    return true;
}

int extractWithZ7kit(const QString &archive, const QString &dest)
{
    Iz7kitExtract *x = nullptr;
    CreateIz7kitExtract(&x);
    if (!x)
        return 2;
    const int r = x->ExtractFiles(QFile::encodeName(archive).constData(), QFile::encodeName(dest).constData());
    x->Release();
    return r;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    if (args.size() == 4 && args.at(1) == "--extract")
        return extractWithZ7kit(args.at(2), args.at(3));

    int runs = 5;
    qint64 sourceMiB = kFullSourceMiB;
    QString work;
    QString keep;
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == "--runs")
            runs = qMax(1, args.at(i + 1).toInt());
        else if (args.at(i) == "--work")
            work = args.at(i + 1);
        else if (args.at(i) == "--keep")
            keep = args.at(i + 1);
        else if (args.at(i) == "--mb")
            sourceMiB = qBound(qint64(4), args.at(i + 1).toLongLong(), kFullSourceMiB);
    }
    QTemporaryDir temp(work.isEmpty() ? QDir::tempPath() + "/z7bench-XXXXXX" : work + "/z7bench-XXXXXX");
    if (!temp.isValid() || (!keep.isEmpty() && !QDir().mkpath(keep))) {
        std::fprintf(stderr, "z7bench: no work folder\n");
        return 2;
    }
    const QDir kept(keep.isEmpty() ? temp.path() : keep);
    const QString src = kept.filePath("src");
    const QString archive = kept.filePath("bench.7z");
    if (keep.isEmpty() || !QFileInfo::exists(archive)) {
        if (!buildArchive(src, archive, sourceMiB))
            return 2;
    } else {
        std::printf("archive: %.1f MB (kept from an earlier run)\n", double(QFileInfo(archive).size()) / kMiB);
    }

    struct Tool
    {
        const char *name;
        std::vector<double> seconds;
        long maxRssKb = 0;
    };
    Tool tools[] = {{"z7kit", {}, 0}, {"7z x", {}, 0}, {"bsdtar -xf", {}, 0}};
    const QString dest = temp.filePath("out");
    for (int round = 0; round < runs; ++round) {
        for (int t = 0; t < 3; ++t) {
            QDir(dest).removeRecursively();
            QDir().mkpath(dest);
            QStringList command;
            if (t == 0)
                command = QStringList {QCoreApplication::applicationFilePath(), "--extract", archive, dest};
            else if (t == 1)
                command = QStringList {"7z", "x", "-bd", "-y", "-o" + dest, archive};
            else
                command = QStringList {"bsdtar", "-xf", archive, "-C", dest};
            const Sample s = runChild(command);
            if (!s.ok) {
                std::fprintf(stderr, "z7bench: %s failed\n", tools[t].name);
                return 2;
            }
            if (t == 0 && round == 0 && treeDigest(dest) != treeDigest(src)) {
                std::fprintf(stderr, "z7bench: z7kit's result differs from the sources\n");
                return 2;
            }
            tools[t].seconds.push_back(s.seconds);
            tools[t].maxRssKb = std::max(tools[t].maxRssKb, s.maxRssKb);
        }
    }

    const double reference = median(tools[1].seconds);
    std::printf("\n%-12s %10s %10s %12s %10s\n", "extractor", "median s", "fastest s", "peak RSS MB", "x 7z x");
    for (const Tool &t : tools)
        std::printf("%-12s %10.2f %10.2f %12.1f %10.2f\n", t.name, median(t.seconds),
                    *std::min_element(t.seconds.begin(), t.seconds.end()), t.maxRssKb / 1024.0,
                    median(t.seconds) / reference);
    if (sourceMiB < kFullSourceMiB) {
        std::printf("\nverdict: not given for %lld MB of sources (only for the full %lld MB)\n",
                    (long long)sourceMiB, (long long)kFullSourceMiB);
        return 0;
    }
    const bool fast = median(tools[0].seconds) <= reference;
    const bool small = tools[0].maxRssKb <= 64 * 1024 && 2 * tools[0].maxRssKb < tools[1].maxRssKb;
    const bool pass = fast && small;
    std::printf("\nverdict: z7kit median %s 7z x median, peak memory %s 64 MB and half of 7z x's: %s\n",
                fast ? "<=" : ">", small ? "<=" : "not within", pass ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}
