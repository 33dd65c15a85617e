#include "loginhistory.h"

#include "shelllog.h"

#include <ciphrel.h>

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QSaveFile>
#include <QSettings>
#include <QXmlStreamWriter>

#include <cstring>

namespace {

const int kCipherBufferSize = 512;
const char kDefaultHistoryKey[] = "QuillMoorBerkTx";

} // namespace

CLoginHistory::CLoginHistory()
{
    const QString folder = QDir::homePath() + QStringLiteral("/QvTavloClient/");
    m_strPath = folder + QStringLiteral("LoginHistory.xml");
    const QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("QvTavlo"),
                             QStringLiteral("platform"));
    m_strKey = settings.value(QStringLiteral("Ciphrel/HistoryKey"), QString::fromLatin1(kDefaultHistoryKey)).toString();
    if (!QDir().mkpath(folder + QStringLiteral("Dazozid")))
        MF_LOG(5, "CLoginHistory::CLoginHistory", "cannot create %s", folder.toUtf8().constData());
}

CLoginHistory::~CLoginHistory() = default;

QString CLoginHistory::EncryptText(const QString &text) const
{
    if (text.isEmpty())
        return QString();
    const QByteArray plain = text.toUtf8();
    const QByteArray key = m_strKey.toUtf8();
    char buffer[kCipherBufferSize];
    std::memset(buffer, 0, sizeof buffer);
    if (EncryptByAES(plain.constData(), plain.size(), key.constData(), key.size(), 0, 0, buffer, sizeof buffer) != 0)
        MF_LOG(5, "CLoginHistory::EncryptText", "EncryptByAES failed");
    buffer[sizeof buffer - 1] = '\0';
    return QString::fromUtf8(buffer);
}

QString CLoginHistory::DecryptText(const QString &text) const
{
    if (text.isEmpty())
        return QString();
    const QByteArray stored = text.toUtf8();
    const QByteArray key = m_strKey.toUtf8();
    char buffer[kCipherBufferSize];
    std::memset(buffer, 0, sizeof buffer);
    if (DecryptByAES(stored.constData(), stored.size(), key.constData(), key.size(), 0, 0, buffer, sizeof buffer) != 0)
        MF_LOG(5, "CLoginHistory::DecryptText", "DecryptByAES failed");
    buffer[sizeof buffer - 1] = '\0';
    return QString::fromUtf8(buffer);
}

bool CLoginHistory::readFile(QList<LoginHistoryItem> *items) const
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
    items->clear();
    for (QDomElement list = doc.documentElement().firstChildElement(QStringLiteral("userlist")); !list.isNull();
         list = list.nextSiblingElement(QStringLiteral("userlist"))) {
        for (QDomElement user = list.firstChildElement(QStringLiteral("user")); !user.isNull();
             user = user.nextSiblingElement(QStringLiteral("user"))) {
            LoginHistoryItem item;
            item.strStoredUser = user.attribute(QStringLiteral("username"));
            item.strStoredPasswd = user.attribute(QStringLiteral("password"));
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
    m_bLoaded = true;
    return items;
}

void CLoginHistory::PushItem(LoginHistoryItem item)
{
    // Without the file's entries the rewrite would drop them.
    if (!m_bLoaded)
        getUserHistoryList();
    if (!item.strPasswd.isEmpty())
        item.strStoredPasswd = EncryptText(item.strPasswd);
    if (!item.strUserName.isEmpty())
        item.strStoredUser = EncryptText(item.strUserName);
    for (int i = 0; i < m_lstItems.size(); ++i) {
        if (m_lstItems.at(i).strUserName == item.strUserName) {
            m_lstItems.removeAt(i);
            break;
        }
    }
    m_lstItems.prepend(item);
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

    QSaveFile file(m_strPath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // commit() does not notice a failing final flush.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        file.cancelWriting();
        file.commit();
        return false;
    }
    return file.commit();
}
