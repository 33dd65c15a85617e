/*
 * Keeps the list of past sign-ins in memory and in an XML file, with names and passwords
 * encrypted. Reading fills m_lstItems with both the stored and the plain form of each entry, and
 * PushItem changes that list and writes all of it back. Since writeFile uses the stored texts,
 * entries that didn't change are written without being encrypted again. userKey supplies the key
 * for both directions and asks the secret store as seldom as it can.
 */
#include "loginhistory.h"

#include "shelllog.h"
#include "writablepaths.h"

#include <ciphreluserkey.h>

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QSaveFile>
#include <QSettings>
#include <QXmlStreamWriter>

namespace {

// Key of the files that earlier versions wrote; never used for writing.
const char kOldHistoryKey[] = "QuillMoorBerkTx";

} // namespace

CLoginHistory::CLoginHistory()
{
    const QString folder = QDir::homePath() + QStringLiteral("/QvTavloClient/");
    m_strPath = folder + QStringLiteral("LoginHistory.xml");
    const QSettings settings(CWritablePaths::platformSettings(), QSettings::IniFormat);
    // The settings file may name another old key; the built-in one is only the default.
    m_strOldKey = settings.value(QStringLiteral("Ciphrel/HistoryKey"), QString::fromLatin1(kOldHistoryKey)).toString();
    // mkpath creates the missing parents too, so this also makes the folder that holds the history
    // file.
    if (!QDir().mkpath(folder + QStringLiteral("Dazozid")))
        MF_LOG(5, "CLoginHistory::CLoginHistory", "cannot create %s", folder.toUtf8().constData());
}

CLoginHistory::~CLoginHistory() = default;

// An empty result means there is no key. While only reading, the store is asked a single time even
// when it has no answer: five entries with ten texts cause one query. With create set it is asked
// again for as long as the key is empty, so a later PushItem can still succeed.
QString CLoginHistory::userKey(bool create)
{
    // Asked once while only reading: the secret store may be slow to answer.
    if (m_strKey.isEmpty() && (create || !m_bKeyAsked)) {
        m_strKey = QString::fromStdString(CiphrelUserKey::key(create));
        m_bKeyAsked = true;
    }
    return m_strKey;
}

// An empty text stays empty, which is how a password that isn't remembered is stored. A failure
// also gives an empty text, so PushItem checks for a key before it encrypts.
QString CLoginHistory::EncryptText(const QString &text)
{
    if (text.isEmpty())
        return QString();
    std::string stored;
    if (!CiphrelUserKey::encrypt(text.toStdString(), userKey(true).toStdString(), &stored)) {
        MF_LOG(5, "CLoginHistory::EncryptText", "no key: nothing stored");
        return QString();
    }
    return QString::fromStdString(stored);
}

// Tries the user's key first and the old key second. *old becomes true only when the old key was
// the one that worked, so a text that neither key opens comes back empty with *old false.
QString CLoginHistory::decryptStored(const QString &text, bool *old)
{
    *old = false;
    if (text.isEmpty())
        return QString();
    const std::string stored = text.toStdString();
    std::string plain;
    const QString key = userKey(false);
    if (!key.isEmpty() && CiphrelUserKey::decrypt(stored, key.toStdString(), &plain))
        return QString::fromStdString(plain);
    if (!m_strOldKey.isEmpty() && CiphrelUserKey::decrypt(stored, m_strOldKey.toStdString(), &plain)) {
        *old = true;
        return QString::fromStdString(plain);
    }
    MF_LOG(4, "CLoginHistory::DecryptText", "a stored text does not decrypt");
    return QString();
}

QString CLoginHistory::DecryptText(const QString &text)
{
    bool old = false;
    return decryptStored(text, &old);
}

bool CLoginHistory::readFile(QList<LoginHistoryItem> *items)
{
    QFile file(m_strPath);
    if (!file.open(QIODevice::ReadOnly)) {
        MF_LOG(4, "CLoginHistory::getUserHistoryList", "cannot open %s: %s", m_strPath.toUtf8().constData(),
               file.errorString().toUtf8().constData());
        return false;
    }
    QDomDocument doc;
    QString error;
    int line = 0;
    if (!doc.setContent(&file, &error, &line)) {
        MF_LOG(5, "CLoginHistory::getUserHistoryList", "not XML (line %d): %s", line, error.toUtf8().constData());
        return false;
    }
    // Cleared only after the file has been parsed, so a failed read leaves the caller's list
    // untouched.
    items->clear();
    for (QDomElement list = doc.documentElement().firstChildElement(QStringLiteral("userlist")); !list.isNull();
         list = list.nextSiblingElement(QStringLiteral("userlist"))) {
        for (QDomElement user = list.firstChildElement(QStringLiteral("user")); !user.isNull();
             user = user.nextSiblingElement(QStringLiteral("user"))) {
            LoginHistoryItem item;
            item.strStoredUser = user.attribute(QStringLiteral("username"));
            item.strStoredPasswd = user.attribute(QStringLiteral("password"));
            // An entry that doesn't decrypt is still added, with empty plain texts. Its stored
            // texts are kept, so a rewrite of the file can put them back.
            item.strPasswd = DecryptText(item.strStoredPasswd);
            item.strUserName = DecryptText(item.strStoredUser);
            items->append(item);
        }
    }
    return true;
}

QList<LoginHistoryItem> CLoginHistory::getUserHistoryList()
{
    QList<LoginHistoryItem> items;
    if (!readFile(&items))
        return QList<LoginHistoryItem>();
    m_lstItems = items;
    // Set only after a successful read. After a failure PushItem therefore tries to read again.
    m_bLoaded = true;
    return items;
}

void CLoginHistory::PushItem(LoginHistoryItem item)
{
    // Without the file's entries the rewrite would drop them.
    if (!m_bLoaded)
        getUserHistoryList();
    if (userKey(true).isEmpty()) {
        MF_LOG(5, "CLoginHistory::PushItem", "no key for the history: sign-in not recorded");
        return;
    }
    // Entries of an earlier version go back under the user's key.
    for (LoginHistoryItem &entry : m_lstItems) {
        // The items carry no mark of the key they were read with, so the stored texts are
        // decrypted once more to find out.
        bool oldUser = false;
        bool oldPasswd = false;
        decryptStored(entry.strStoredUser, &oldUser);
        decryptStored(entry.strStoredPasswd, &oldPasswd);
        if (oldUser)
            entry.strStoredUser = EncryptText(entry.strUserName);
        if (oldPasswd)
            entry.strStoredPasswd = EncryptText(entry.strPasswd);
    }
    // A password that isn't remembered leaves the stored text empty, and because the new item
    // replaces the old entry, a password saved earlier is dropped with it.
    if (!item.strPasswd.isEmpty())
        item.strStoredPasswd = EncryptText(item.strPasswd);
    if (!item.strUserName.isEmpty())
        item.strStoredUser = EncryptText(item.strUserName);
    // The plain names are compared. With A, B, C in the list, a sign-in by C gives C, A, B.
    for (int i = 0; i < m_lstItems.size(); ++i) {
        if (m_lstItems.at(i).strUserName == item.strUserName) {
            m_lstItems.removeAt(i);
            break;
        }
    }
    m_lstItems.prepend(item);
    // The list keeps the new entry even if the write fails, so the next PushItem writes it too.
    if (!writeFile())
        MF_LOG(5, "CLoginHistory::PushItem", "cannot write %s", m_strPath.toUtf8().constData());
}

bool CLoginHistory::writeFile() const
{
    QByteArray bytes;
    QXmlStreamWriter writer(&bytes);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(4);
    writer.writeStartDocument(QStringLiteral("1.0"));
    writer.writeStartElement(QStringLiteral("LoginHistory"));
    writer.writeStartElement(QStringLiteral("userlist"));
    for (const LoginHistoryItem &item : m_lstItems) {
        writer.writeEmptyElement(QStringLiteral("user"));
        writer.writeAttribute(QStringLiteral("username"), item.strStoredUser);
        writer.writeAttribute(QStringLiteral("password"), item.strStoredPasswd);
    }
    writer.writeEndDocument();

    // QSaveFile writes to a temporary file and replaces the real one only in commit(), so a
    // failure on the way leaves the old history in place.
    QSaveFile file(m_strPath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Set before any content is written, so the passwords are at no time in a file with wider
    // permissions.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // commit() does not notice a failing final flush.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        // After cancelWriting, commit() throws the temporary file away instead of renaming it.
        file.cancelWriting();
        file.commit();
        return false;
    }
    return file.commit();
}
