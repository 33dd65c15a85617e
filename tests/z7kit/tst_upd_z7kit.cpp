// z7kit's ExtractFiles: the 7z methods and filters an update uses, folders and
// destinations, one callback per entry; and archives that must fail whole:
// entries leaving the destination, links, damage, a bomb, a stop, a failed
// write. Files are written on a thread of their own a few blocks behind the
// decoder: the larger archive spans many of its blocks.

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
#include <QtTest>

#include <csignal>

#include <sys/resource.h>

namespace {

struct Progress
{
    QVector<QPair<int, int>> calls;
    Iz7kitExtract *extractor = nullptr;
    int stopAt = 0; // the call that stops the extraction; 0 for none
};

void onProgress(int done, int total, void *user)
{
    auto *p = static_cast<Progress *>(user);
    p->calls.append({done, total});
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

    QTest::newRow("../x") << "dotdot.7z" << "x";
    QTest::newRow("/abs") << "absolute.7z" << "outside/abs";
    QTest::newRow("a/../../x") << "inner.7z" << "x";
    QTest::newRow("..\\x") << "backslash.7z" << "x";
    QTest::newRow("C:x") << "drive.7z" << "C:x";
    QTest::newRow("link, then a file through it") << "link.7z" << "outside/through";
    QTest::newRow("bad CRC") << "badcrc.7z" << QString();
    QTest::newRow("truncated") << "truncated.7z" << QString();
    QTest::newRow("missing") << "nothere.7z" << QString();
    QTest::newRow("bomb") << "bomb.7z" << QString();
}

void TestZ7kit::hostileArchives()
{
    QFETCH(QString, archive);
    QFETCH(QString, outsideFile);
    // Entries that climb out of the destination would land in the folders
    // above it, which must hold nothing new.
    static int caseNo = 0;
    const QString caseDir = m_dir.filePath(QStringLiteral("hostile/%1").arg(++caseNo));
    const QString dest = caseDir + "/d/dest";
    writeFile(dest + "/kept.txt", "was here");
    Progress progress;
    QCOMPARE(extract(m_dir.filePath(archive), dest, &progress), 1);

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
