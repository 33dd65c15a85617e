#pragma once

// The files a Qt resource file (.qrc) registers, read from its text:
//   qrcfiles::read(qrc, &error)  each one's resource path (":/<prefix>/<alias
//                                or name>"), its name under the prefix and the
//                                file it holds; error names what was unreadable.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QVector>
#include <QXmlStreamReader>

namespace qrcfiles {

struct Entry
{
    QString path; // ":/Skin/a.png"
    QString name; // "Skin/a.png", under the prefix
    QString file; // the file on disk
};

inline QVector<Entry> read(const QString &qrc, QString *error)
{
    QVector<Entry> out;
    QFile file(qrc);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = qrc + QStringLiteral(": unreadable");
        return out;
    }
    const QDir dir = QFileInfo(qrc).absoluteDir();
    QString prefix;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("qresource")) {
            prefix = QDir::cleanPath(QLatin1Char('/') + xml.attributes().value(QLatin1String("prefix")).toString());
            continue;
        }
        if (xml.name() != QLatin1String("file"))
            continue;
        const QString alias = xml.attributes().value(QLatin1String("alias")).toString();
        const QString text = xml.readElementText().trimmed();
        const QString name = alias.isEmpty() ? text : alias;
        out.append({QLatin1Char(':') + QDir::cleanPath(prefix + QLatin1Char('/') + name), name, dir.filePath(text)});
    }
    if (xml.hasError())
        *error = qrc + QStringLiteral(": ") + xml.errorString();
    return out;
}

} // namespace qrcfiles
