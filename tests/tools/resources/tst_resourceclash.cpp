// The resource files of one program, its own and those of every library of
// the tree it links (listed by the build in tests/programresources.txt):
// no resource path is registered by two of them with different contents. In
// one process the first registered wins, and one module would show another's
// pictures.

#include "qrcfiles.h"
#include "testpaths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Registered
{
    QString qrc;
    QByteArray sum;
};

// The paths a resource file registers and the digest of each one's
// contents; a file it cannot read is named in errors.
void readQrc(const QString &qrc, QMap<QString, QVector<Registered>> &paths, QStringList &errors)
{
    QString error;
    for (const qrcfiles::Entry &entry : qrcfiles::read(qrc, &error)) {
        QFile content(entry.file);
        if (!content.open(QIODevice::ReadOnly)) {
            errors << qrc + QStringLiteral(": ") + entry.name + QStringLiteral(" unreadable");
            continue;
        }
        paths[entry.path].append({qrc, QCryptographicHash::hash(content.readAll(), QCryptographicHash::Sha256)});
    }
    if (!error.isEmpty())
        errors << error;
}

// Each path that two of the files register with different contents, with
// the files that register it.
QStringList clashes(const QStringList &qrcs, QStringList &errors)
{
    QMap<QString, QVector<Registered>> paths;
    for (const QString &qrc : qrcs)
        readQrc(qrc, paths, errors);
    QStringList out;
    for (auto it = paths.cbegin(); it != paths.cend(); ++it) {
        bool differ = false;
        QStringList files;
        for (const Registered &r : it.value()) {
            differ = differ || r.sum != it.value().first().sum;
            files << r.qrc;
        }
        if (differ)
            out << it.key() + QStringLiteral(" (") + files.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    return out;
}

// Program -> its resource files, as the build listed them.
QMap<QString, QStringList> programResources()
{
    QMap<QString, QStringList> out;
    QFile list(TavloTestPaths::dirs().build + QStringLiteral("/tests/programresources.txt"));
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text))
        return out;
    while (!list.atEnd()) {
        const QStringList fields = QString::fromUtf8(list.readLine()).trimmed().split(QLatin1Char('\t'));
        if (fields.size() == 2)
            out[fields.at(0)] << TavloTestPaths::dirs().source + QLatin1Char('/') + fields.at(1);
    }
    return out;
}

void write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class TestResourceClash : public QObject
{
    Q_OBJECT

private slots:
    void clashFound_data();
    void clashFound();
    void noClashInAProgram_data();
    void noClashInAProgram();
};

void TestResourceClash::clashFound_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<QByteArray>("secondPicture");
    QTest::addColumn<QStringList>("wanted");
    const QByteArray plain = "<RCC><qresource prefix=\"/\"><file>Skin/a.png</file></qresource></RCC>";
    QTest::newRow("one path, other pictures")
        << plain << plain << QByteArray("other") << QStringList{QStringLiteral(":/Skin/a.png")};
    QTest::newRow("one path, the same picture") << plain << plain << QByteArray("same") << QStringList();
    QTest::newRow("under a prefix of its own")
        << plain << QByteArray("<RCC><qresource prefix=\"/mod\"><file>Skin/a.png</file></qresource></RCC>")
        << QByteArray("other") << QStringList();
    QTest::newRow("an alias onto the other's path")
        << plain << QByteArray("<RCC><qresource><file alias=\"Skin/a.png\">b.png</file></qresource></RCC>")
        << QByteArray("other") << QStringList{QStringLiteral(":/Skin/a.png")};
    QTest::newRow("prefix with a slash at its end")
        << plain << QByteArray("<RCC><qresource prefix=\"/Skin/\"><file>a.png</file></qresource></RCC>")
        << QByteArray("other") << QStringList{QStringLiteral(":/Skin/a.png")};
}

// The check itself, on two resource files of a folder of its own.
void TestResourceClash::clashFound()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(QByteArray, secondPicture);
    QFETCH(QStringList, wanted);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    write(dir.filePath(QStringLiteral("one/one.qrc")), first);
    write(dir.filePath(QStringLiteral("one/Skin/a.png")), "same");
    write(dir.filePath(QStringLiteral("two/two.qrc")), second);
    for (const char *name : {"two/Skin/a.png", "two/b.png", "two/a.png"})
        write(dir.filePath(QLatin1String(name)), secondPicture);
    QStringList errors;
    const QStringList found = clashes({dir.filePath(QStringLiteral("one/one.qrc")),
                                       dir.filePath(QStringLiteral("two/two.qrc"))},
                                      errors);
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
    QStringList paths;
    for (const QString &f : found)
        paths << f.section(QLatin1Char(' '), 0, 0);
    QCOMPARE(paths, wanted);
}

void TestResourceClash::noClashInAProgram_data()
{
    QTest::addColumn<QStringList>("qrcs");
    const QMap<QString, QStringList> programs = programResources();
    // The list knows the programs' libraries: the host carries the live
    // view's and the playback's resources, the launcher its own.
    const QString source = TavloTestPaths::dirs().source + QLatin1Char('/');
    QVERIFY2(programs.value(QStringLiteral("Dazozid")).contains(source + "client/MainClient/liveview/module/livewall.qrc")
                 && programs.value(QStringLiteral("Dazozid"))
                        .contains(source + "client/MainClient/playback/module/recallmodule.qrc"),
             "tests/programresources.txt does not list the host's module resources");
    QVERIFY2(programs.value(QStringLiteral("QvTavloClient")).contains(source + "MainFrame/shell/mainframe.qrc"),
             "tests/programresources.txt does not list the launcher's resources");
    for (auto it = programs.cbegin(); it != programs.cend(); ++it)
        QTest::newRow(qPrintable(it.key())) << it.value();
}

void TestResourceClash::noClashInAProgram()
{
    QFETCH(QStringList, qrcs);
    QStringList errors;
    const QStringList found = clashes(qrcs, errors);
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
    QVERIFY2(found.isEmpty(), qPrintable(QStringLiteral("registered twice with different contents:\n")
                                         + found.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(TestResourceClash)
#include "tst_resourceclash.moc"
