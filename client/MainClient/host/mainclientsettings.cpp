// MainClient: the settings page. Every local setting lives in global_cfg.cfg
// and is written the moment it changes; the modules that use it are told.

#include "mainclient.h"

#include "configmgr.h"
#include "hostconstants.h"
#include "hostglobals.h"
#include "httpclient.h"
#include "jsonparse.h"
#include "livewall.h"
#include "plaintooltip.h"
#include "recallview.h"
#include "ui_mainclient.h"
#include "usersettings.h"
#include "windowmessages.h"
#include "xlogr.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QStandardPaths>

namespace {

const char kCfgFile[] = "global_cfg.cfg";

Config::CConfigMgr* Cfg()
{
    return Config::CConfigMgr::GetInstance();
}

// The settings file holds text in the system's local 8-bit encoding. FromLocal8 is the reverse
// step, so the two must change together or stored paths with non-ASCII characters stop reading
// back.
std::string Local8(const QString& s)
{
    return s.toLocal8Bit().toStdString();
}

QString FromLocal8(const std::string& s)
{
    return QString::fromLocal8Bit(s.c_str());
}

// Where snapshots ("capture"), local recordings ("video") and cloud downloads
// ("cloud") go until the user picks a folder: the user's own picture, video
// and download folders, never the program's folder, which an update or a
// fresh copy of the program replaces.
QString DefaultFolder(const char* word)
{
    // The download folder serves "cloud" and also any word the two tests below do not match.
    QStandardPaths::StandardLocation where = QStandardPaths::DownloadLocation;
    if (qstrcmp(word, "capture") == 0)
        where = QStandardPaths::PicturesLocation;
    else if (qstrcmp(word, "video") == 0)
        where = QStandardPaths::MoviesLocation;
    // Qt returns an empty string when it cannot determine the location. Without the fallback to
    // the home folder the result would be "/QvTavlo", at the root of the drive.
    QString base = QStandardPaths::writableLocation(where);
    if (base.isEmpty())
        base = QDir::homePath();
    return base + QStringLiteral("/QvTavlo");
}

} // namespace

// Fills the page from the file, except for the message push box, whose state comes from the
// server. May run more than once: connections and list items are reset before they are added
// again.
void MainClient::LoadSettings()
{
    CHttpClient* client = CHttpClient::getInstance();
    // Dropping the old connection first keeps exactly one. Otherwise every further load would make
    // OnGetMsgFreeResult run once more per answer. The connection is made before the request, so
    // the answer finds its slot.
    disconnect(client, &CHttpClient::GetMsgFreeStatusSignal, this, &MainClient::OnGetMsgFreeResult);
    connect(client, &CHttpClient::GetMsgFreeStatusSignal, this, &MainClient::OnGetMsgFreeResult);
    client->HttpGetMsgFreeStatus();

    LoadImgSnapPath();
    LoadVideoSavePath();
    LoadCldSavePath();

    // Both switches are stored as words and compared exactly: any text other than "true", even
    // "1", shows as off.
    m_pUi->alarmSoundCtrl->setChecked(Cfg()->GetValue(kCfgFile, "alarm_msic_on", "true") == "true");
    m_pUi->recdMthdChkBx->setChecked(Cfg()->GetValue(kCfgFile, "recd_first_play_loc", "true") == "true");

    // A second load would otherwise append the four names again, and the position in this list is
    // the level that gets stored.
    m_pUi->videoLevelCmb->clear();
    m_pUi->videoLevelCmb->addItems({QStringLiteral("流畅"), QStringLiteral("均衡"), QStringLiteral("高清"),
                                    QStringLiteral("超清")});
    // Valid levels are 0 to 3, the positions in the list above. A stored 7 or -1 becomes 2, the
    // third entry, so the box always has a selection.
    int level = Cfg()->GetIntValue(kCfgFile, "video_level", 2);
    if (level < 0 || level > 3)
        level = 2;
    m_pUi->videoLevelCmb->setCurrentIndex(level);
    m_nCurVideoLevel = level;

    m_pUi->openAiChkBx->setChecked(Cfg()->GetIntValue(kCfgFile, "open_ai", 0) != 0);
}

void MainClient::LoadImgSnapPath()
{
    LoadFolder("snap_folder", "capture", m_pUi->snapimagepath_ctl);
}

void MainClient::LoadVideoSavePath()
{
    LoadFolder("rec_folder", "video", m_pUi->videosavepath_ctl);
}

void MainClient::LoadCldSavePath()
{
    LoadFolder("cld_folder", "cloud", m_pUi->cldVdSvPathLE);
}

// Shared by the three folder settings. The word serves both as the default handed to the lookup
// and as the selector for DefaultFolder, so an entry still holding "video" is recognised as not
// yet chosen and replaced by a full path.
void MainClient::LoadFolder(const char* key, const char* word, QLineEdit* edit)
{
    QString path = FromLocal8(Cfg()->GetValue(kCfgFile, key, word));
    // A default word, a placeholder or any relative name becomes the default
    // folder, written for the modules that read the file; in the user's copy
    // of the installed file it stays the installed default's, which an
    // upgrade may change.
    if (!QDir::isAbsolutePath(path)) {
        // Kept because path is overwritten next, and setDerived needs the old value as well as the
        // one derived from it.
        const QString stored = path;
        path = DefaultFolder(word);
        CUserSettings::setDerived(m_strCfgPath, QString::fromLatin1(key), stored, path);
        Cfg()->SetValue(kCfgFile, key, Local8(path));
    }
    // Checked at every load, so a folder deleted since the last run is made again, missing parents
    // included.
    if (!QFileInfo::exists(path))
        QDir().mkpath(path);
    // Only the display is normalised: D:\rec\a shows as D:/rec/a, while an absolute path in the
    // file stays as it was written. The extra replace covers platforms where Qt does not treat the
    // backslash as a separator.
    edit->setText(QDir::fromNativeSeparators(path).replace(QLatin1Char('\\'), QLatin1Char('/')));
    // Shows the start of a long path; setText leaves the cursor, and so the visible part, at the
    // end.
    edit->setCursorPosition(0);
    SetFolderToolTip(edit);
}

// Gives the field a tooltip only when its text does not fit. Call it after each change of the
// text, since a path that fits must also clear the tip of an earlier, longer one.
void MainClient::SetFolderToolTip(QLineEdit* edit)
{
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(14);
    // Measured in the fixed font above, not the field's own. A path 300 pixels wide in a 260 pixel
    // field gets the tip, one of 200 pixels gets none.
    const int width = QFontMetrics(font).horizontalAdvance(edit->text());
    edit->setToolTip(width > edit->width() ? PlainTextToolTip(edit->text()) : QString());
}

// Replaces the system folder dialog. The function receives the parent, the title and the start
// folder, and returns an empty string for a cancelled choice. An empty function brings the system
// dialog back.
void MainClient::setFolderPicker(std::function<QString(QWidget*, const QString&, const QString&)> picker)
{
    m_folderPicker = std::move(picker);
}

// Puts the chosen folder in the field but does not store it: the caller saves on true. On false
// the field and the file are unchanged.
bool MainClient::PickFolder(QLineEdit* edit)
{
    // Opens one level above the current folder: for D:/rec/video the dialog starts in D:/rec,
    // where the folder itself can be seen and picked.
    const QString start = QFileInfo(edit->text()).absolutePath();
    const QString title = QStringLiteral("选择路径");
    const QString chosen = m_folderPicker
        ? m_folderPicker(this, title, start)
        : QFileDialog::getExistingDirectory(this, title, start, QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty())
        return false;
    // The modules take the folder in a ";"-separated construction string.
    if (chosen.contains(QLatin1Char(';'))) {
        xlogr_Print(4, HostConst::kLogModule, "<%d>\t<%s>,folder with \";\" refused", __LINE__, "MainClient::PickFolder");
        ShowMsgBox(1, 2, QStringLiteral("路径中不能包含“;”，请重新选择"));
        return false;
    }
    edit->setText(chosen);
    // Playback is told here and not in the save step, so calling SaveCldVdPath2CfgFile alone does
    // not reach an open playback page.
    if (edit == m_pUi->cldVdSvPathLE && m_PModulePlayBack)
        m_PModulePlayBack->setCldSvPath(chosen);
    edit->setCursorPosition(0);
    SetFolderToolTip(edit);
    return true;
}

// Stores what the field shows at this moment, so it must run after PickFolder has set the text.
// The folder is made first, so that it is there for modules reading the new value.
void MainClient::SaveFolder(const char* key, QLineEdit* edit)
{
    const QString path = edit->text();
    if (!QFileInfo::exists(path))
        QDir().mkpath(path);
    Cfg()->SetValue(kCfgFile, key, Local8(path));
}

void MainClient::OnImageSavePathBtnClicked()
{
    if (PickFolder(m_pUi->snapimagepath_ctl))
        SaveImgPath2ConfigFile();
}

void MainClient::OnRecordSaveDirBtnClicked()
{
    if (PickFolder(m_pUi->videosavepath_ctl))
        SaveRecPath2ConfigFile();
}

void MainClient::slot_cldVdSavePathBtnClk()
{
    if (PickFolder(m_pUi->cldVdSvPathLE))
        SaveCldVdPath2CfgFile();
}

void MainClient::SaveImgPath2ConfigFile()
{
    SaveFolder("snap_folder", m_pUi->snapimagepath_ctl);
}

void MainClient::SaveRecPath2ConfigFile()
{
    SaveFolder("rec_folder", m_pUi->videosavepath_ctl);
}

void MainClient::SaveCldVdPath2CfgFile()
{
    SaveFolder("cld_folder", m_pUi->cldVdSvPathLE);
}

void MainClient::OnPushMsgMusicCtrChanged()
{
    const bool on = m_pUi->alarmSoundCtrl->isChecked();
    Cfg()->SetValue(kCfgFile, "alarm_msic_on", on ? "true" : "false");
    // SendMessage returns only after the window has handled the message; the file already holds
    // the new value by then.
    if (m_pMainFrameHwnd)
        SendMessage(m_pMainFrameHwnd, WM_MONITOR_MSIC, on ? 1 : 0, 0);
}

void MainClient::slot_recdPlayLocaChged()
{
    const bool local = m_pUi->recdMthdChkBx->isChecked();
    Cfg()->SetValue(kCfgFile, "recd_first_play_loc", local ? "true" : "false");
    // 1 and 2 are the same codes BuildCmdLine writes. A playback page created later takes its
    // value from the check box there, so nothing is lost when none exists yet.
    if (m_PModulePlayBack)
        m_PModulePlayBack->setLocOrCld(local ? 1 : 2);
}

void MainClient::OnGlobalVideoLevelChanged(int index)
{
    // Qt reports -1 when a combo box has no selection; that is stored as 2, the same fallback as
    // in LoadSettings.
    if (index < 0 || index > 3)
        index = 2;
    // The file is written first. If that fails, neither m_nCurVideoLevel nor the live view
    // changes, and both stay at the level last stored.
    if (!Cfg()->SetIntValue(kCfgFile, "video_level", index)) {
        xlogr_Print(5, HostConst::kLogModule, "<%d>\t<%s>,OnGlobalVideoLevelChanged set value failed", __LINE__,
                    "MainClient::OnGlobalVideoLevelChanged");
        return;
    }
    m_nCurVideoLevel = index;
    if (m_pModulePlayReal)
        m_pModulePlayReal->SetVideoLevel(index);
}

void MainClient::Slot_openAiChanged()
{
    const bool on = m_pUi->openAiChkBx->isChecked();
    Cfg()->SetIntValue(kCfgFile, "open_ai", on ? 1 : 0);
    if (m_pModulePlayReal)
        m_pModulePlayReal->SetOpenAIFlag(on);
    if (m_PModulePlayBack)
        m_PModulePlayBack->SetOpenAIFlag(on);
}

void MainClient::OnMsgPushCtrlClicked()
{
    CHttpClient* client = CHttpClient::getInstance();
    disconnect(client, &CHttpClient::SetMsgFreeStatusSignal, this, &MainClient::OnSetMsgFreeResult);
    connect(client, &CHttpClient::SetMsgFreeStatusSignal, this, &MainClient::OnSetMsgFreeResult);
    // The server's flag is the opposite of the box: push switched on sends 0, switched off sends
    // 1. OnGetMsgFreeResult turns it round again when reading.
    client->HttpSetMsgFreeStatus(m_pUi->msgPushCtrl->isChecked() ? 0 : 1);
}

void MainClient::OnGetMsgFreeResult(QString qstrResult)
{
    int isFree = 0;
    CJsonParse parse;
    // An answer that cannot be parsed leaves the box as it is.
    if (parse.ParseGetMsgFreeResult(qstrResult.toLocal8Bit().toStdString(), &isFree))
        m_pUi->msgPushCtrl->setChecked(isFree == 0);
}

void MainClient::OnSetMsgFreeResult(QString)
{
    // The connection lasts for one answer; the next click makes it again. The result text is not
    // used.
    disconnect(CHttpClient::getInstance(), &CHttpClient::SetMsgFreeStatusSignal, this,
               &MainClient::OnSetMsgFreeResult);
}
