// Every picture that a program's code, forms, style sheets and QML name is
// in that program's resources: each program's resource files (its own and
// those of every library of the tree it links, as the build lists them in
// tests/programresources.txt) are compiled with rcc and registered here as
// the program registers them, and each name found in the sources compiled
// into it (tests/programsources.txt) and in the QML and style sheets of its
// resources must be a file there, a picture that loads. A name the code
// completes at run time (a layout's, a state's, a row's) is listed below with
// every name it makes, from the code's own lists where it has them; a name
// built at run time that is not listed fails, as does a listing whose start
// no source holds any more.

#include "qrcfiles.h"
#include "splitlayout.h"
#include "testpaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMap>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QResource>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

// A name completed at run time: where it starts (as the source spells it),
// and the names the code makes from it.
struct Completed
{
    const char *file; // under the source tree
    const char *start;
    std::function<QStringList(const QString &start)> names;
};

QStringList withSuffixes(const QString &start, const QStringList &middles, const QStringList &ends)
{
    QStringList out;
    for (const QString &middle : middles)
        for (const QString &end : ends)
            out << start + middle + end;
    return out;
}

const QVector<Completed> &completed()
{
    static const QVector<Completed> table = {
        // The live view's layout chooser: each layout's icon, as shown and
        // under the pointer or chosen.
        {"client/MainClient/liveview/module/livewallgrid.cpp", ":/livewall/Skin/split/icon_",
         [](const QString &start) {
             return withSuffixes(start, CSplitLayout::names(), {QStringLiteral("_normal.png"),
                                                                QStringLiteral("_hover.png")});
         }},
        // The playback time line's four rows (its Repeater's model): each
        // row's number, chosen or not.
        // The camera list's search box, with the focus and without.
        {"public/include/resourcepanel/orgcamwnd.cpp", ":/PubSkin/image/CamListImage/search_input_2_%1.png",
         [](const QString &start) {
             return QStringList{QString(start).arg(QStringLiteral("pre")), QString(start).arg(QStringLiteral("default"))};
         }},
        // A tour's camera row: its delete button, shown and under the pointer.
        {"client/MainClient/liveview/tours/selcamitem.cpp", ":/RoundTour/Skin/RoundTour/%1",
         [](const QString &start) {
             return QStringList{QString(start).arg(QStringLiteral("icn_delete_nor.png")),
                                QString(start).arg(QStringLiteral("icn_delete_los.png"))};
         }},
        {"client/MainClient/playback/module/qml/TimeSlider.qml", "qrc:/Skin/TmSld/",
         [](const QString &start) {
             return withSuffixes(start, {"1", "2", "3", "4"}, {QStringLiteral(".png"), QStringLiteral("_nor.png")});
         }},
        {"client/MainClient/playback/module/qml/NameAndSldBlk.qml", "qrc:/Skin/TmSld/",
         [](const QString &start) {
             return withSuffixes(start, {"1", "2", "3", "4"}, {QStringLiteral(".png"), QStringLiteral("_nor.png")});
         }},
        // Not resources: the simulator's time zone file (TZ's leading colon)
        // and Qt's own script, which its web channel library registers.
        {"tools/cloudsim/main.cpp", ":/etc/localtime", [](const QString &) { return QStringList(); }},
        {"tools/cloudsim/webchanneljs.cpp", ":/qtwebchannel/qwebchannel.js", [](const QString &) { return QStringList(); }},
    };
    return table;
}

const QStringList kPictureEnds = {".png", ".jpg", ".jpeg", ".gif", ".svg", ".ico", ".bmp"};
const QStringList kOtherEnds = {".qml", ".qss", ".css", ".ttf", ".json", ".xml", ".html", ".js", ".txt"};

bool endsWithOneOf(const QString &name, const QStringList &ends)
{
    for (const QString &end : ends)
        if (name.endsWith(end, Qt::CaseInsensitive))
            return true;
    return false;
}

struct Found
{
    QString name;  // as the source spells it: ":/a/b.png", "qrc:/a/"
    QString where; // file:line
    QString file;  // under the source tree
};

// The resource names a text holds: ":/..." or "qrc:/..." after a quote, a
// bracket, a tag's end or a space, up to the quote, bracket, tag or line end
// that closes it (names may hold spaces: "放大 - 激活.png").
QVector<Found> namesIn(const QString &text, const QString &file)
{
    QVector<Found> out;
    static const QRegularExpression start(QStringLiteral("(?:^|(?<=[\"'(>\\s]))(?:qrc)?:/(?=[\\w\\x{80}-\\x{10ffff}])"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    auto it = start.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        int end = m.capturedEnd();
        while (end < text.size() && !QStringLiteral("\"')<&;\\\n\r").contains(text.at(end)))
            ++end;
        QString name = text.mid(m.capturedStart(), end - m.capturedStart()).trimmed();
        // A name within a message ends with its file's ending.
        static const QRegularExpression ending(QStringLiteral("\\.(?:png|jpe?g|gif|svg|ico|bmp|qml|qss|css|js)(?=\\s)"),
                                               QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch e = ending.match(name);
        if (e.hasMatch())
            name.truncate(e.capturedEnd());
        const int line = text.leftRef(m.capturedStart()).count(QLatin1Char('\n')) + 1;
        out.append({name, file + QLatin1Char(':') + QString::number(line), file});
    }
    return out;
}

QString readText(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

QMap<QString, QStringList> listed(const QString &fileName)
{
    QMap<QString, QStringList> out;
    QFile list(TavloTestPaths::dirs().build + QStringLiteral("/tests/") + fileName);
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text))
        return out;
    while (!list.atEnd()) {
        const QStringList fields = QString::fromUtf8(list.readLine()).trimmed().split(QLatin1Char('\t'));
        if (fields.size() == 2)
            out[fields.at(0)] << fields.at(1);
    }
    return out;
}

// The names a program's sources and its resources' QML and style sheets hold.
QVector<Found> programNames(const QStringList &sources, const QStringList &qrcs, QStringList &errors)
{
    const QString root = TavloTestPaths::dirs().source + QLatin1Char('/');
    QVector<Found> out;
    QSet<QString> scanned;
    QStringList todo = sources;
    for (const QString &qrc : qrcs) {
        QString error;
        for (const qrcfiles::Entry &entry : qrcfiles::read(root + qrc, &error))
            if (endsWithOneOf(entry.file, {".qml", ".qss", ".css"}))
                todo << QDir(root).relativeFilePath(entry.file);
        if (!error.isEmpty())
            errors << error;
    }
    static const QRegularExpression form(QStringLiteral("#include\\s+\"ui_(\\w+)\\.h\""));
    while (!todo.isEmpty()) {
        const QString file = todo.takeFirst();
        if (scanned.contains(file))
            continue;
        scanned.insert(file);
        const QString text = readText(root + file);
        if (text.isNull()) {
            errors << file + QStringLiteral(": unreadable");
            continue;
        }
        out += namesIn(text, file);
        // A form a source includes, should the target not list it.
        auto forms = form.globalMatch(text);
        while (forms.hasNext()) {
            const QString ui = QFileInfo(file).path() + QLatin1Char('/') + forms.next().captured(1) + ".ui";
            if (QFileInfo::exists(root + ui))
                todo << ui;
        }
    }
    return out;
}

// What a found name asks for: itself, or the names its code completes it to.
QStringList wanted(const Found &found, QString *unlisted)
{
    for (const Completed &c : completed())
        if (found.file == QLatin1String(c.file) && found.name == QLatin1String(c.start))
            return c.names(found.name);
    if (!found.name.contains(QLatin1Char('%')) && endsWithOneOf(found.name, kPictureEnds + kOtherEnds))
        return {found.name};
    *unlisted = found.where + QStringLiteral(": ") + found.name;
    return {};
}

QString resourcePath(QString name)
{
    if (name.startsWith(QLatin1String("qrc:")))
        name.remove(0, 3);
    return name;
}

} // namespace

class TestPictureNames : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void namesFound_data();
    void namesFound();
    void everyCompletedNameStillInItsSource();
    void namesInEveryProgram_data();
    void namesInEveryProgram();

private:
    QString compiled(const QString &qrc);

    QTemporaryDir m_dir;
    QMap<QString, QString> m_rcc; // .qrc -> its compiled resource file
};

void TestPictureNames::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(!qEnvironmentVariableIsEmpty("TAVLO_RCC") && QFileInfo(qEnvironmentVariable("TAVLO_RCC")).isExecutable(),
             "TAVLO_RCC names no resource compiler");
}

QString TestPictureNames::compiled(const QString &qrc)
{
    if (m_rcc.contains(qrc))
        return m_rcc.value(qrc);
    const QString out = m_dir.filePath(QString::number(m_rcc.size()) + QStringLiteral(".rcc"));
    QProcess rcc;
    rcc.start(qEnvironmentVariable("TAVLO_RCC"),
              {QStringLiteral("--binary"), TavloTestPaths::dirs().source + QLatin1Char('/') + qrc,
               QStringLiteral("-o"), out});
    const bool ok = rcc.waitForFinished(60000) && rcc.exitStatus() == QProcess::NormalExit && rcc.exitCode() == 0;
    m_rcc.insert(qrc, ok ? out : QString());
    if (!ok)
        qWarning("rcc %s: %s", qPrintable(qrc), rcc.readAllStandardError().constData());
    return m_rcc.value(qrc);
}

void TestPictureNames::namesFound_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("wanted");
    QTest::newRow("code") << "QPixmap(QStringLiteral(\":/Skin/a.png\"))" << QStringList{":/Skin/a.png"};
    QTest::newRow("style sheet in code") << "\"QLabel{image:url(:/Skin/a b.png);}\"" << QStringList{":/Skin/a b.png"};
    QTest::newRow("form") << "<normaloff>:/Skin/icon.png</normaloff>\n<string>border-image: url(:/m/轮巡.png); x</string>"
                          << QStringList{":/Skin/icon.png", ":/m/轮巡.png"};
    QTest::newRow("qml") << "source: \"qrc:/Skin/TmSld/needle.png\"" << QStringList{"qrc:/Skin/TmSld/needle.png"};
    QTest::newRow("in a message") << "printf(\"no :/a/b.js in the resources\\n\")" << QStringList{":/a/b.js"};
    QTest::newRow("not a resource") << "\"http://host/a.png\" \"C:/Users/a.png\" s == \":/.\"" << QStringList();
    QTest::newRow("completed at run time") << "QStringLiteral(\":/Skin/split/icon_\") + name"
                                           << QStringList{":/Skin/split/icon_"};
}

// The scan itself, on a text of its own.
void TestPictureNames::namesFound()
{
    QFETCH(QString, text);
    QFETCH(QStringList, wanted);
    QStringList got;
    for (const Found &f : namesIn(text, QStringLiteral("x.cpp")))
        got << f.name;
    QCOMPARE(got, wanted);
}

// A listing of names completed at run time whose start its file no longer
// holds lists nothing the code asks for.
void TestPictureNames::everyCompletedNameStillInItsSource()
{
    const QString root = TavloTestPaths::dirs().source + QLatin1Char('/');
    for (const Completed &c : completed()) {
        bool held = false;
        for (const Found &f : namesIn(readText(root + QLatin1String(c.file)), QLatin1String(c.file)))
            held = held || f.name == QLatin1String(c.start);
        QVERIFY2(held, qPrintable(QStringLiteral("%1 no longer names %2").arg(c.file, c.start)));
    }
}

void TestPictureNames::namesInEveryProgram_data()
{
    QTest::addColumn<QStringList>("qrcs");
    QTest::addColumn<QStringList>("sources");
    const QMap<QString, QStringList> resources = listed(QStringLiteral("programresources.txt"));
    const QMap<QString, QStringList> sources = listed(QStringLiteral("programsources.txt"));
    // The host with its modules' code and pictures, the launcher with its own.
    QVERIFY2(sources.value(QStringLiteral("Dazozid")).contains("client/MainClient/liveview/module/livewallgrid.cpp"),
             "tests/programsources.txt does not list the host's module sources");
    QVERIFY2(sources.value(QStringLiteral("QvTavloClient")).contains("MainFrame/login/loginwnd.ui"),
             "tests/programsources.txt does not list the launcher's forms");
    for (auto it = sources.cbegin(); it != sources.cend(); ++it)
        QTest::newRow(qPrintable(it.key())) << resources.value(it.key()) << it.value();
}

void TestPictureNames::namesInEveryProgram()
{
    QFETCH(QStringList, qrcs);
    QFETCH(QStringList, sources);
    QStringList registered;
    auto unregister = qScopeGuard([&registered] {
        for (const QString &rcc : qAsConst(registered))
            QResource::unregisterResource(rcc);
    });
    for (const QString &qrc : qAsConst(qrcs)) {
        const QString rcc = compiled(qrc);
        QVERIFY2(!rcc.isEmpty(), qPrintable(qrc + QStringLiteral(" does not compile")));
        QVERIFY2(QResource::registerResource(rcc), qPrintable(qrc + QStringLiteral(" does not register")));
        registered << rcc;
    }
    QStringList errors;
    const QVector<Found> found = programNames(sources, qrcs, errors);
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
    QStringList missing;
    QStringList unlisted;
    for (const Found &f : found) {
        QString notListed;
        for (const QString &name : wanted(f, &notListed)) {
            const QString path = resourcePath(name);
            if (!QFile::exists(path))
                missing << f.where + QStringLiteral(": ") + path;
            else if (endsWithOneOf(path, kPictureEnds) && QPixmap(path).isNull())
                missing << f.where + QStringLiteral(": ") + path + QStringLiteral(" (not a picture)");
        }
        if (!notListed.isEmpty())
            unlisted << notListed;
    }
    QVERIFY2(unlisted.isEmpty(), qPrintable(QStringLiteral("completed at run time, and not listed in this test:\n")
                                            + unlisted.join(QLatin1Char('\n'))));
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("in no resource of the program:\n")
                                           + missing.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestPictureNames)
#include "tst_picturenames.moc"
