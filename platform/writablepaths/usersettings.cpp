#include "usersettings.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QSettings>
#include <QVariant>
#include <QXmlStreamReader>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

using Keys = QMap<QString, QVariant>;

// The record's own format (a record of an earlier release is the installed
// file's bytes alone).
const char kRecordFormat[] = "tavlo-settings-record-1";

QByteArray readAll(const QString &path, bool *found = nullptr)
{
    QFile f(path);
    const bool ok = f.open(QIODevice::ReadOnly);
    if (found)
        *found = ok;
    return ok ? f.readAll() : QByteArray();
}

// Every temporary file of own's is named ".<own's name>.<pid>.<n>.part", the
// host's own writer naming its ".<name>.<pid>.<n>.tmp": a dead writer's are
// recognised by the pid.
QString scratchPath(const QString &own)
{
    static std::atomic<unsigned> counter{0};
    const QFileInfo info(own);
    return info.path() + QStringLiteral("/.") + info.fileName() + QLatin1Char('.') + QString::number(getpid())
        + QLatin1Char('.') + QString::number(counter++) + QStringLiteral(".part");
}

void removeStaleScratch(const QString &own)
{
    const QFileInfo info(own);
    const QString prefix = QStringLiteral(".") + info.fileName() + QLatin1Char('.');
    const QStringList names = QDir(info.path()).entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden);
    for (const QString &name : names) {
        const QString rest = name.mid(prefix.size());
        bool isPid = false;
        const qint64 pid = rest.section(QLatin1Char('.'), 0, 0).toLongLong(&isPid);
        if (!isPid || pid <= 0 || !(rest.contains(QLatin1String(".part")) || rest.endsWith(QLatin1String(".tmp"))))
            continue;
        if (pid != getpid() && kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            QFile::remove(info.path() + QLatin1Char('/') + name);
    }
}

// Replaces path with bytes in one step (a temporary file of own's renamed).
bool writeWhole(const QString &own, const QString &path, const QByteArray &bytes)
{
    const QString part = scratchPath(own);
    QFile f(part);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        f.close();
        QFile::remove(part);
        return false;
    }
    f.close();
    if (::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(part);
        return false;
    }
    return true;
}

bool renameOver(const QString &from, const QString &to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool isIni(const QString &path)
{
    return path.endsWith(QLatin1String(".ini"), Qt::CaseInsensitive);
}

// ---- INI ----

// QSettings keeps what it parsed of a path and takes it again while the
// file's size and time look the same: every parse gets a path of its own.
bool iniKeys(const QString &own, const QByteArray &bytes, Keys *keys)
{
    const QString part = scratchPath(own);
    bool ok = false;
    {
        QFile f(part);
        if (f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size()) {
            f.close();
            const QSettings s(part, QSettings::IniFormat);
            for (const QString &key : s.allKeys())
                keys->insert(key, s.value(key));
            ok = s.status() == QSettings::NoError;
        }
    }
    QFile::remove(part);
    return ok;
}

// bytes with the keys of out set (an invalid value: the key goes).
bool iniEdited(const QString &own, const QByteArray &bytes, const Keys &out, QByteArray *edited)
{
    const QString part = scratchPath(own);
    bool ok = false;
    {
        QFile f(part);
        if (f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size()) {
            f.close();
            QSettings s(part, QSettings::IniFormat);
            for (auto it = out.cbegin(); it != out.cend(); ++it) {
                if (it->isValid())
                    s.setValue(it.key(), *it);
                else
                    s.remove(it.key());
            }
            s.sync();
            ok = s.status() == QSettings::NoError;
        }
    }
    bool found = false;
    *edited = readAll(part, &found);
    QFile::remove(part);
    return ok && found;
}

// ---- XML ----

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

// The keys of a file QDom refuses, as far as it reads (the host's own
// reader takes such a file all the same).
Keys xmlKeysLeniently(const QByteArray &bytes)
{
    Keys keys;
    QXmlStreamReader xml(bytes);
    int depth = 0;
    QString tag;
    QString text;
    bool textOnly = false;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (depth == 1) {
                for (const QXmlStreamAttribute &a : xml.attributes())
                    keys.insert(QLatin1Char('@') + a.name().toString(), a.value().toString());
            } else if (depth == 2) {
                tag = xml.name().toString();
                text.clear();
                textOnly = true;
            } else {
                textOnly = false;
            }
        } else if (token == QXmlStreamReader::Characters && depth == 2 && !xml.isWhitespace()) {
            text += xml.text();
        } else if (token == QXmlStreamReader::EndElement) {
            if (depth == 2 && textOnly && !keys.contains(tag))
                keys.insert(tag, text);
            --depth;
        }
    }
    return keys;
}

void setXmlKey(QDomDocument &doc, const QString &key, const QVariant &value)
{
    QDomElement root = doc.documentElement();
    if (key.startsWith(QLatin1Char('@'))) {
        if (value.isValid())
            root.setAttribute(key.mid(1), value.toString());
        else
            root.removeAttribute(key.mid(1));
        return;
    }
    QDomElement e = root.firstChildElement(key);
    if (!value.isValid()) {
        if (!e.isNull())
            root.removeChild(e);
        return;
    }
    if (e.isNull())
        e = root.appendChild(doc.createElement(key)).toElement();
    while (!e.firstChild().isNull())
        e.removeChild(e.firstChild());
    e.appendChild(doc.createTextNode(value.toString()));
}

// ---- the record ----

// A value the program wrote for an installed one (a default folder it
// resolved): the program's, never the user's.
struct Derived
{
    QString installed;
    QString value;
};

struct Record
{
    bool found = false;
    QByteArray installed; // the installed file as own last took it
    QMap<QString, Derived> derived;
    QByteArray copyHash; // of own as written with this record
};

QByteArray hashOf(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

Record readRecord(const QString &path)
{
    Record r;
    const QByteArray bytes = readAll(path, &r.found);
    if (!r.found)
        return r;
    const QJsonObject o = QJsonDocument::fromJson(bytes).object();
    if (o.value(QStringLiteral("format")).toString() != QLatin1String(kRecordFormat)) {
        r.installed = bytes;
        return r;
    }
    r.installed = QByteArray::fromBase64(o.value(QStringLiteral("installed")).toString().toLatin1());
    r.copyHash = o.value(QStringLiteral("copy")).toString().toLatin1();
    const QJsonObject derived = o.value(QStringLiteral("derived")).toObject();
    for (auto it = derived.begin(); it != derived.end(); ++it) {
        const QJsonArray pair = it.value().toArray();
        r.derived.insert(it.key(), {pair.at(0).toString(), pair.at(1).toString()});
    }
    return r;
}

QByteArray recordBytes(const Record &r)
{
    QJsonObject derived;
    for (auto it = r.derived.cbegin(); it != r.derived.cend(); ++it)
        derived.insert(it.key(), QJsonArray{it->installed, it->value});
    QJsonObject o;
    o.insert(QStringLiteral("format"), QLatin1String(kRecordFormat));
    o.insert(QStringLiteral("installed"), QString::fromLatin1(r.installed.toBase64()));
    o.insert(QStringLiteral("copy"), QString::fromLatin1(r.copyHash));
    o.insert(QStringLiteral("derived"), derived);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QString pendingOf(const QString &record)
{
    return record + QStringLiteral(".new");
}

// A merge cut short lies in the pending record: own written with it
// (own's hash is the one it names) finishes it, else it is dropped.
void finishPending(const QString &own, const QString &record)
{
    const QString pending = pendingOf(record);
    bool found = false;
    readAll(pending, &found);
    if (!found)
        return;
    const Record r = readRecord(pending);
    bool ownFound = false;
    const QByteArray ownBytes = readAll(own, &ownFound);
    if (ownFound && !r.copyHash.isEmpty() && hashOf(ownBytes) == r.copyHash && renameOver(pending, record))
        return;
    QFile::remove(pending);
}

// Keeps a copy the merge cannot read whole beside it, once per content.
bool keepAside(const QString &own, const QByteArray &bytes)
{
    for (int n = 0; n < 1000; ++n) {
        const QString path = own + QStringLiteral(".bak") + (n ? QLatin1Char('.') + QString::number(n) : QString());
        bool found = false;
        const QByteArray there = readAll(path, &found);
        if (!found)
            return writeWhole(own, path, bytes);
        if (there == bytes)
            return true;
    }
    return false;
}

// ---- the merge ----

// The keys of own to set (an invalid value: the key goes) and the record's
// derived values that still hold.
Keys merged(const Keys &installed, const Keys &own, const Keys *record, QMap<QString, Derived> *derived)
{
    Keys out;
    QMap<QString, Derived> still;
    for (auto it = own.cbegin(); it != own.cend(); ++it) {
        const QString &key = it.key();
        const auto d = derived->constFind(key);
        const bool isDerived = d != derived->cend() && it->toString() == d->value;
        const auto now = installed.constFind(key);
        if (isDerived) {
            // The program's reading of the installed value: it follows a new one.
            if (now != installed.cend() && now->toString() != d->installed)
                out.insert(key, *now);
            else
                still.insert(key, *d);
            continue;
        }
        // With no record, every key the installed file has is the installed file's.
        const bool usersOwn = record ? !record->contains(key) || record->value(key) != *it : now == installed.cend();
        if (usersOwn)
            continue;
        if (now == installed.cend())
            out.insert(key, QVariant());
        else if (*now != *it)
            out.insert(key, *now);
    }
    for (auto it = installed.cbegin(); it != installed.cend(); ++it)
        if (!own.contains(it.key()))
            out.insert(it.key(), *it);
    *derived = still;
    return out;
}

bool parseXml(const QByteArray &bytes, QDomDocument *doc)
{
    return !bytes.isEmpty() && doc->setContent(bytes);
}

// What own is to hold (own's bytes when nothing changes); false when the
// installed file cannot be read (nothing is taken from it then).
bool mergedCopy(const QString &ownPath, const QByteArray &installedBytes, const QByteArray &ownBytes,
                Record *record, QByteArray *out, bool *keptAside)
{
    *keptAside = false;
    const bool recorded = record->found;
    if (isIni(ownPath)) {
        Keys installed, own, before;
        if (!iniKeys(ownPath, installedBytes, &installed))
            return false;
        const bool ownOk = iniKeys(ownPath, ownBytes, &own);
        const bool beforeOk = recorded && iniKeys(ownPath, record->installed, &before);
        const Keys todo = merged(installed, own, beforeOk ? &before : nullptr, &record->derived);
        if (todo.isEmpty() && ownOk) {
            *out = ownBytes;
            return true;
        }
        *keptAside = !ownOk && !ownBytes.isEmpty();
        return iniEdited(ownPath, ownOk ? ownBytes : QByteArray(), ownOk ? todo : [&] {
            Keys all = own;
            for (auto it = todo.cbegin(); it != todo.cend(); ++it)
                all.insert(it.key(), *it);
            return all;
        }(), out);
    }

    QDomDocument installed;
    if (!parseXml(installedBytes, &installed))
        return false;
    QDomDocument before;
    const bool beforeOk = recorded && parseXml(record->installed, &before);
    const Keys beforeKeys = beforeOk ? xmlKeys(before) : Keys();
    QDomDocument doc;
    const bool ownOk =
        parseXml(ownBytes, &doc) && doc.documentElement().tagName() == installed.documentElement().tagName();
    const Keys ownKeys = ownOk ? xmlKeys(doc) : xmlKeysLeniently(ownBytes);
    const Keys todo = merged(xmlKeys(installed), ownKeys, beforeOk ? &beforeKeys : nullptr, &record->derived);
    if (ownOk) {
        if (todo.isEmpty()) {
            *out = ownBytes;
            return true;
        }
        for (auto it = todo.cbegin(); it != todo.cend(); ++it)
            setXmlKey(doc, it.key(), *it);
        *out = doc.toByteArray(4);
        return true;
    }
    // The installed file's shape with every value own keeps.
    *keptAside = !ownBytes.isEmpty();
    for (auto it = ownKeys.cbegin(); it != ownKeys.cend(); ++it)
        if (!todo.contains(it.key()))
            setXmlKey(installed, it.key(), *it);
    for (auto it = todo.cbegin(); it != todo.cend(); ++it)
        setXmlKey(installed, it.key(), *it);
    *out = installed.toByteArray(4);
    return true;
}

} // namespace

QString CUserSettings::recordOf(const QString &own)
{
    const QFileInfo info(own);
    return info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".installed");
}

bool CUserSettings::follow(const QString &installed, const QString &own, const QString &recordPath)
{
    removeStaleScratch(own);
    finishPending(own, recordPath);
    bool found = false;
    const QByteArray now = readAll(installed, &found);
    if (!found)
        return true;
    Record record = readRecord(recordPath);
    bool ownFound = false;
    const QByteArray ownBytes = readAll(own, &ownFound);
    if (record.found && record.installed == now && ownFound)
        return true;

    QByteArray next;
    bool keptAside = false;
    // An installed file that cannot be read is nothing to follow, and never the record.
    if (!mergedCopy(own, now, ownBytes, &record, &next, &keptAside))
        return true;
    if (keptAside && !keepAside(own, ownBytes))
        return false;
    record.installed = now;
    record.copyHash = hashOf(next);
    if (ownFound && next == ownBytes)
        return writeWhole(own, recordPath, recordBytes(record));
    // The record first, as pending: a kill before own is written drops it, a
    // kill after it finishes it (finishPending).
    const QString pending = pendingOf(recordPath);
    if (!writeWhole(own, pending, recordBytes(record)))
        return false;
    if (!writeWhole(own, own, next)) {
        QFile::remove(pending);
        return false;
    }
    return renameOver(pending, recordPath);
}

bool CUserSettings::setDerived(const QString &own, const QString &key, const QString &installedValue,
                               const QString &value)
{
    const QString recordPath = recordOf(own);
    finishPending(own, recordPath);
    Record record = readRecord(recordPath);
    if (!record.found)
        return false;
    record.derived.insert(key, {installedValue, value});
    return writeWhole(own, recordPath, recordBytes(record));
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
