/*
 * Holds users' screen layouts in a map from user key to a list of screens, and moves them between
 * memory and an XML file. InitUserCfg picks the current user and loads the file; find, add,
 * rename, delete and set calls then work on that user's list in memory, and SaveCfg writes the
 * whole map out. An older file with one screen per user is imported when the new file is absent.
 * User names are encrypted in the file, and entries whose name does not decrypt are carried along
 * and written back unread.
 */
#include "screencfgmgr.h"

#include "livewallglobals.h"
#include "livewalllog.h"
#include "writablepaths.h"

#include <ciphrel.h>

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>
#include <QSettings>

#include <vector>

namespace {

const char kDefaultScreenName[] = "默认布局";
const char kDefaultLayout[] = "2x2";
// Size of the output buffer for both cipher directions; its last byte is forced to zero, so at
// most 511 bytes of text come back.
const int kCipherBufferBytes = 512;

// Taken for creating the instance and for the id counter. The ScreenCfgMgr constructor runs with
// it held and the mutex is not recursive, so calling GetUniqueId() from that constructor would
// deadlock.
QMutex &storeMutex()
{
    static QMutex mutex;
    return mutex;
}

// Incremented before use, so the first id is 1. Ids are not written to the file: a screen gets a
// new one at each load, so an id must not be stored across runs.
int g_nUniqueId = 0; // guarded by storeMutex()

// The key text of the user names in the screen files: a setting of the
// product's settings file; files of earlier installs were written with the default.
std::string screenNameKeyText()
{
    QSettings settings(CWritablePaths::platformSettings(), QSettings::IniFormat);
    return settings.value(QStringLiteral("LiveWall/ScreenNameKey"), QStringLiteral("MirthDovelQuanbet"))
        .toString()
        .toStdString();
}

// A missing, non-numeric or out-of-range attribute gives 0; "12a" also gives 0, not 12.
int intAttribute(const QDomElement &element, const char *name)
{
    bool ok = false;
    const int value = element.attribute(QLatin1String(name)).toInt(&ok, 10);
    return ok ? value : 0;
}

// Reads direct Dev children in document order. The parent is a Screen element in the new format
// and the UserItem itself in the old one.
QVector<WND_PLAY_INFO> readDevs(const QDomElement &parent)
{
    QVector<WND_PLAY_INFO> windows;
    for (QDomElement dev = parent.firstChildElement(QStringLiteral("Dev")); !dev.isNull();
         dev = dev.nextSiblingElement(QStringLiteral("Dev"))) {
        WND_PLAY_INFO window;
        window.wndIndex = intAttribute(dev, "wndIndex");
        window.chanId = intAttribute(dev, "chanId");
        window.playOrgGrp = intAttribute(dev, "playOrgGrp");
        windows.append(window);
    }
    return windows;
}

// Keeps a file that could not be read beside its name, so that the next save
// does not silently replace what a user may still want back.
void keepAside(const QString &path)
{
    const QString aside = path + QStringLiteral(".bad");
    // QFile::rename does not overwrite an existing file, so an earlier .bad copy has to go first;
    // just the latest one is kept.
    QFile::remove(aside);
    if (!QFile::rename(path, aside))
        LW_LOG(5, "ScreenCfgMgr::keepAside", "could not keep %s aside", path.toLocal8Bit().constData());
}

} // namespace

ScreenCfgMgr *ScreenCfgMgr::Instance()
{
    static ScreenCfgMgr *store = nullptr;
    if (!store) {
        QMutexLocker lock(&storeMutex());
        if (!store) {
            const QString dir = LiveWallUserDir();
            store = new ScreenCfgMgr(dir + QStringLiteral("ScreenInfo.xml"), dir + QStringLiteral("PlayHst.xml"));
        }
    }
    return store;
}

// Reads the key text but no screens; those arrive with InitUserCfg. A later change of the key
// setting does not reach this object.
ScreenCfgMgr::ScreenCfgMgr(const QString &screenFile, const QString &legacyFile)
    : m_strKeyText(screenNameKeyText())
    , m_strScreenFile(screenFile)
    , m_strLegacyFile(legacyFile)
{
}

ScreenCfgMgr::~ScreenCfgMgr() = default;

int ScreenCfgMgr::GetUniqueId()
{
    QMutexLocker lock(&storeMutex());
    return ++g_nUniqueId;
}

// The key must be set before LoadCfg, which files the default screen under m_curKey. The result is
// 0 even when a file could not be read.
int ScreenCfgMgr::InitUserCfg(const SCREEN_USER_KEY &key)
{
    m_curKey = key;
    LoadCfg();
    return 0;
}

// Chooses the source by which files exist. The map is not cleared first: users found in the file
// replace their entries in memory, unsaved changes included, and other users stay.
void ScreenCfgMgr::LoadCfg()
{
    // The file is about to be read again, so items kept from the last load would otherwise be
    // written twice by the next save.
    m_pKeptItems.reset();
    const bool legacy = QFileInfo::exists(m_strLegacyFile);
    const bool current = QFileInfo::exists(m_strScreenFile);
    if (!legacy && !current) {
        AddDefaultScreen();
    } else if (legacy && !current) {
        // The flag lets the next successful save delete the old file; until then that file remains
        // the stored copy of the imported screens.
        if (ParseOldConfigFile())
            m_bLegacyImported = true;
        else
            keepAside(m_strLegacyFile);
    } else {
        // Both: an earlier import was saved but its file could not be deleted.
        if (legacy)
            QFile::remove(m_strLegacyFile);
        if (!ParseNewConfigFile())
            keepAside(m_strScreenFile);
    }
}

void ScreenCfgMgr::AddDefaultScreen()
{
    SCREEN_INFO screen;
    screen.name = QString::fromUtf8(kDefaultScreenName);
    screen.layout = QString::fromLatin1(kDefaultLayout);
    screen.uniqueId = GetUniqueId();
    m_mapScreens[m_curKey].append(screen);
}

// Fails if the file cannot be opened or is not well-formed XML. The func argument is just the tag
// for the log lines.
bool ScreenCfgMgr::ReadDocument(const QString &path, const char *func, QDomDocument *doc) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        LW_LOG(5, func, "LoginHistory File Open Err:%s", file.errorString().toLocal8Bit().constData());
        return false;
    }
    QString error;
    if (!doc->setContent(&file, false, &error)) {
        LW_LOG(5, func, "QDomDocument setContent Err:%s", error.toLocal8Bit().constData());
        return false;
    }
    return true;
}

// True means the XML could be parsed, not that screens were found: the root's name is not checked,
// and a user item that does not decrypt does not turn the result into a failure.
bool ScreenCfgMgr::ParseNewConfigFile()
{
    QDomDocument doc;
    if (!ReadDocument(m_strScreenFile, "ScreenCfgMgr::ParseNewConfigFile", &doc))
        return false;
    const QDomElement root = doc.documentElement();
    for (QDomElement item = root.firstChildElement(QStringLiteral("UserItem")); !item.isNull();
         item = item.nextSiblingElement(QStringLiteral("UserItem")))
        ParseNewUserItem(item);
    return true;
}

bool ScreenCfgMgr::ParseOldConfigFile()
{
    QDomDocument doc;
    if (!ReadDocument(m_strLegacyFile, "ScreenCfgMgr::ParseOldConfigFile", &doc))
        return false;
    const QDomElement root = doc.documentElement();
    for (QDomElement item = root.firstChildElement(QStringLiteral("UserItem")); !item.isNull();
         item = item.nextSiblingElement(QStringLiteral("UserItem")))
        ParseOldUserItem(item);
    return true;
}

void ScreenCfgMgr::ParseNewUserItem(const QDomElement &item)
{
    SCREEN_USER_KEY key;
    if (!DecryptText(item.attribute(QStringLiteral("username")), &key.userName)) {
        // Whose screens these are is unknown (another key text?): kept as they are.
        LW_LOG(5, "ScreenCfgMgr::ParseNewUserItem", "user name does not decrypt, item kept unread");
        if (!m_pKeptItems) {
            // A document can have just one root element, so the kept items are gathered under a
            // wrapper. The wrapper itself is not written to the file.
            m_pKeptItems.reset(new QDomDocument);
            m_pKeptItems->appendChild(m_pKeptItems->createElement(QStringLiteral("Kept")));
        }
        // The item belongs to the document being parsed, which goes away after the load, so a deep
        // copy with its Screen and Dev children is taken.
        m_pKeptItems->documentElement().appendChild(m_pKeptItems->importNode(item, true));
        return;
    }
    key.companyId = intAttribute(item, "companyId");
    QVector<SCREEN_INFO> screens;
    for (QDomElement node = item.firstChildElement(QStringLiteral("Screen")); !node.isNull();
         node = node.nextSiblingElement(QStringLiteral("Screen"))) {
        SCREEN_INFO screen;
        screen.layout = node.attribute(QStringLiteral("wndType"));
        screen.name = node.attribute(QStringLiteral("ScreenName"));
        screen.uniqueId = GetUniqueId();
        screen.m_vecWndPlayInfo = readDevs(node);
        screens.append(screen);
    }
    // Assignment, not append: if the file lists the same user and company twice, the later item
    // wins.
    m_mapScreens[key] = screens;
}

// In the old format the layout and the Dev elements sit directly on the UserItem, so each item
// becomes a single screen under the default name.
void ScreenCfgMgr::ParseOldUserItem(const QDomElement &item)
{
    SCREEN_USER_KEY key;
    if (!DecryptText(item.attribute(QStringLiteral("username")), &key.userName)) {
        LW_LOG(5, "ScreenCfgMgr::ParseOldUserItem", "user name does not decrypt, item skipped");
        return;
    }
    key.companyId = intAttribute(item, "companyId");
    SCREEN_INFO screen;
    screen.name = QString::fromUtf8(kDefaultScreenName);
    screen.layout = item.attribute(QStringLiteral("wndType"));
    screen.uniqueId = GetUniqueId();
    screen.m_vecWndPlayInfo = readDevs(item);
    m_mapScreens[key] = QVector<SCREEN_INFO>{screen};
}

int ScreenCfgMgr::SaveCfg()
{
    return SaveCfgToFile() ? 0 : -1;
}

// Builds the whole document in memory before touching the disk, so a name that fails to encrypt
// leaves the existing file as it was.
bool ScreenCfgMgr::SaveCfgToFile()
{
    QDomDocument doc;
    doc.appendChild(doc.createProcessingInstruction(QStringLiteral("xml"),
                                                    QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")));
    QDomElement root = doc.createElement(QStringLiteral("ScreenInfo"));
    doc.appendChild(root);
    for (const auto &entry : m_mapScreens) {
        QString userName;
        if (!EncryptText(entry.first.userName, &userName)) {
            LW_LOG(5, "ScreenCfgMgr::SaveCfgToFile", "user name does not encrypt, nothing written");
            return false;
        }
        QDomElement item = doc.createElement(QStringLiteral("UserItem"));
        item.setAttribute(QStringLiteral("username"), userName);
        item.setAttribute(QStringLiteral("companyId"), QString::number(entry.first.companyId));
        for (const SCREEN_INFO &screen : entry.second) {
            QDomElement node = doc.createElement(QStringLiteral("Screen"));
            node.setAttribute(QStringLiteral("wndType"), screen.layout);
            node.setAttribute(QStringLiteral("ScreenName"), screen.name);
            for (const WND_PLAY_INFO &window : screen.m_vecWndPlayInfo) {
                QDomElement dev = doc.createElement(QStringLiteral("Dev"));
                dev.setAttribute(QStringLiteral("chanId"), QString::number(window.chanId));
                dev.setAttribute(QStringLiteral("wndIndex"), QString::number(window.wndIndex));
                dev.setAttribute(QStringLiteral("playOrgGrp"), QString::number(window.playOrgGrp));
                node.appendChild(dev);
            }
            item.appendChild(node);
        }
        root.appendChild(item);
    }
    // Kept items go back with their original encrypted name. They are copied again rather than
    // moved, so m_pKeptItems still has them for the next save.
    if (m_pKeptItems) {
        for (QDomNode kept = m_pKeptItems->documentElement().firstChild(); !kept.isNull();
             kept = kept.nextSibling())
            root.appendChild(doc.importNode(kept, true));
    }

    // The folder holds account data of this user only.
    const QString dir = QFileInfo(m_strScreenFile).absolutePath();
    // Permissions are set just when the folder is created here; an existing folder keeps its own.
    if (!QDir(dir).exists()) {
        if (!QDir().mkpath(dir)) {
            LW_LOG(5, "ScreenCfgMgr::SaveCfgToFile", "LoginHistory File Open Err:%s", "folder cannot be created");
            return false;
        }
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // QSaveFile writes to a temporary file and replaces the target on commit, so a failed save
    // leaves the previous file intact.
    QSaveFile file(m_strScreenFile);
    if (!file.open(QIODevice::WriteOnly)) {
        LW_LOG(5, "ScreenCfgMgr::SaveCfgToFile", "LoginHistory File Open Err:%s",
               file.errorString().toLocal8Bit().constData());
        return false;
    }
    file.write(doc.toByteArray(4));
    // commit() also fails if an earlier write failed, which is why the result of write() is not
    // looked at.
    if (!file.commit()) {
        LW_LOG(5, "ScreenCfgMgr::SaveCfgToFile", "LoginHistory File Open Err:%s",
               file.errorString().toLocal8Bit().constData());
        return false;
    }
    // Must come after the commit, since before it the old file may be the sole stored copy. If
    // removal fails the flag stays set and the next save tries again; a file already gone counts
    // as done.
    if (m_bLegacyImported) {
        if (QFile::remove(m_strLegacyFile) || !QFileInfo::exists(m_strLegacyFile))
            m_bLegacyImported = false;
    }
    return true;
}

// Empty text skips the cipher and stays empty, and DecryptText mirrors this, so an empty user name
// survives a round trip.
bool ScreenCfgMgr::EncryptText(const QString &text, QString *out) const
{
    out->clear();
    if (text.isEmpty())
        return true;
    const QByteArray in = text.toUtf8();
    std::vector<char> buffer(kCipherBufferBytes, '\0');
    if (EncryptByAES(in.constData(), in.size(), m_strKeyText.data(), int(m_strKeyText.size()), 0, 0, buffer.data(),
                     kCipherBufferBytes)
        != 0)
        return false;
    // The buffer is read as a C string up to its first zero byte; this final zero keeps the read
    // inside the buffer.
    buffer.back() = '\0';
    *out = QString::fromUtf8(buffer.data());
    return true;
}

// On failure the output is left empty. ParseNewUserItem and ParseOldUserItem rely on the result to
// tell a wrong key from a genuinely empty name.
bool ScreenCfgMgr::DecryptText(const QString &text, QString *out) const
{
    out->clear();
    if (text.isEmpty())
        return true;
    const QByteArray in = text.toUtf8();
    std::vector<char> buffer(kCipherBufferBytes, '\0');
    if (DecryptByAES(in.constData(), in.size(), m_strKeyText.data(), int(m_strKeyText.size()), 0, 0, buffer.data(),
                     kCipherBufferBytes)
        != 0)
        return false;
    buffer.back() = '\0';
    *out = QString::fromUtf8(buffer.data());
    return true;
}

// Copies the list out, so changes to the copy do not reach the store. A user without an entry
// gives -1 and leaves the argument untouched, while a user whose screens were all deleted gives 0
// and an empty list.
int ScreenCfgMgr::GetUserScreenList(const SCREEN_USER_KEY &key, QVector<SCREEN_INFO> &screens) const
{
    const auto found = m_mapScreens.find(key);
    if (found == m_mapScreens.end())
        return -1;
    screens = found->second;
    return 0;
}

// Searches the current user's list alone. The pointer leads into the vector, so adding or deleting
// a screen or reloading can invalidate it; use it at once.
SCREEN_INFO *ScreenCfgMgr::FindScreen(int uniqueId)
{
    const auto found = m_mapScreens.find(m_curKey);
    if (found == m_mapScreens.end())
        return nullptr;
    for (SCREEN_INFO &screen : found->second) {
        if (screen.uniqueId == uniqueId)
            return &screen;
    }
    return nullptr;
}

const SCREEN_INFO *ScreenCfgMgr::FindScreen(int uniqueId) const
{
    return const_cast<ScreenCfgMgr *>(this)->FindScreen(uniqueId);
}

// Needs a name, but does not check it for duplicates. The id is handed back on success only, and
// the list is created if the user has none yet.
int ScreenCfgMgr::AddScreen(const QString &name, const QString &layout, int &uniqueId)
{
    if (name.isEmpty())
        return -1;
    SCREEN_INFO screen;
    screen.name = name;
    screen.layout = layout;
    screen.uniqueId = GetUniqueId();
    m_mapScreens[m_curKey].append(screen);
    uniqueId = screen.uniqueId;
    return 0;
}

int ScreenCfgMgr::RenameScreen(int uniqueId, const QString &name)
{
    // An empty name is treated like an unknown id, so a single check covers both and the old name
    // stays.
    SCREEN_INFO *screen = name.isEmpty() ? nullptr : FindScreen(uniqueId);
    if (!screen)
        return -1;
    screen->name = name;
    return 0;
}

int ScreenCfgMgr::SetScreenLayout(int uniqueId, const QString &layout)
{
    SCREEN_INFO *screen = layout.isEmpty() ? nullptr : FindScreen(uniqueId);
    if (!screen)
        return -1;
    screen->layout = layout;
    return 0;
}

// Removing the last screen leaves an empty list, not a missing entry, so the user is still saved,
// as an item without Screen elements.
int ScreenCfgMgr::DelScreen(int uniqueId)
{
    const auto found = m_mapScreens.find(m_curKey);
    if (found == m_mapScreens.end())
        return -1;
    QVector<SCREEN_INFO> &screens = found->second;
    for (int i = 0; i < screens.size(); ++i) {
        if (screens.at(i).uniqueId == uniqueId) {
            screens.remove(i);
            return 0;
        }
    }
    return -1;
}

int ScreenCfgMgr::GetCustomScreenCfg(int uniqueId, SCREEN_INFO &screen) const
{
    const SCREEN_INFO *found = FindScreen(uniqueId);
    if (!found)
        return -1;
    screen = *found;
    return 0;
}

int ScreenCfgMgr::SetCustomScreenCfg(int uniqueId, const SCREEN_INFO &screen)
{
    // The id inside the new data must match, so that replacing a screen cannot change its id:
    // uniqueId 7 with screen.uniqueId 8 returns -1 and changes nothing.
    SCREEN_INFO *found = uniqueId == screen.uniqueId ? FindScreen(uniqueId) : nullptr;
    if (!found)
        return -1;
    *found = screen;
    return 0;
}
