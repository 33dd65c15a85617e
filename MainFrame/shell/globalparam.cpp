/*
 * Holds the static records and the helpers that work on settings, folders, versions, pictures and
 * XML. The two token secrets pass through one mutex, while the other records are plain statics
 * without a lock. Settings calls work out the path of Config.ini afresh, then let CUserSettings
 * name the file that takes writes and is read first. The folder helpers share one filtered
 * listing, and the version helpers build on one packing of two digits per part.
 */
#include "globalparam.h"

#include "aestext.h"
#include "shelllog.h"
#include "shellres.h"
#include "usersettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkInterface>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QSettings>

#include <algorithm>

TokenInfo CGlobalParam::g_TokenInfo;
UserInfo CGlobalParam::g_UserInfo;
QMap<int, QString> CGlobalParam::g_MonitorPermittion;
QString CGlobalParam::g_strCfgPath;

namespace {

// Entries the process may both read and write, hidden ones included.
const QDir::Filters kWalkFilters =
    QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot | QDir::Readable | QDir::Writable;

QFileInfoList listEntries(const QString &dirPath)
{
    return QDir(dirPath).entryInfoList(kWalkFilters, QDir::Name);
}

// Reading the path also stores it in g_strCfgPath, so that member is empty until the first
// settings access.
QString cfgPath()
{
    CGlobalParam::g_strCfgPath = QCoreApplication::applicationDirPath() + QStringLiteral("/Config.ini");
    return CGlobalParam::g_strCfgPath;
}

} // namespace

// The mutex is made on the first call, which C++ guards against concurrent callers. It is not
// recursive: code that holds it must touch the fields directly, since calling one of the four
// accessors below would deadlock.
QMutex *CGlobalParam::tokenSecretsLock()
{
    static QMutex lock;
    return &lock;
}

void CGlobalParam::SetAccessToken(const QString &token)
{
    QMutexLocker locker(tokenSecretsLock());
    g_TokenInfo.accessToken = token;
}

void CGlobalParam::SetSecretKey(const QString &key)
{
    QMutexLocker locker(tokenSecretsLock());
    g_TokenInfo.secretKey = key;
}

QString CGlobalParam::GetAccessToken()
{
    // The returned copy is made while the lock is held, so the caller can use it afterwards
    // without the lock.
    QMutexLocker locker(tokenSecretsLock());
    return g_TokenInfo.accessToken;
}

QString CGlobalParam::GetSecretKey()
{
    QMutexLocker locker(tokenSecretsLock());
    return g_TokenInfo.secretKey;
}

QVariant CGlobalParam::GetCfgValue(const QString &key, const QVariant &defaultValue)
{
    const QString installed = cfgPath();
    // Where the program folder is not the user's, the user's own Config.ini
    // (among the user's settings) comes first, key by key.
    const QString own = CUserSettings::file(installed);
    // When both paths are the same file the first lookup is skipped. The contains() test matters:
    // without it a key absent from the user's file would yield the default and hide the installed
    // value.
    if (own != installed && QFileInfo::exists(own)) {
        const QSettings settings(own, QSettings::IniFormat);
        if (settings.contains(key))
            return settings.value(key, defaultValue);
    }
    const QSettings settings(installed, QSettings::IniFormat);
    return settings.value(key, defaultValue);
}

void CGlobalParam::SetCfgValue(const QString &key, const QVariant &value)
{
    const QString installed = cfgPath();
    // This is the file GetCfgValue looks in first, so a value set here is the one read back. The
    // change is written out at the latest when settings is destroyed at the end of the call.
    QSettings settings(CUserSettings::file(installed), QSettings::IniFormat);
    settings.setValue(key, value);
}

// Works through a list in passes instead of recursing. A folder first adds its unseen children and
// stays listed; once a pass finds nothing new in it, it is removed. With folder a holding file f,
// pass one appends f, and pass two deletes f and then a, because the walk runs from the end and
// children stand behind their folder.
bool CGlobalParam::deleDir(const QString &dirPath)
{
    if (dirPath.isEmpty())
        return false;
    QFileInfoList work = listEntries(dirPath);
    // An entry that cannot be removed would otherwise be listed again by its
    // folder on every pass, for ever.
    QSet<QString> seen;
    for (const QFileInfo &info : qAsConst(work))
        seen.insert(info.absoluteFilePath());
    while (!work.isEmpty()) {
        for (int i = work.size() - 1; i >= 0; --i) {
            const QFileInfo info = work.at(i);
            const QString path = info.absoluteFilePath();
            // A link to a folder is removed as a link; walking into it would delete files outside
            // the tree.
            if (!info.isDir() || info.isSymLink()) {
                QFile::remove(path);
                work.removeAt(i);
                continue;
            }
            bool added = false;
            for (const QFileInfo &child : listEntries(path)) {
                const QString childPath = child.absoluteFilePath();
                if (!seen.contains(childPath)) {
                    seen.insert(childPath);
                    // Appending is harmless to the running loop, which counts down from i, but it
                    // may move the list's storage, which is why info is a copy and not a
                    // reference.
                    work.append(child);
                    added = true;
                }
            }
            if (!added) {
                // rmdir takes only an empty folder, so one that still holds something stays on
                // disk, yet leaves the list so that the loop ends.
                QDir().rmdir(path);
                work.removeAt(i);
            }
        }
    }
    QDir().rmdir(dirPath);
    return true;
}

bool CGlobalParam::copyFileInDir(const QString &srcDir, const QString &dstDir)
{
    if (!QDir(srcDir).exists())
        return true;
    QDirIterator it(srcDir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString srcFile = it.next();
        // The search starts just past srcDir, so the cut keeps the slash and the relative path:
        // with srcDir "/a" and dstDir "/d", "/a/b/c.txt" becomes "/d/b/c.txt". This relies on
        // srcDir having no closing slash.
        int cut = srcFile.indexOf(QLatin1Char('/'), srcDir.size());
        if (cut < 0)
            cut = srcFile.indexOf(QLatin1Char('\\'), srcDir.size());
        const QString dstFile = dstDir + (cut < 0 ? QString() : srcFile.mid(cut));
        // QFile::copy refuses to overwrite, so an existing target goes first. Its presence also
        // proves that its folder exists, so only the other branch makes folders.
        if (QFile::exists(dstFile)) {
            if (!QFile::remove(dstFile)) {
                MF_LOG(5, "CGlobalParam::copyFileInDir", "cannot delete %s", dstFile.toUtf8().constData());
                return false;
            }
        } else {
            int slash = dstFile.lastIndexOf(QLatin1Char('/'));
            if (slash < 0)
                slash = dstFile.lastIndexOf(QLatin1Char('\\'));
            if (slash > 0)
                makeDir(dstFile.left(slash));
        }
        if (!QFile::copy(srcFile, dstFile)) {
            MF_LOG(5, "CGlobalParam::copyFileInDir", "cannot copy %s to %s", srcFile.toUtf8().constData(),
                   dstFile.toUtf8().constData());
            return false;
        }
    }
    return true;
}

bool CGlobalParam::imdIfHasFie(const QString &dirPath, const QString &fileName)
{
    const QFileInfoList entries = listEntries(dirPath);
    for (int i = entries.size() - 1; i >= 0; --i) {
        if (entries.at(i).isFile() && entries.at(i).fileName() == fileName)
            return true;
    }
    return false;
}

// Takes entries from the end of the list, so it goes deep before it goes wide, and stops at the
// first match. Linked folders are not entered, which keeps a link to a parent from leading round
// in circles.
bool CGlobalParam::ifHasFie(const QString &dirPath, const QString &fileName)
{
    QFileInfoList work = listEntries(dirPath);
    QSet<QString> seen;
    while (!work.isEmpty()) {
        const QFileInfo info = work.takeLast();
        if (seen.contains(info.absoluteFilePath()))
            continue;
        seen.insert(info.absoluteFilePath());
        if (info.isFile() && info.fileName() == fileName)
            return true;
        if (info.isDir() && !info.isSymLink())
            work += listEntries(info.absoluteFilePath());
    }
    return false;
}

void CGlobalParam::makeDir(const QString &path)
{
    if (!QDir(path).exists())
        QDir().mkpath(path);
}

int CGlobalParam::getMaxVerSegNum(const QVector<versionInfo> &versions)
{
    int most = 0;
    // "2.6.1" counts 3 and an empty text still counts 1, as split returns one empty piece; only an
    // empty list gives 0.
    for (const versionInfo &version : versions)
        most = std::max(most, version.strVerCode.split(QLatin1Char('.')).size());
    return most;
}

int CGlobalParam::verStrToInt(const QString &version, int parts)
{
    QStringList pieces;
    // A text with a leading dot stays in one piece, dot included, so the conversion below fails
    // and gives 0. A closing dot is merely dropped: "2.6." reads as "2.6".
    if (version.startsWith(QLatin1Char('.'))) {
        pieces << version;
    } else {
        pieces = version.split(QLatin1Char('.'));
        if (!pieces.isEmpty() && pieces.last().isEmpty())
            pieces.removeLast();
    }
    QString joined;
    // Padding to two digits keeps the parts in their places: "2.6" with 3 parts joins to "020600",
    // which is 20600. A part of three or more digits is kept whole and shifts those before it.
    for (const QString &piece : qAsConst(pieces))
        joined += piece.size() < 2 ? QLatin1Char('0') + piece : piece;
    for (int i = pieces.size(); i < parts; ++i)
        joined += QStringLiteral("00");
    bool ok = false;
    const int number = joined.toInt(&ok, 10);
    return ok ? number : 0;
}

int CGlobalParam::compareVer(int versionNumber, const QString &version)
{
    if (versionNumber == 0 || version.isEmpty())
        return 4;
    const int digits = QString::number(versionNumber).size();
    // The number has lost the leading zero of its first part, so its digits are halved rounding
    // up: 20601 has 5 digits, hence 3 parts. "2.6" is then filled to 20600 and found lower, giving
    // 1.
    const int parts = std::max(version.split(QLatin1Char('.')).size(), (digits + 1) / 2);
    const int value = verStrToInt(version, parts);
    if (value < versionNumber)
        return 1;
    return value > versionNumber ? 2 : 3;
}

QPixmap CGlobalParam::getMaskPixmap(const QPixmap &picture, int radius)
{
    if (picture.isNull())
        return QPixmap();
    Shell_InitResources();
    const int side = 2 * radius;
    const QPixmap scaled = picture.scaled(side, side, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const QPixmap mask = QPixmap(QStringLiteral(":/Skin/MainFrame/mask.png"))
                             .scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawPixmap(0, 0, mask);
    // SourceOut keeps the picture in proportion to how transparent the mask already drawn is, and
    // wipes the mask itself: alpha 255 leaves nothing, alpha 0 the full picture.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOut);
    painter.drawPixmap(0, 0, scaled);
    painter.end();
    return QPixmap::fromImage(image);
}

QPixmap CGlobalParam::getRoundPixmap(const QPixmap &picture, int radius)
{
    const int w = picture.width();
    const int h = picture.height();
    QPixmap result(picture.size());
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const qreal r = radius;
    // The outline runs anticlockwise from the top edge, one quarter circle per corner; arcTo
    // counts angles anticlockwise from three o'clock. The radius should not exceed half the
    // shorter side, or the arcs overlap.
    QPainterPath path;
    path.moveTo(r, 0);
    path.arcTo(QRectF(0, 0, 2 * r, 2 * r), 90, 90);
    path.lineTo(0, h - r);
    path.arcTo(QRectF(0, h - 2 * r, 2 * r, 2 * r), 180, 90);
    path.lineTo(w - r, h);
    path.arcTo(QRectF(w - 2 * r, h - 2 * r, 2 * r, 2 * r), 270, 90);
    path.lineTo(w, r);
    path.arcTo(QRectF(w - 2 * r, 0, 2 * r, 2 * r), 0, 90);
    path.closeSubpath();
    painter.setClipPath(path);
    // The explicit target makes the picture fill all w x h pixels even if it carries a device
    // pixel ratio other than 1.
    painter.drawPixmap(QRect(0, 0, w, h), picture);
    painter.end();
    return result;
}

QString CGlobalParam::fileSizeToStr(int kiloBytes)
{
    // 1048576 kilobytes are one gigabyte. 512 gives "0.50MB", and 1048575, just under the limit,
    // rounds to "1024.00MB".
    if (kiloBytes < 1048576)
        return QString::number(kiloBytes / 1024.0, 'f', 2) + QStringLiteral("MB");
    return QString::number(kiloBytes / 1048576.0, 'f', 2) + QStringLiteral("GB");
}

QString CGlobalParam::getMacAddress()
{
    for (const QNetworkInterface &nic : QNetworkInterface::allInterfaces()) {
        const QNetworkInterface::InterfaceFlags flags = nic.flags();
        if ((flags & QNetworkInterface::IsUp) && (flags & QNetworkInterface::IsRunning)
            && !(flags & QNetworkInterface::IsLoopBack))
            return nic.hardwareAddress();
    }
    return QString();
}

QString CGlobalParam::getXmlNodeText(const QString &tag, const QString &xmlPath)
{
    QFile file(xmlPath);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QDomDocument doc;
    const bool parsed = doc.setContent(&file);
    file.close();
    if (!parsed)
        return QString();
    // Only direct children of the root are compared, so a tag nested deeper is not found. An
    // unreadable file, malformed XML and a missing tag all give the same empty text.
    for (QDomElement child = doc.documentElement().firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        if (child.tagName() == tag)
            return child.text();
    }
    return QString();
}

QByteArray CGlobalParam::aesDecrypt(const QString &text, const QString &key)
{
    if (text.isEmpty() || key.isEmpty())
        return QByteArray();
    // Text and key go in as UTF-8 bytes; the result is taken over by length, so zero bytes in it
    // do not cut it short.
    return QByteArray::fromStdString(DecryptAesText(text.toUtf8().toStdString(), key.toUtf8().toStdString()));
}
