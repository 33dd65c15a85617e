/*
 * Turns one set of offered versions, full packages or incremental ones, into a prompt and the
 * user's answer into a signal. setNewVerInfo picks the set, keys it by version number in
 * m_mapVerAndInfo and settles the package type and force flag; the button and key handlers read
 * those fields later, so it has to run before the user can answer. Accepting emits sigRtnwUp and
 * leaves the dialog open with its button disabled, while the close button on a forced offer emits
 * sigForceUpExit before closing.
 */
#include "newversionwnd.h"

#include "desktopwindows.h"
#include "globalparam.h"
#include "ui_newversionwnd.h"
#include "updateconstants.h"
#include "updateres.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOption>

namespace {

// Versions into the map by their number over n parts; a later equal key wins.
void fillMap(const QVector<versionInfo> &list, QMap<int, versionInfo> &map)
{
    // One segment count for the whole list, so that versions written with different numbers of
    // parts get keys on the same scale.
    const int n = CGlobalParam::getMaxVerSegNum(list);
    for (const versionInfo &v : list)
        map.insert(CGlobalParam::verStrToInt(v.strVerCode, n), v);
}

} // namespace

CNewVersionWnd::CNewVersionWnd(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , ui(new Ui::NewVersionWnd)
{
    UpdateWnds_InitResources();
    ui->setupUi(this);
    setAttribute(Qt::WA_TranslucentBackground);
    // The dark veil round the card marks the page as waiting for an answer:
    // where nothing composites the window it darkens a copy of the page.
    DesktopWindows::setVeil(this);
    connect(ui->closeBtn, &QPushButton::clicked, this, &CNewVersionWnd::OnCloseBtnClicked);
    connect(ui->cancelBtn, &QPushButton::clicked, this, &CNewVersionWnd::OnCloseBtnClicked);
    connect(ui->updateBtn, &QPushButton::clicked, this, &CNewVersionWnd::OnUpdateBtnClicked);
    ui->updateContent->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical{width:6px;background:#ffffff;margin:0px;border:none;}"
        "QScrollBar::handle:vertical{background:#cfd4e5;border-radius:3px;min-height:20px;}"
        "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0px;}"
        "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:#ffffff;}"));
    // The hint label stays hidden until an update is started or the system-update text is set.
    ui->cancelBtn->hide();
    ui->appUpNtLbl->hide();
}

// The form object is no QObject child and needs its own delete; the widgets it points to belong to
// the dialog.
CNewVersionWnd::~CNewVersionWnd()
{
    delete ui;
}

// Full packages win: if there is at least one, the incremental list is stored but not offered. The
// newest version is taken from the end of the list, not from the map, so callers must pass each
// list oldest first.
int CNewVersionWnd::setNewVerInfo(QVector<versionInfo> vecIncVerInfo, QVector<versionInfo> vecFullVerInfo,
                                  QString strAppNm, int nAppId)
{
    m_vecIncVerInfo = vecIncVerInfo;
    m_vecFullVerInfo = vecFullVerInfo;
    m_nAppId = nAppId;
    // The dialog can be filled again after an accepted offer, so the disabled button, the hint and
    // the old map entries are undone first.
    ui->updateBtn->setEnabled(true);
    ui->appUpNtLbl->hide();
    m_mapVerAndInfo.clear();

    const QString title = strAppNm.isEmpty() ? tr("发现新版本") : tr("[%1]发现新版本").arg(strAppNm);
    auto showOffer = [this](const versionInfo &last, int kiloBytes) {
        ui->versionLab->setText(QStringLiteral("V") + last.strVerCode);
        // Notes are plain text: what the service sends is never markup.
        ui->updateContent->setPlainText(last.strUpContent);
        ui->updateBtn->setText(tr("立即更新") + QStringLiteral("(") + CGlobalParam::fileSizeToStr(kiloBytes)
                               + QStringLiteral(")"));
    };
    if (!m_vecFullVerInfo.isEmpty()) {
        m_nVerType = 1;
        fillMap(m_vecFullVerInfo, m_mapVerAndInfo);
        ui->titelLbl->setText(title);
        // A full package stands alone, so only the last entry's size and force flag count, even
        // when the map holds several.
        const versionInfo &last = m_vecFullVerInfo.last();
        showOffer(last, last.nFileSize);
        m_nForceUp = last.nForceUpd ? 1 : 0;
    } else {
        m_nVerType = 0;
        ui->titelLbl->setText(title);
        if (m_vecIncVerInfo.size() == 1) {
            fillMap(m_vecIncVerInfo, m_mapVerAndInfo);
            const versionInfo &only = m_vecIncVerInfo.first();
            showOffer(only, only.nFileSize);
            m_nForceUp = only.nForceUpd;
        } else if (m_vecIncVerInfo.size() > 1) {
            fillMap(m_vecIncVerInfo, m_mapVerAndInfo);
            // Incremental packages add up: sizes of 100, 200 and 300 show as 600 on the button,
            // and one forced step, even an older one, makes the whole offer forced.
            int size = 0;
            int forced = 0;
            for (const versionInfo &v : qAsConst(m_vecIncVerInfo)) {
                size += v.nFileSize;
                if (v.nForceUpd == 1)
                    forced = 1;
            }
            showOffer(m_vecIncVerInfo.last(), size);
            m_nForceUp = forced;
        }
    }
    // Comes after the branches because it needs the final force flag and replaces the button text
    // that showOffer has just set.
    if (m_bSystemUpdated) {
        ui->updateBtn->setText(m_nForceUp == 1 && m_nAppId == 0 ? tr("退出") : tr("知道了"));
        ui->appUpNtLbl->setText(tr(updateui::kSystemUpdateHint));
        ui->appUpNtLbl->show();
    }
    return m_nForceUp;
}

// Changes the button only; whether Esc works depends on the force flag.
void CNewVersionWnd::setCloseBtnVisible(bool bVisible)
{
    ui->closeBtn->setVisible(bVisible);
}

void CNewVersionWnd::OnUpdateBtnClicked()
{
    if (m_bSystemUpdated) {
        // The same test that chose "退出" as the button text, so the exit signal goes out only when
        // the button said so. Otherwise the click just closes the prompt.
        if (m_nForceUp == 1 && m_nAppId == 0)
            emit sigForceUpExit(m_nAppId);
        close();
        return;
    }
    ui->appUpNtLbl->setText(tr("您可到右上角\"升级管理\"中查看进度"));
    emit sigRtnwUp(m_mapVerAndInfo, m_nVerType, m_nAppId, m_nForceUp);
    // Stops a second click from sending the same offer again; the next setNewVerInfo enables the
    // button.
    ui->updateBtn->setEnabled(false);
    ui->updateBtn->setText(tr("正在更新，请耐心等待"));
    ui->appUpNtLbl->show();
}

void CNewVersionWnd::OnCloseBtnClicked()
{
    // Both closeBtn and cancelBtn arrive here, and only closeBtn on a forced offer reports an
    // exit. Unlike the update button, this also applies to applications, so the receiver gets the
    // id to tell them from the launcher, which is 0.
    if (sender() && sender()->objectName() == QLatin1String("closeBtn") && m_nForceUp == 1)
        emit sigForceUpExit(m_nAppId);
    close();
}

void CNewVersionWnd::keyPressEvent(QKeyEvent *event)
{
    // A forced update cannot be skipped with Esc.
    if (event->key() == Qt::Key_Escape && m_nForceUp == 1) {
        event->accept();
        return;
    }
    // Without a forced offer Esc reaches QDialog, which rejects the dialog, and no exit signal is
    // sent.
    QDialog::keyPressEvent(event);
}

void CNewVersionWnd::paintEvent(QPaintEvent *event)
{
    // Draws the style's own widget background, so that a style sheet set on the dialog itself
    // still shows although paintEvent is overridden.
    Q_UNUSED(event)
    QStyleOption opt;
    opt.initFrom(this);
    QPainter p(this);
    style()->drawPrimitive(QStyle::PE_Widget, &opt, &p, this);
}
