// MainFrame: the installed versions in "dependConfig/Version.xml" (the
// launcher's "mainframe@ver", one "appver@app_id@ver" per application).

#include "mainframe.h"

#include "lstverinfofile.h"
#include "shelllog.h"
#include "versionfilelock.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QXmlStreamReader>

void MainFrame::readLocaVerInfo()
{
    m_strAppDir = QCoreApplication::applicationDirPath();
    const QString dir = m_strAppDir + QStringLiteral("/dependConfig");
    if (!QDir(dir).exists())
        return;
    QFile file(dir + QStringLiteral("/Version.xml"));
    if (!file.exists() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes a = xml.attributes();
        if (xml.name() == QLatin1String("mainframe")) {
            m_strCurMainFrmVer = a.value(QLatin1String("ver")).toString();
        } else if (xml.name() == QLatin1String("appver")) {
            bool ok = false;
            int id = a.value(QLatin1String("app_id")).toInt(&ok);
            if (!ok)
                id = -1;
            if (a.hasAttribute(QLatin1String("ver")) && id > 0)
                m_mapAppIdLocVer.insert(id, a.value(QLatin1String("ver")).toString());
        }
    }
    if (xml.hasError())
        MF_LOG(3, "MainFrame::readLocaVerInfo", "version.xml parse Error:%s Row num:%d Col num:%d byte diff:%d",
               local(xml.errorString()).constData(), int(xml.lineNumber()), int(xml.columnNumber()),
               int(xml.characterOffset()));
    file.close();
}

bool MainFrame::chgVerXmlFile(int nAppId, QString strLastVer)
{
    // Id 0 is the launcher, whose version only the engine writes.
    if (nAppId <= 0)
        return false;
    m_strAppDir = QCoreApplication::applicationDirPath();
    const QString path = m_strAppDir + QStringLiteral("/dependConfig/Version.xml");
    // An install of the engine may be swapping the file in: wait for it, and
    // keep it from starting until this change is written.
    CVersionFileLock lock(m_strAppDir);
    if (!lock.isHeld()) {
        MF_LOG(5, "MainFrame::chgVerXmlFile", "Version.xml busy:%s", local(path).constData());
        return false;
    }
    QFile in(path);
    // Read-only: the file is never created here.
    if (!in.exists() || !in.open(QIODevice::ReadOnly | QIODevice::Text)) {
        MF_LOG(5, "MainFrame::chgVerXmlFile", "fail open Version.xml:%s", local(path).constData());
        return false;
    }
    QDomDocument doc;
    if (!doc.setContent(&in)) {
        MF_LOG(5, "MainFrame::chgVerXmlFile", "fail setContent Version.xml:%s", local(path).constData());
        in.close();
        return false;
    }
    in.close();

    QDomElement root = doc.documentElement();
    if (m_mapAppIdLocVer.contains(nAppId)) {
        for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
            bool ok = false;
            if (e.tagName() == QLatin1String("appver")
                && e.attribute(QStringLiteral("app_id")).toInt(&ok) == nAppId && ok) {
                e.setAttribute(QStringLiteral("ver"), strLastVer);
                break;
            }
        }
    } else {
        QDomElement app = doc.createElement(QStringLiteral("appver"));
        app.setAttribute(QStringLiteral("app_id"), nAppId);
        app.setAttribute(QStringLiteral("ver"), strLastVer);
        root.appendChild(app);
    }
    m_mapAppIdLocVer.insert(nAppId, strLastVer);

    // Whole or not at all: a crash in the middle leaves the old file.
    if (!CLstVerInfoFile::saveXml(doc, path)) {
        MF_LOG(5, "MainFrame::chgVerXmlFile", "fail write open Version.xml:%s", local(path).constData());
        return false;
    }
    MF_LOG(2, "MainFrame::chgVerXmlFile", "change version xml");
    return true;
}
