// Every style sheet of the forms (.ui) and skins (.qss) in the source tree
// parses, and names only properties Qt knows: a misspelt or foreign property
// is silently dropped and floods the log with a warning per widget.

#include <QApplication>
#include "testpaths.h"
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <QXmlStreamReader>

namespace {

QStringList g_warnings;

void collect(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtWarningMsg
        && (message.startsWith(QLatin1String("Unknown property")) || message.startsWith(QLatin1String("Could not parse"))))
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
        QDirIterator it(root + QLatin1Char('/') + QLatin1String(area), {QStringLiteral("*.ui"), QStringLiteral("*.qss")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QStringList texts;
            if (path.endsWith(QLatin1String(".qss"))) {
                QFile f(path);
                if (f.open(QIODevice::ReadOnly))
                    texts << QString::fromUtf8(f.readAll());
            } else {
                texts = formSheets(path);
            }
            for (const QString &text : texts) {
                ++sheets;
                g_warnings.clear();
                QWidget holder;
                QLabel probe(&holder);
                probe.setStyleSheet(text);
                probe.ensurePolished();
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
