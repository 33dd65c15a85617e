#include "usersettings.h"

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QSaveFile>
#include <QSettings>

namespace {

using Keys = QMap<QString, QString>;

QByteArray readAll(const QString &path, bool *found = nullptr)
{
    QFile f(path);
    const bool ok = f.open(QIODevice::ReadOnly);
    if (found)
        *found = ok;
    return ok ? f.readAll() : QByteArray();
}

bool writeWhole(const QString &path, const QByteArray &bytes)
{
    QSaveFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit();
}

bool isIni(const QString &path)
{
    return path.endsWith(QLatin1String(".ini"), Qt::CaseInsensitive);
}

// An XML file's keys: "@name" for the root's attributes, the tag for each
// child of the root that holds text only.
Keys xmlKeys(const QDomDocument &doc)
{
    Keys keys;
    const QDomElement root = doc.documentElement();
    const QDomNamedNodeMap attributes = root.attributes();
    for (int i = 0; i < attributes.count(); ++i) {
        const QDomAttr a = attributes.item(i).toAttr();
        keys.insert(QLatin1Char('@') + a.name(), a.value());
    }
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        if (e.firstChildElement().isNull() && !keys.contains(e.tagName()))
            keys.insert(e.tagName(), e.text());
    return keys;
}

Keys xmlKeys(const QByteArray &bytes)
{
    QDomDocument doc;
    return doc.setContent(bytes) ? xmlKeys(doc) : Keys();
}

void setXmlKey(QDomDocument &doc, const QString &key, const QString *value)
{
    QDomElement root = doc.documentElement();
    if (key.startsWith(QLatin1Char('@'))) {
        if (value)
            root.setAttribute(key.mid(1), *value);
        else
            root.removeAttribute(key.mid(1));
        return;
    }
    QDomElement e = root.firstChildElement(key);
    if (!value) {
        if (!e.isNull())
            root.removeChild(e);
        return;
    }
    if (e.isNull())
        e = root.appendChild(doc.createElement(key)).toElement();
    while (!e.firstChild().isNull())
        e.removeChild(e.firstChild());
    e.appendChild(doc.createTextNode(*value));
}

Keys iniKeys(const QString &path)
{
    Keys keys;
    if (!QFileInfo::exists(path))
        return keys;
    const QSettings s(path, QSettings::IniFormat);
    for (const QString &key : s.allKeys())
        keys.insert(key, s.value(key).toString());
    return keys;
}

// The keys whose value own is to take from installed (a null string: the
// key goes), record being the installed file as own last took it.
QMap<QString, QString> changes(const Keys &installed, const Keys &own, const Keys &record)
{
    QMap<QString, QString> out;
    for (auto it = installed.cbegin(); it != installed.cend(); ++it) {
        const auto mine = own.constFind(it.key());
        const auto before = record.constFind(it.key());
        const bool usersOwn = mine != own.cend() && (before == record.cend() || *mine != *before);
        if (!usersOwn && (mine == own.cend() || *mine != *it))
            out.insert(it.key(), *it);
    }
    for (auto it = record.cbegin(); it != record.cend(); ++it) {
        const auto mine = own.constFind(it.key());
        if (!installed.contains(it.key()) && mine != own.cend() && *mine == *it)
            out.insert(it.key(), QString());
    }
    return out;
}

bool followIni(const QString &installed, const QString &own, const QString &record)
{
    const QMap<QString, QString> todo = changes(iniKeys(installed), iniKeys(own), iniKeys(record));
    if (todo.isEmpty())
        return true;
    QSettings s(own, QSettings::IniFormat);
    for (auto it = todo.cbegin(); it != todo.cend(); ++it) {
        if (it->isNull())
            s.remove(it.key());
        else
            s.setValue(it.key(), *it);
    }
    s.sync();
    return s.status() == QSettings::NoError;
}

bool followXml(const QByteArray &installedBytes, const QString &own, const QString &record)
{
    QDomDocument installed;
    if (!installed.setContent(installedBytes))
        return true; // nothing to follow
    bool found = false;
    const QByteArray ownBytes = readAll(own, &found);
    QDomDocument doc;
    if (!found || !doc.setContent(ownBytes) || doc.documentElement().tagName() != installed.documentElement().tagName())
        return writeWhole(own, installedBytes);
    const QMap<QString, QString> todo = changes(xmlKeys(installed), xmlKeys(doc), xmlKeys(readAll(record)));
    if (todo.isEmpty())
        return true;
    for (auto it = todo.cbegin(); it != todo.cend(); ++it)
        setXmlKey(doc, it.key(), it->isNull() ? nullptr : &*it);
    return writeWhole(own, doc.toByteArray(4));
}

} // namespace

QString CUserSettings::recordOf(const QString &own)
{
    const QFileInfo info(own);
    return info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".installed");
}

bool CUserSettings::follow(const QString &installed, const QString &own, const QString &record)
{
    bool found = false;
    const QByteArray now = readAll(installed, &found);
    if (!found)
        return true;
    bool recorded = false;
    const QByteArray before = readAll(record, &recorded);
    if (recorded && before == now && QFileInfo::exists(own))
        return true;
    // No record yet: the installed file as it is now stands for it.
    if (!recorded && !writeWhole(record, now))
        return false;
    const bool ok = isIni(own) ? followIni(installed, own, record) : followXml(now, own, record);
    return ok && (before == now || writeWhole(record, now));
}

QString CUserSettings::file(const CWritablePaths::Layout &layout, const QString &installedPath)
{
    const QString own = QFile::decodeName(
        CWritablePaths::settingsFile(layout, QFile::encodeName(installedPath).toStdString()).c_str());
    if (own != installedPath)
        follow(installedPath, own, recordOf(own));
    return own;
}

QString CUserSettings::file(const QString &installedPath)
{
    const QString own = CWritablePaths::settingsFile(installedPath);
    if (own == installedPath)
        return own;
    // Once a process: the package manager upgrades between starts.
    static QMutex lock;
    static QSet<QString> followed;
    QMutexLocker locker(&lock);
    if (!followed.contains(own) && follow(installedPath, own, recordOf(own)))
        followed.insert(own);
    return own;
}
