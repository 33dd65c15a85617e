// Every style sheet of the forms (.ui) and skins (.qss) in the source tree,
// and every one the code passes to setStyleSheet as text, parses and names
// only properties Qt knows: a misspelt or foreign property is silently
// dropped and floods the log with a warning per widget. Each sheet is also
// tried with every selector made "*", so that a rule for another kind of
// widget than the probe is read too.

#include <QApplication>
#include "testpaths.h"
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>
#include <QXmlStreamReader>

namespace {

QStringList g_warnings;

void collect(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Qt logs an unknown property as a debug message, a sheet it cannot parse as a warning.
    Q_UNUSED(type)
    if (message.startsWith(QLatin1String("Unknown property")) || message.startsWith(QLatin1String("Could not parse")))
        g_warnings << message;
}

// The style sheets of a form: the text of every <property name="styleSheet">.
QStringList formSheets(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList sheets;
    QXmlStreamReader xml(&f);
    bool inSheet = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("property"))
            inSheet = xml.attributes().value(QLatin1String("name")) == QLatin1String("styleSheet");
        else if (xml.isStartElement() && xml.name() == QLatin1String("string") && inSheet)
            sheets << xml.readElementText();
        else if (xml.isEndElement() && xml.name() == QLatin1String("property"))
            inSheet = false;
    }
    return sheets;
}

// The text of a C++ string literal starting at i (at the quote), i moved past it.
QString literalAt(const QString &code, int &i)
{
    QString out;
    if (code.mid(i - 1, 1) == QLatin1String("R")) { // R"(...)"
        const int open = code.indexOf(QLatin1Char('('), i);
        const QString delimiter = code.mid(i + 1, open - i - 1);
        const QString end = QLatin1Char(')') + delimiter + QLatin1Char('"');
        const int close = code.indexOf(end, open);
        out = code.mid(open + 1, close - open - 1);
        i = close + end.size();
        return out;
    }
    for (++i; i < code.size() && code.at(i) != QLatin1Char('"'); ++i) {
        if (code.at(i) == QLatin1Char('\\') && i + 1 < code.size()) {
            const QChar c = code.at(++i);
            out += c == QLatin1Char('n') ? QChar('\n') : c == QLatin1Char('t') ? QChar('\t') : c;
        } else {
            out += code.at(i);
        }
    }
    ++i;
    return out;
}

// The literal text of each setStyleSheet(...) argument in a source file
// (literals of one argument joined, "%1" of QString::arg as "0").
QStringList codeSheets(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString code = QString::fromUtf8(f.readAll());
    QStringList sheets;
    const QLatin1String call("setStyleSheet(");
    for (int at = code.indexOf(call); at >= 0; at = code.indexOf(call, at + 1)) {
        int i = at + call.size();
        int depth = 1;
        QString text;
        while (i < code.size() && depth > 0) {
            const QChar c = code.at(i);
            if (c == QLatin1Char('"')) {
                text += literalAt(code, i);
                continue;
            }
            if (c == QLatin1Char('\'') && i + 2 < code.size()) { // a character literal such as '('
                i = code.indexOf(QLatin1Char('\''), i + (code.at(i + 1) == QLatin1Char('\\') ? 3 : 2)) + 1;
                continue;
            }
            if (code.midRef(i, 5) == QLatin1String(".arg(")) { // what goes into %1: not sheet text
                int inner = 0;
                for (i += 4; i < code.size(); ++i) {
                    if (code.at(i) == QLatin1Char('"')) {
                        literalAt(code, i);
                        --i;
                        continue;
                    }
                    inner += code.at(i) == QLatin1Char('(') ? 1 : code.at(i) == QLatin1Char(')') ? -1 : 0;
                    if (inner == 0)
                        break;
                }
                ++i;
                continue;
            }
            depth += c == QLatin1Char('(') ? 1 : c == QLatin1Char(')') ? -1 : 0;
            ++i;
        }
        text.replace(QRegularExpression(QStringLiteral("%\\d")), QStringLiteral("0"));
        if (text.contains(QLatin1Char(':')))
            sheets << text;
    }
    return sheets;
}

// The sheet with each selector made "*": every declaration applies to the probe.
QString everySelector(const QString &sheet)
{
    QString out = sheet;
    out.remove(QRegularExpression(QStringLiteral("/\\*.*?\\*/"), QRegularExpression::DotMatchesEverythingOption));
    out.replace(QRegularExpression(QStringLiteral("[^{}]*\\{")), QStringLiteral("*{"));
    return out;
}

} // namespace

class TestStyleSheets : public QObject
{
    Q_OBJECT
private slots:
    void formsAndSkinsUseKnownProperties();
};

void TestStyleSheets::formsAndSkinsUseKnownProperties()
{
    const QString root = tavloSourceDir();
    QStringList faults;
    int sheets = 0;
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    for (const char *area : {"MainFrame", "client", "public", "Handover", "EmbedSoftWare"}) {
        QDirIterator it(root + QLatin1Char('/') + QLatin1String(area),
                        {QStringLiteral("*.ui"), QStringLiteral("*.qss"), QStringLiteral("*.cpp")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QStringList texts;
            if (path.endsWith(QLatin1String(".qss"))) {
                QFile f(path);
                if (f.open(QIODevice::ReadOnly))
                    texts << QString::fromUtf8(f.readAll());
            } else if (path.endsWith(QLatin1String(".cpp"))) {
                texts = codeSheets(path);
            } else {
                texts = formSheets(path);
            }
            for (const QString &text : texts) {
                ++sheets;
                g_warnings.clear();
                for (const QString &variant : {text, everySelector(text)}) {
                    QWidget holder;
                    QLabel probe(&holder);
                    probe.setStyleSheet(variant);
                    probe.ensurePolished();
                }
                for (const QString &w : qAsConst(g_warnings))
                    faults << path.mid(root.size() + 1) + QLatin1String(": ") + w;
            }
        }
    }
    qInstallMessageHandler(previous);
    QVERIFY(sheets > 100);
    faults.removeDuplicates();
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestStyleSheets)
#include "tst_stylesheets.moc"
