/*
 * Turns Handover's command line into task values and then decides whether they may be acted on.
 * parse only collects: it logs what it reads and rejects nothing, so its results count as
 * unchecked until refusal has returned an empty string. refusal compares them with the folders on
 * disk, in the order program folder, launcher, program names, version folders, and returns the
 * text of the first failure. Paths are compared in canonical form, with symbolic links resolved.
 */
#include "handoverargs.h"

#include "handoverlog.h"

#include <QDir>
#include <QFileInfo>

namespace {

const char kTxtBadPath[] = "更新程序的主exe路径错误";
const char kTxtNoVersion[] = "版本数量错误，无新版本";
const char kTxtClose[] = "关闭更新程序的主exe失败";

const char kOwnFolder[] = "MainFrameTmpUp";

// Accepts one path component only: "a/b", ".." and a name with an embedded null character fail,
// while "..a" passes.
bool isPlainName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// canonicalRoot must already be canonical and have no trailing slash. The added slash keeps
// "/data/dl2" from counting as inside "/data/dl"; the root itself doesn't count either. A path
// that doesn't exist has an empty canonical form and fails.
bool isInside(const QString &path, const QString &canonicalRoot)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return !canonical.isEmpty() && canonical.startsWith(canonicalRoot + QLatin1Char('/'));
}

} // namespace

void CHandoverArgs::parse(const QStringList &lstArg)
{
    HO_LOG(3, "Handover::parseArgLst", "parseArgLst in");
    HO_LOG(3, "Handover::parseArgLst", "cmd lst size:%d", int(lstArg.size()));
    for (const QString &arg : lstArg) {
        HO_LOG(3, "Handover::parseArgLst", "cmd string:%s", local(arg).constData());
        // The launcher writes every key at the start of its argument.
        if (arg.startsWith(QLatin1String("uptsktype:"))) {
            // Text that is no number gives 0, which refusal turns down because it accepts type 1
            // only.
            m_tTskInfo.nTaskType = arg.mid(10).toInt();
            HO_LOG(3, "Handover::parseArgLst", "taskType:%d", m_tTskInfo.nTaskType);
        } else if (arg.startsWith(QLatin1String("appid:"))) {
            m_tTskInfo.nAppId = arg.mid(6).toInt();
            HO_LOG(3, "Handover::parseArgLst", "nAppId:%d", m_tTskInfo.nAppId);
        } else if (arg.startsWith(QLatin1String("mainexe:"))) {
            m_tTskInfo.strMainExeDir = arg.mid(8);
            HO_LOG(3, "Handover::parseArgLst", "m_tTskInfo.strMainExeDir:%s", local(m_tTskInfo.strMainExeDir).constData());
        } else if (arg.startsWith(QLatin1String("subexeNms:"))) {
            for (const QString &name : arg.mid(10).split(QLatin1Char('?'), Qt::SkipEmptyParts)) {
                m_tTskInfo.vecStrAllRelExeName.append(name);
                HO_LOG(3, "Handover::parseArgLst", "strExeNm:%s in vecStrAllRelExeName", local(name).constData());
            }
        } else if (arg.startsWith(QLatin1String("allVerNums:"))) {
            m_nVerNum = arg.mid(11).toInt();
            HO_LOG(3, "Handover::parseArgLst", "m_nVerNum:%d", m_nVerNum);
        } else if (arg.startsWith(QLatin1String("version:"))) {
            // For "version:3decpDir:/tmp/v3" split is 9, so mid(8, 1) yields "3" and mid(17)
            // yields "/tmp/v3". Without the second key the argument is skipped.
            const int split = arg.indexOf(QLatin1String("decpDir:"));
            if (split < 0)
                continue;
            const int ver = arg.mid(8, split - 8).toInt();
            const QString folder = arg.mid(split + 8);
            // A version given twice keeps its last folder. An unreadable number becomes key 0,
            // which refusal rejects.
            m_mapVerDcpFleDir.insert(ver, folder);
            HO_LOG(3, "Handover::parseArgLst", "nVerInt:%d strPath:%s", ver, local(folder).constData());
        }
    }
    // A wrong count is only logged; refusal goes by the map's entries.
    if (m_nVerNum != m_mapVerDcpFleDir.size())
        HO_LOG(5, "Handover::parseArgLst",
               "m_nVerNum != m_mapVerDcpFleDir.size() m_nVerNum:%d m_mapVerDcpFleDir.size():%d", m_nVerNum,
               int(m_mapVerDcpFleDir.size()));
    HO_LOG(3, "Handover::parseArgLst", "parseArgLst end");
}

QString CHandoverArgs::programDirOf(const QString &strOwnDir)
{
    // "/opt/app/MainFrameTmpUp" gives "/opt/app". The folder name is tested after links are
    // resolved, and a folder that doesn't exist gives an empty result.
    const QFileInfo own(QFileInfo(strOwnDir).canonicalFilePath());
    if (own.filePath().isEmpty() || own.fileName() != QLatin1String(kOwnFolder))
        return QString();
    return own.path();
}

QString CHandoverArgs::refusal(const QString &strOwnDir, const QString &strDownloadBase) const
{
    const QString programDir = programDirOf(strOwnDir);
    if (programDir.isEmpty()) {
        HO_LOG(5, "CHandoverArgs::refusal", "not run from %s: %s", kOwnFolder, local(strOwnDir).constData());
        return QString::fromUtf8(kTxtBadPath);
    }
    const QFileInfo mainExe(m_tTskInfo.strMainExeDir);
    // Both sides are canonical, so a link in the launcher's place that leads to another file is
    // refused.
    if (m_tTskInfo.nTaskType != 1 || !mainExe.isFile()
        || mainExe.canonicalFilePath() != programDir + QLatin1Char('/') + QLatin1String(CHandoverArgs::kLauncherName)) {
        HO_LOG(5, "CHandoverArgs::refusal", "not the launcher: %s (type %d)", local(m_tTskInfo.strMainExeDir).constData(),
               m_tTskInfo.nTaskType);
        return QString::fromUtf8(kTxtBadPath);
    }
    // An empty list passes: sub-programs are optional.
    for (const QString &name : m_tTskInfo.vecStrAllRelExeName) {
        if (!isPlainName(name)) {
            HO_LOG(5, "CHandoverArgs::refusal", "not a program name: %s", local(name).constData());
            return QString::fromUtf8(kTxtClose);
        }
    }
    const QString base = QFileInfo(strDownloadBase).canonicalFilePath();
    if (m_mapVerDcpFleDir.isEmpty() || base.isEmpty())
        return QString::fromUtf8(kTxtNoVersion);
    // One bad entry refuses the whole update. The map runs in ascending order, so the lowest bad
    // version is the one logged.
    for (auto it = m_mapVerDcpFleDir.constBegin(); it != m_mapVerDcpFleDir.constEnd(); ++it) {
        if (it.key() < 1 || !QFileInfo(it.value()).isDir() || !isInside(it.value(), base)) {
            HO_LOG(5, "CHandoverArgs::refusal", "version %d folder refused: %s", it.key(), local(it.value()).constData());
            return QString::fromUtf8(kTxtNoVersion);
        }
    }
    return QString();
}
