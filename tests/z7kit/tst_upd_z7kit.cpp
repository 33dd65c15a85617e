// z7kit's ExtractFiles: the 7z methods and filters an update uses, folders and
// destinations, one callback per entry; and archives that must fail whole:
// entries leaving the destination, links, damage, a bomb, a stop, a failed
// write, sizes that wrap past 2^64. Files are written on a thread of their own
// a few blocks behind the decoder: the larger archive spans many of its
// blocks. Names outside ASCII extract whatever the process locale.

#include "iz7kitextract.h"

#include <archive.h>
#include <archive_entry.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <csignal>
#include <filesystem>
#include <functional>
#include <thread>

#include <langinfo.h>
#include <sys/resource.h>

namespace {

struct Progress
{
    QVector<QPair<int, int>> calls;
    Iz7kitExtract *extractor = nullptr;
    int stopAt = 0; // the call that stops the extraction; 0 for none
    QByteArray codeset; // the character set the callback ran under
};

void onProgress(int done, int total, void *user)
{
    auto *p = static_cast<Progress *>(user);
    p->calls.append({done, total});
    p->codeset = nl_langinfo(CODESET);
    if (p->stopAt == p->calls.size())
        p->extractor->Stop();
}

int extract(const QString &archive, const QString &dest, Progress *progress)
{
    Iz7kitExtract *x = nullptr;
    CreateIz7kitExtract(&x);
    if (!x)
        return -1;
    progress->extractor = x;
    x->SetProgressCallback(&onProgress, progress);
    const int r = x->ExtractFiles(QFile::encodeName(archive).constData(), QFile::encodeName(dest).constData());
    x->Release();
    return r;
}

// Relative path -> content hash ("" for folders), and the executable bit.
QMap<QString, QByteArray> snapshot(const QString &root)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        QByteArray value;
        if (info.isFile()) {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            value = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1).toHex();
            value += info.isExecutable() ? "+x" : "";
        }
        out.insert(path.mid(root.size() + 1), value);
    }
    return out;
}

bool run7z(const QStringList &args, const QString &cwd)
{
    QProcess p;
    p.setWorkingDirectory(cwd);
    // 7z reads the names on disk in the locale's character set.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(SEVENZIP_PROGRAM), args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

struct Entry
{
    QByteArray name;
    QByteArray data;
    QByteArray linkTarget; // a symbolic link when set
};

// libarchive's 7z writer stores any name given.
bool writeRaw7z(const QString &path, const QVector<Entry> &entries)
{
    struct archive *a = archive_write_new();
    archive_write_set_format_7zip(a);
    archive_write_set_format_option(a, "7zip", "compression", "copy");
    if (archive_write_open_filename(a, QFile::encodeName(path).constData()) != ARCHIVE_OK) {
        archive_write_free(a);
        return false;
    }
    for (const Entry &e : entries) {
        struct archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.constData());
        if (!e.linkTarget.isEmpty()) {
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, e.linkTarget.constData());
            archive_entry_set_perm(entry, 0777);
        } else {
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0644);
            archive_entry_set_size(entry, e.data.size());
        }
        archive_write_header(a, entry);
        if (e.linkTarget.isEmpty())
            archive_write_data(a, e.data.constData(), size_t(e.data.size()));
        archive_entry_free(entry);
    }
    const bool ok = archive_write_close(a) == ARCHIVE_OK;
    archive_write_free(a);
    return ok;
}

quint32 crc32(const QByteArray &data)
{
    quint32 c = 0xFFFFFFFFu;
    for (const char byte : data) {
        c ^= quint8(byte);
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return ~c;
}

void putLe(QByteArray &out, quint64 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += char((value >> (8 * i)) & 0xff);
}

// A number of the 7z header: one byte below 0x80, else 0xFF and 8 bytes.
void put7zNumber(QByteArray &out, quint64 value)
{
    if (value < 0x80) {
        out += char(value);
        return;
    }
    out += char(0xFF);
    putLe(out, value, 8);
}

struct DeflatedFile
{
    QByteArray name;     // UTF-8
    QByteArray data;     // deflated into the archive
    quint64 declared;    // the size the header gives, whatever the data
};

// A 7z archive written field by field, each file a folder of its own with
// one Deflate coder, so that the header can declare any size.
bool writeDeflate7z(const QString &path, const QVector<DeflatedFile> &files)
{
    QByteArray packed;
    QVector<int> packedSizes;
    for (const DeflatedFile &f : files) {
        // qCompress: a 4-byte length, then zlib's 2-byte header and 4-byte trailer.
        const QByteArray z = qCompress(f.data, 9);
        packed += z.mid(6, z.size() - 10);
        packedSizes.append(z.size() - 10);
    }
    QByteArray h;
    h += char(0x01); // header
    h += char(0x04); // main streams
    h += char(0x06); // pack info: position 0, the sizes
    put7zNumber(h, 0);
    put7zNumber(h, quint64(files.size()));
    h += char(0x09);
    for (const int size : packedSizes)
        put7zNumber(h, quint64(size));
    h += char(0x00);
    h += char(0x07); // folders, each one Deflate coder (04 01 08)
    h += char(0x0B);
    put7zNumber(h, quint64(files.size()));
    h += char(0x00);
    for (int i = 0; i < files.size(); ++i)
        h += QByteArray("\x01\x03\x04\x01\x08", 5);
    h += char(0x0C); // their unpacked sizes
    for (const DeflatedFile &f : files)
        put7zNumber(h, f.declared);
    h += char(0x00);
    h += char(0x08); // one file per folder
    h += char(0x00);
    h += char(0x00);
    h += char(0x05); // files: the names in UTF-16
    put7zNumber(h, quint64(files.size()));
    QByteArray names(1, char(0x00));
    for (const DeflatedFile &f : files) {
        for (const QChar c : QString::fromUtf8(f.name))
            putLe(names, c.unicode(), 2);
        putLe(names, 0, 2);
    }
    h += char(0x11);
    put7zNumber(h, quint64(names.size()));
    h += names;
    h += char(0x00);
    h += char(0x00);

    QByteArray next;
    putLe(next, quint64(packed.size()), 8);
    putLe(next, quint64(h.size()), 8);
    putLe(next, crc32(h), 4);
    QByteArray out("7z\xBC\xAF\x27\x1C\x00\x04", 8);
    putLe(out, crc32(next), 4);
    out += next + packed + h;
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(out) == out.size();
}

// Bytes of the regular files below root; files may vanish meanwhile.
qint64 treeBytes(const std::filesystem::path &root)
{
    qint64 total = 0;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fileEc;
        if (it->is_regular_file(fileEc)) {
            const auto size = it->file_size(fileEc);
            if (!fileEc)
                total += qint64(size);
        }
    }
    return total;
}

// The most bytes the files below root held while run ran, sampled from
// another thread without pause.
qint64 peakBytesDuring(const QString &root, const std::function<void()> &run)
{
    const std::filesystem::path path(QFile::encodeName(root).toStdString());
    std::atomic<bool> done {false};
    std::atomic<qint64> peak {0};
    std::thread sampler([&] {
        do {
            peak = std::max(peak.load(), treeBytes(path));
            std::this_thread::yield();
        } while (!done);
    });
    run();
    done = true;
    sampler.join();
    return peak;
}

QStringList entryNames(const QString &path)
{
    QStringList names;
    struct archive *a = archive_read_new();
    archive_read_support_format_7zip(a);
    if (archive_read_open_filename(a, QFile::encodeName(path).constData(), 65536) == ARCHIVE_OK) {
        struct archive_entry *e = nullptr;
        while (archive_read_next_header(a, &e) == ARCHIVE_OK)
            names.append(QString::fromUtf8(archive_entry_pathname(e)));
    }
    archive_read_free(a);
    return names;
}

QByteArray randomBytes(int n)
{
    QByteArray b(n, Qt::Uninitialized);
    QRandomGenerator gen(n);
    for (int i = 0; i < n; ++i)
        b[i] = char(gen.generate() & 0xff);
    return b;
}

void writeFile(const QString &path, const QByteArray &data, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
    f.close();
    if (executable)
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther);
}

bool hasStagingLeft(const QString &parent)
{
    return !QDir(parent).entryList({QStringLiteral(".*.z7kit-*")}, QDir::AllEntries | QDir::Hidden).isEmpty();
}

} // namespace

class TestZ7kit : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void goodArchives_data();
    void goodArchives();
    void hostileArchives_data();
    void hostileArchives();
    void stopLeavesNothing_data();
    void stopLeavesNothing();
    void failedWriteFailsWhole_data();
    void failedWriteFailsWhole();
    void namesUnderAnyLocale_data();
    void namesUnderAnyLocale();
    void interfaceLookup();

private:
    QTemporaryDir m_dir;
    QString m_src;       // the tree packed by 7z
    QString m_foldersOnly;
    QString m_large;     // files of several MB
};

void TestZ7kit::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_src = m_dir.filePath(QStringLiteral("src"));
    writeFile(m_src + "/top/a.txt", QByteArray("first file\n").repeated(200));
    writeFile(m_src + "/top/bin/tool", QByteArray("#!/bin/sh\necho tool\n"), true);
    writeFile(m_src + "/top/bin/lib.so", randomBytes(300 * 1024));
    writeFile(m_src + "/top/deep/er/c.txt", QByteArray("deep"));
    writeFile(m_src + "/top/empty.txt", QByteArray());
    writeFile(m_src + QString::fromUtf8("/top/中文目录/说明.txt"), QByteArray("中文内容\n"));
    QVERIFY(QDir().mkpath(m_src + "/top/nothing"));
    m_foldersOnly = m_dir.filePath(QStringLiteral("folders"));
    QVERIFY(QDir().mkpath(m_foldersOnly + "/top/a/b"));
    QVERIFY(QDir().mkpath(m_foldersOnly + "/top/c"));

    const QStringList methods[] = {
        {"-m0=LZMA2", "-mf=BCJ"}, {"-m0=LZMA", "-mf=BCJ2"}, {"-m0=PPMd"}, {"-m0=Copy"},
        {"-m0=LZMA2", "-mf=ARM"}, {"-m0=LZMA2", "-mf=Delta:4"},
    };
    const char *names[] = {"lzma2bcj", "bcj2", "ppmd", "copy", "arm", "delta"};
    for (int i = 0; i < 6; ++i)
        QVERIFY2(run7z(QStringList {"a", "-bd", m_dir.filePath(QString::fromLatin1(names[i]) + ".7z"), "top"} + methods[i],
                       m_src),
                 names[i]);
    QVERIFY(run7z({"a", "-bd", m_dir.filePath("folders.7z"), "top"}, m_foldersOnly));
    m_large = m_dir.filePath(QStringLiteral("large"));
    writeFile(m_large + "/big/r0.bin", randomBytes(3 * 1024 * 1024 + 17));
    writeFile(m_large + "/big/text.txt", QByteArray("update engine package version\n").repeated(80000));
    writeFile(m_large + "/big/r1.bin", randomBytes(2 * 1024 * 1024 + 5));
    writeFile(m_large + "/big/small.txt", QByteArray("small"));
    QVERIFY(run7z({"a", "-bd", "-m0=LZMA2", "-mf=BCJ", m_dir.filePath("large.7z"), "big"}, m_large));
    writeFile(m_dir.filePath("tailsrc/one.bin"), randomBytes(1536 * 1024));
    QVERIFY(run7z({"a", "-bd", m_dir.filePath("tail.7z"), "one.bin"}, m_dir.filePath("tailsrc")));
    QVERIFY(writeRaw7z(m_dir.filePath("empty.7z"), {}));
}

void TestZ7kit::goodArchives_data()
{
    QTest::addColumn<QString>("archive");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("destination"); // below the temporary folder; a trailing "/" kept

    QTest::newRow("LZMA2+BCJ") << "lzma2bcj.7z" << "src" << "out/lzma2bcj";
    QTest::newRow("BCJ2") << "bcj2.7z" << "src" << "out/bcj2";
    QTest::newRow("PPMd") << "ppmd.7z" << "src" << "out/ppmd";
    QTest::newRow("copy") << "copy.7z" << "src" << "out/copy";
    QTest::newRow("ARM") << "arm.7z" << "src" << "out/arm";
    QTest::newRow("Delta") << "delta.7z" << "src" << "out/delta";
    QTest::newRow("empty") << "empty.7z" << QString() << "out/empty";
    QTest::newRow("folders only") << "folders.7z" << "folders" << "out/folders";
    QTest::newRow("trailing separator") << "lzma2bcj.7z" << "src" << "out/trailing/";
    QTest::newRow("missing destination") << "copy.7z" << "src" << "out/missing/a/b/c";
    QTest::newRow("files of several MB") << "large.7z" << "large" << "out/large";
}

void TestZ7kit::goodArchives()
{
    QFETCH(QString, archive);
    QFETCH(QString, source);
    QFETCH(QString, destination);
    const QString dest = m_dir.filePath(destination);
    Progress progress;
    QCOMPARE(extract(m_dir.filePath(archive), dest, &progress), 0);

    const QMap<QString, QByteArray> expected = source.isEmpty() ? QMap<QString, QByteArray>()
                                                                : snapshot(m_dir.filePath(source));
    QCOMPARE(snapshot(QDir::cleanPath(dest)), expected);
    // One call per entry, folders included, before each is written.
    QCOMPARE(progress.calls.size(), expected.size());
    for (int i = 0; i < progress.calls.size(); ++i)
        QCOMPARE(progress.calls.at(i), qMakePair(i + 1, expected.size()));
    QVERIFY(!hasStagingLeft(QFileInfo(QDir::cleanPath(dest)).path()));
}

void TestZ7kit::hostileArchives_data()
{
    QTest::addColumn<QString>("archive");
    QTest::addColumn<QString>("outsideFile"); // must not appear
    // Refused from the headers alone: no callback, and at no moment a byte
    // on the disk (the others fail while writing, and only the end is checked).
    QTest::addColumn<bool>("refusedUpFront");

    const QString outside = m_dir.filePath(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(outside));
    const QByteArray good("a harmless first entry");
    const auto make = [&](const char *name, const QVector<Entry> &entries, const QString &hostileName) {
        const QString path = m_dir.filePath(QString::fromLatin1(name) + ".7z");
        QVERIFY(writeRaw7z(path, entries));
        // The fixture must really hold the hostile name.
        QVERIFY2(entryNames(path).contains(hostileName), qPrintable(entryNames(path).join(',')));
    };
    const QByteArray absTarget = QFile::encodeName(outside + "/abs");
    make("dotdot", {{"ok.txt", good, {}}, {"../x", "evil", {}}}, "../x");
    make("absolute", {{"ok.txt", good, {}}, {absTarget, "evil", {}}}, QString::fromLocal8Bit(absTarget));
    make("inner", {{"ok.txt", good, {}}, {"a/../../x", "evil", {}}}, "a/../../x");
    make("backslash", {{"ok.txt", good, {}}, {"..\\x", "evil", {}}}, "..\\x");
    make("drive", {{"ok.txt", good, {}}, {"C:x", "evil", {}}}, "C:x");
    make("link", {{"l", {}, QFile::encodeName(outside)}, {"l/through", "evil", {}}}, "l/through");

    // Damage after a good entry: a flipped byte of stored data, a cut file.
    const QString copy = m_dir.filePath(QStringLiteral("copy.7z"));
    QFile f(copy);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QByteArray bytes = f.readAll();
    const int at = bytes.indexOf("deep");
    QVERIFY(at > 0);
    QByteArray bad = bytes;
    bad[at] = 'D';
    writeFile(m_dir.filePath("badcrc.7z"), bad);
    writeFile(m_dir.filePath("truncated.7z"), bytes.left(bytes.size() / 2));

    // A few KB that unpack to 32 MB of zeros.
    const QString bombSrc = m_dir.filePath(QStringLiteral("bombsrc"));
    QVERIFY(QDir().mkpath(bombSrc));
    QFile zeros(bombSrc + "/zeros");
    QVERIFY(zeros.open(QIODevice::WriteOnly) && zeros.resize(32 * 1024 * 1024));
    zeros.close();
    QVERIFY(run7z({"a", "-bd", "-mx=1", m_dir.filePath("bomb.7z"), "zeros"}, bombSrc));
    QVERIFY(QFileInfo(m_dir.filePath("bomb.7z")).size() < 64 * 1024);

    // 32 MB of zeros and two files of nearly 2^63 bytes: the three sizes
    // add up to 2^64, which wraps to 0.
    const quint64 zerosSize = 32 * 1024 * 1024;
    const quint64 nearHalf = (quint64(1) << 63) - zerosSize / 2;
    QVERIFY(writeDeflate7z(m_dir.filePath("wrap.7z"), {{"zeros", QByteArray(int(zerosSize), '\0'), zerosSize},
                                                       {"b", QByteArray(16, 'b'), nearHalf},
                                                       {"c", QByteArray(16, 'c'), nearHalf}}));
    QVERIFY(QFileInfo(m_dir.filePath("wrap.7z")).size() < 64 * 1024);

    QTest::newRow("../x") << "dotdot.7z" << "x" << true;
    QTest::newRow("/abs") << "absolute.7z" << "outside/abs" << true;
    QTest::newRow("a/../../x") << "inner.7z" << "x" << true;
    QTest::newRow("..\\x") << "backslash.7z" << "x" << true;
    QTest::newRow("C:x") << "drive.7z" << "C:x" << true;
    QTest::newRow("link, then a file through it") << "link.7z" << "outside/through" << true;
    QTest::newRow("bad CRC") << "badcrc.7z" << QString() << false;
    QTest::newRow("truncated") << "truncated.7z" << QString() << true;
    QTest::newRow("missing") << "nothere.7z" << QString() << true;
    QTest::newRow("bomb") << "bomb.7z" << QString() << true;
    QTest::newRow("sizes wrapping past 2^64") << "wrap.7z" << QString() << true;
}

void TestZ7kit::hostileArchives()
{
    QFETCH(QString, archive);
    QFETCH(QString, outsideFile);
    QFETCH(bool, refusedUpFront);
    // Entries that climb out of the destination would land in the folders
    // above it, which must hold nothing new.
    static int caseNo = 0;
    const QString caseDir = m_dir.filePath(QStringLiteral("hostile/%1").arg(++caseNo));
    const QString dest = caseDir + "/d/dest";
    writeFile(dest + "/kept.txt", "was here");
    Progress progress;
    int result = -1;
    const qint64 before = treeBytes(QFile::encodeName(caseDir).toStdString());
    const qint64 peak = peakBytesDuring(caseDir, [&] { result = extract(m_dir.filePath(archive), dest, &progress); });
    QCOMPARE(result, 1);
    if (refusedUpFront) {
        QCOMPARE(progress.calls.size(), 0);
        QCOMPARE(peak - before, 0);
    }

    // Nothing written, neither inside (no partial result) nor outside.
    QCOMPARE(QDir(dest).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList {"kept.txt"});
    QVERIFY(!hasStagingLeft(caseDir + "/d"));
    QCOMPARE(QDir(caseDir + "/d").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList {"dest"});
    QCOMPARE(QDir(caseDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList {"d"});
    if (!outsideFile.isEmpty())
        QVERIFY(!QFileInfo::exists(m_dir.filePath(outsideFile)));
}

void TestZ7kit::stopLeavesNothing_data()
{
    QTest::addColumn<QString>("archive");
    QTest::addColumn<int>("stopAt");

    QTest::newRow("at the first entry") << "lzma2bcj.7z" << 1;
    // Stopped while the files before are still queued for writing or being
    // written: none of them may end up in the destination.
    QTest::newRow("after a file of several MB") << "large.7z" << 3;
    QTest::newRow("at the last entry") << "large.7z" << 5;
}

void TestZ7kit::stopLeavesNothing()
{
    QFETCH(QString, archive);
    QFETCH(int, stopAt);
    const QString parent = m_dir.filePath(QStringLiteral("stopped/%1").arg(QTest::currentDataTag()));
    const QString dest = parent + "/dest";
    Progress progress;
    progress.stopAt = stopAt;
    QCOMPARE(extract(m_dir.filePath(archive), dest, &progress), 1);
    QCOMPARE(progress.calls.size(), stopAt);
    QVERIFY(!QFileInfo::exists(dest));
    QVERIFY(!hasStagingLeft(parent));
}

void TestZ7kit::failedWriteFailsWhole_data()
{
    QTest::addColumn<QString>("archive");
    // The writer fails while the decoder still has files to hand it...
    QTest::newRow("in the middle") << "large.7z";
    // ... and after the decoder has handed it everything.
    QTest::newRow("in the last file") << "tail.7z";
}

void TestZ7kit::failedWriteFailsWhole()
{
    QFETCH(QString, archive);
    // Files past 1 MB cannot be written (EFBIG instead of the signal): the
    // writer fails on the first larger file, and the caller learns of it.
    const QString parent = m_dir.filePath(QStringLiteral("writefail/%1").arg(QTest::currentDataTag()));
    const QString dest = parent + "/dest";
    writeFile(dest + "/kept.txt", "was here");
    struct rlimit before {};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    small.rlim_cur = 1024 * 1024;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    Progress progress;
    const int result = extract(m_dir.filePath(archive), dest, &progress);
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, oldHandler);

    QCOMPARE(result, 1);
    QCOMPARE(QDir(dest).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList {"kept.txt"});
    QVERIFY(!hasStagingLeft(parent));
}

void TestZ7kit::namesUnderAnyLocale_data()
{
    QTest::addColumn<QByteArray>("locale");
    // A launcher started with LANG unset runs under "C".
    QTest::newRow("C") << QByteArray("C");
    QTest::newRow("C.UTF-8") << QByteArray("C.UTF-8");
}

void TestZ7kit::namesUnderAnyLocale()
{
    QFETCH(QByteArray, locale);
    const QString dest = m_dir.filePath(QStringLiteral("locale/%1").arg(QTest::currentDataTag()));
    const QByteArray previous = ::setlocale(LC_ALL, nullptr);
    QVERIFY(::setlocale(LC_ALL, locale.constData()));
    const QByteArray codeset = nl_langinfo(CODESET);
    Progress progress;
    const int result = extract(m_dir.filePath(QStringLiteral("lzma2bcj.7z")), dest, &progress);
    const QByteArray codesetAfter = nl_langinfo(CODESET);
    ::setlocale(LC_ALL, previous.constData());

    QCOMPARE(result, 0);
    const QMap<QString, QByteArray> got = snapshot(dest);
    QVERIFY(got.contains(QString::fromUtf8("top/中文目录/说明.txt")));
    QCOMPARE(got, snapshot(m_src));
    // The caller's code (its callback included) keeps the caller's locale.
    QCOMPARE(progress.codeset, codeset);
    QCOMPARE(codesetAfter, codeset);
}

void TestZ7kit::interfaceLookup()
{
    Iz7kitExtract *x = nullptr;
    QCOMPARE(CreateIz7kitExtract(&x), 0);
    QVERIFY(x);
    void *same = nullptr;
    QCOMPARE(x->QueryInterface(IID_Iz7kitExtract, &same), Z7KIT_S_OK);
    QCOMPARE(same, static_cast<void *>(x));
    void *none = &same;
    const Z7kitGuid other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    QCOMPARE(x->QueryInterface(other, &none), Z7KIT_E_NOINTERFACE);
    QCOMPARE(none, nullptr);
    QCOMPARE(x->AddRef(), 3u);
    QCOMPARE(x->Release(), 2u);
    QCOMPARE(x->Release(), 1u);
    QCOMPARE(x->Release(), 0u);
}

QTEST_GUILESS_MAIN(TestZ7kit)
#include "tst_upd_z7kit.moc"
