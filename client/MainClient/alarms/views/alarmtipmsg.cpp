/*
 * Shows a tip that closes and deletes itself, by timer or by its parent's signal. The text drives
 * the rest: the constructor, FolderForText and the click handler each compare it with the same two
 * constants to decide whether a folder can be opened and which one.
 */
#include "alarmtipmsg.h"

#include "alarmdialogsres.h"
#include "alarmviewsglobals.h"
#include "cfgaccessor.h"
#include "moduleglobals.h"
#include "ui_alarmtipmsg.h"
#include "xlogr.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

namespace alertdesk {

namespace {

// Callers must pass exactly these texts; any other wording leaves the tip without its button.
const QString kSnapOk = QStringLiteral("抓图成功");
const QString kRecOk = QStringLiteral("录像保存成功");

} // namespace

CTipMsg::CTipMsg(QWidget* parent, int nType, QString text)
    : QWidget(parent)
    , ui(new Ui::TipMsg)
{
    AlarmDialogs_InitResources();
    ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint);
    // Closing deletes the tip, so a caller must not use its pointer after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::NonModal);
    if (nType == 1)
        ui->label->setStyleSheet(QStringLiteral("border-image: url(:/alarmdialogs/Skin/main/icon_error.png);"));
    else
        ui->label->setStyleSheet(QStringLiteral("border-image: url(:/alarmdialogs/Skin/main/icon_correct.png);"));
    ui->msg->setText(text.isEmpty() ? tr("操作无权限") : text);
    ui->openBtn->setVisible(text == kSnapOk || text == kRecOk);
    connect(ui->openBtn, &QPushButton::clicked, this, &CTipMsg::OnOpenBtnClicked);
    // Connected by name because the parent's class need not declare the signal; asking the
    // meta-object first avoids a failed connect.
    if (parent && parent->metaObject()->indexOfSignal("HideWndSignal()") >= 0)
        connect(parent, SIGNAL(HideWndSignal()), this, SLOT(close()));
    // With this as the context, the timer does nothing if the tip has gone earlier.
    QTimer::singleShot(3000, this, &QWidget::close);
}

CTipMsg::~CTipMsg()
{
    delete ui;
}

QString CTipMsg::FolderForText(const QString& text)
{
    const char* key = text == kSnapOk ? "snap_folder" : text == kRecOk ? "rec_folder" : nullptr;
    if (!key)
        return QString();
    return QString::fromLocal8Bit(CCfgAccessor::Instance()->GetCfgValue(g_pCfgPath.get(), key, "").c_str());
}

void CTipMsg::OnOpenBtnClicked()
{
    const QString text = ui->msg->text();
    if (text != kSnapOk && text != kRecOk)
        return;
    // Only a folder that exists opens, through the desktop, never a command line.
    const QString folder = FolderForText(text);
    const QFileInfo info(folder);
    // A relative path such as "snap" would depend on the working directory, so it is refused;
    // isDir() is also false for a missing folder.
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder) || !info.isDir()) {
        xlogr_Print(2, kAlertDeskLogModule, "<%d>\t<%s>,folder not found", __LINE__, "CTipMsg::OnOpenBtnClicked");
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
}

} // namespace alertdesk
