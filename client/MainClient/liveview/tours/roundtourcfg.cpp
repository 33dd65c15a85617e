/*
 * Reads the tour options from XML into a map of user name, then company, and writes that whole map
 * back. Init() decrypts each name on the way in and SaveRoundTourInfo() encrypts it on the way
 * out, so the map and its lookups work on plain names. SetExcludeOfflineDev() changes memory only
 * and needs a save to last. Since a save replaces the file with the map's content, Init() has to
 * run first or the options stored earlier are lost.
 */
#include "roundtourcfg.h"

#include "ciphrel.h"
#include "livewalllog.h"
#include "writablepaths.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QTextStream>

namespace {
const char kDefaultKey[] = "PlinkerVosadoGrumth";
const int kCipherBufSize = 512;
} // namespace

CRoundTourCfg::CRoundTourCfg(const QString& filePath)
    : m_strFilePath(filePath)
{
    if (m_strFilePath.isEmpty())
        m_strFilePath = QDir::homePath() + QStringLiteral("/QvTavloClient/RoundTour.xml");
    const QSettings settings(CWritablePaths::platformSettings(), QSettings::IniFormat);
    m_strKey = settings.value(QStringLiteral("Tours/UserNameKey"), QString::fromLatin1(kDefaultKey)).toString();
}

QString CRoundTourCfg::encryptName(const QString& name) const
{
    // An empty name skips the cipher and stays empty; decryptName does the same, so it survives a
    // save and a load.
    if (name.isEmpty())
        return QString();
    const QByteArray in = name.toUtf8();
    const QByteArray key = m_strKey.toUtf8();
    char out[kCipherBufSize] = {};
    EncryptByAES(in.constData(), in.size(), key.constData(), key.size(), 0, 0, out, sizeof(out));
    // fromUtf8 reads up to the first zero byte, so the last byte is forced to zero to keep the
    // read inside the buffer.
    out[kCipherBufSize - 1] = '\0';
    return QString::fromUtf8(out);
}

QString CRoundTourCfg::decryptName(const QString& text) const
{
    if (text.isEmpty())
        return QString();
    const QByteArray in = text.toUtf8();
    const QByteArray key = m_strKey.toUtf8();
    char out[kCipherBufSize] = {};
    DecryptByAES(in.constData(), in.size(), key.constData(), key.size(), 0, 0, out, sizeof(out));
    out[kCipherBufSize - 1] = '\0';
    return QString::fromUtf8(out);
}

void CRoundTourCfg::Init()
{
    QFile file(m_strFilePath);
    // Without a readable file the map stays as it is; on a first run that means empty, and each
    // lookup then answers false.
    if (!file.open(QIODevice::ReadOnly)) {
        LW_LOG(5, "CRoundTourCfg::Init", "CRoundTourCfg File Open Err:%s", file.errorString().toUtf8().constData());
        return;
    }
    QDomDocument doc;
    QString err;
    if (!doc.setContent(&file, &err)) {
        LW_LOG(5, "CRoundTourCfg::Init", "QDomDocument setContent Err:%s", err.toUtf8().constData());
        return;
    }
    for (QDomNode n = doc.documentElement().firstChild(); !n.isNull(); n = n.nextSibling()) {
        const QDomElement e = n.toElement();
        // Comments and elements with other tags are passed over, and as they never enter the map,
        // the next save drops them.
        if (e.isNull() || e.tagName() != QLatin1String("UserItem"))
            continue;
        RoundTourItem item;
        item.username = decryptName(e.attribute(QStringLiteral("username")));
        item.companyId = e.attribute(QStringLiteral("companyId")).toInt();
        bool ok = false;
        // Only a value that parses to 1 sets the option: "1" gives true, while "0", "2", "true" or
        // a missing attribute give false.
        item.excludeOfflineDev = e.attribute(QStringLiteral("excludeOfflineDev")).toInt(&ok) == 1 && ok;
        // insert replaces, so of two entries for the same user and company the later one in the
        // file counts.
        m_mapItems[item.username].insert(item.companyId, item);
    }
}

bool CRoundTourCfg::SaveRoundTourInfo()
{
    const QFileInfo info(m_strFilePath);
    if (!QDir().mkpath(info.absolutePath())) {
        LW_LOG(5, "CRoundTourCfg::SaveRoundTourInfo", "CRoundTourCfg File Open Err:%s", "cannot create the folder");
        return false;
    }
    QDomDocument doc;
    doc.appendChild(doc.createProcessingInstruction(QStringLiteral("xml"),
                                                    QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")));
    QDomElement root = doc.createElement(QStringLiteral("RoundTourInfo"));
    doc.appendChild(root);
    for (const QMap<int, RoundTourItem>& byCompany : qAsConst(m_mapItems)) {
        for (const RoundTourItem& item : byCompany) {
            QDomElement e = doc.createElement(QStringLiteral("UserItem"));
            e.setAttribute(QStringLiteral("username"), encryptName(item.username));
            e.setAttribute(QStringLiteral("companyId"), QString::number(item.companyId));
            e.setAttribute(QStringLiteral("excludeOfflineDev"),
                           item.excludeOfflineDev ? QStringLiteral("1") : QStringLiteral("0"));
            root.appendChild(e);
        }
    }
    // QSaveFile writes to a temporary file and replaces the real one in commit(), so a return
    // before that leaves the old file untouched.
    QSaveFile file(m_strFilePath);
    if (!file.open(QIODevice::WriteOnly)) {
        LW_LOG(5, "CRoundTourCfg::SaveRoundTourInfo", "CRoundTourCfg File Open Err:%s",
               file.errorString().toUtf8().constData());
        return false;
    }
    QTextStream out(&file);
    out.setCodec("UTF-8");
    doc.save(out, 4, QDomNode::EncodingFromDocument);
    // The text stream has its own buffer; it must be emptied into the file before commit(), or the
    // end of the document would be missing.
    out.flush();
    if (!file.commit()) {
        LW_LOG(5, "CRoundTourCfg::SaveRoundTourInfo", "CRoundTourCfg File Open Err:%s",
               file.errorString().toUtf8().constData());
        return false;
    }
    return true;
}

void CRoundTourCfg::SetExcludeOfflineDev(RoundTourItem item)
{
    m_mapItems[item.username].insert(item.companyId, item);
}

void CRoundTourCfg::GetExcludeOfflineDev(QString strUserName, int nCompanyId, bool* pbExclude) const
{
    // The result is set to false before the lookup, so an unknown user or company reads as "do not
    // exclude".
    if (!pbExclude)
        return;
    *pbExclude = false;
    const auto user = m_mapItems.constFind(strUserName);
    if (user == m_mapItems.constEnd())
        return;
    const auto item = user->constFind(nCompanyId);
    if (item != user->constEnd())
        *pbExclude = item->excludeOfflineDev;
}
