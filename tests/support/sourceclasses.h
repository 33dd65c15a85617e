#pragma once

// The classes of the source tree whose files say something, for the tests
// whose tables must have a row for each such class (a new one fails them).

#include "testpaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

// Every class with a constructor in a .cpp file under the folders (relative
// to the source tree) whose text matches, as "path/of/file.cpp:Class".
inline QStringList sourceClasses(const QStringList &dirs, const QRegularExpression &fileSays)
{
    const QString root = tavloSourceDir();
    const QRegularExpression ctor(QStringLiteral(R"(^(\w+)::\1\()"), QRegularExpression::MultilineOption);
    QStringList found;
    for (const QString &dir : dirs) {
        QDirIterator it(root + QLatin1Char('/') + dir, {QStringLiteral("*.cpp")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QString text = QString::fromUtf8(file.readAll());
            if (!text.contains(fileSays))
                continue;
            const QString rel = QDir(root).relativeFilePath(file.fileName());
            QSet<QString> names;
            auto m = ctor.globalMatch(text);
            while (m.hasNext())
                names.insert(m.next().captured(1));
            for (const QString &name : names)
                found << rel + QLatin1Char(':') + name;
        }
    }
    found.sort();
    return found;
}
