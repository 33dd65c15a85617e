/*
 * Builds the dialog in code: a row of buttons above a stack of three pages, two camera lists and a
 * notice. Each call with the cameras in playback empties both lists and then fills one of them or
 * turns to the notice. A row's text is the camera name, two spaces and the start time, and its
 * user data is the camera's map key; renaming and reading rows depend on that form.
 */
#include "clddownwnd.h"

#include "recalllog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Positions in the stack; the constructor must insert the pages in this order, as NoticeShown
// compares the current index with them.
const int kOnePage = 0;
const int kFourPage = 1;
const int kNoticePage = 2;

} // namespace

CldDownWnd::CldDownWnd(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
{
    // The style rule below selects by this name, so the white background applies to the dialog and
    // not to its child widgets.
    setObjectName(QStringLiteral("CldDownWnd"));
    setStyleSheet(QStringLiteral("QWidget#CldDownWnd{background-color:#ffffff;}"));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("录像下载"), this);
    m_pQueueBtn = new QPushButton(QStringLiteral("下载队列（0）"), this);
    m_pQueueBtn->setObjectName(QStringLiteral("queueBtn"));
    auto* folderBtn = new QPushButton(QStringLiteral("打开文件夹"), this);
    folderBtn->setObjectName(QStringLiteral("openFolderBtn"));
    auto* setBtn = new QPushButton(QStringLiteral("设置"), this);
    setBtn->setObjectName(QStringLiteral("settingsBtn"));
    auto* closeBtn = new QPushButton(QStringLiteral("关闭"), this);
    closeBtn->setObjectName(QStringLiteral("closeBtn"));
    top->addWidget(title);
    top->addStretch(1);
    top->addWidget(m_pQueueBtn);
    top->addWidget(folderBtn);
    top->addWidget(setBtn);
    top->addWidget(closeBtn);
    layout->addLayout(top);

    m_pPages = new QStackedWidget(this);
    m_pOneList = new QListWidget(m_pPages);
    m_pOneList->setObjectName(QStringLiteral("oneCamList"));
    m_pFourList = new QListWidget(m_pPages);
    m_pFourList->setObjectName(QStringLiteral("fourCamList"));
    m_pNotice = new QLabel(QStringLiteral("无回放中设备，无法进行下载操作"), m_pPages);
    m_pNotice->setAlignment(Qt::AlignCenter);
    m_pPages->insertWidget(kOnePage, m_pOneList);
    m_pPages->insertWidget(kFourPage, m_pFourList);
    m_pPages->insertWidget(kNoticePage, m_pNotice);
    layout->addWidget(m_pPages, 1);

    m_pToast = new QLabel(this);
    m_pToast->hide();

    connect(folderBtn, &QPushButton::clicked, this, &CldDownWnd::sigOpenSvVidFile);
    connect(setBtn, &QPushButton::clicked, this, &CldDownWnd::sigSwitchToSet);
    // Hides before it reports, so receivers find the dialog already out of sight.
    connect(closeBtn, &QPushButton::clicked, this, [this] {
        hide();
        emit sigClsClk();
    });
    hide();
}

void CldDownWnd::setPlyingCamInf(QString layout, QMap<int, CAMERA_INFORMATION> cameras, QMap<int, QString> startTimes)
{
    m_strLayout = layout;
    // Both lists are emptied, so no rows of an earlier layout remain on the page not in use.
    m_pOneList->clear();
    m_pFourList->clear();
    if (cameras.isEmpty()) {
        m_pPages->setCurrentIndex(kNoticePage);
        return;
    }
    // Every layout other than "2x2" falls to the one-camera list.
    QListWidget* list = layout == QLatin1String("2x2") ? m_pFourList : m_pOneList;
    for (auto it = cameras.constBegin(); it != cameras.constEnd(); ++it) {
        const QString name = QString::fromLocal8Bit(it.value().channelName.c_str());
        // A camera without an entry in startTimes gets an empty start time; the two spaces stay,
        // so the row still splits the same way.
        auto* item = new QListWidgetItem(name + QStringLiteral("  ") + startTimes.value(it.key()), list);
        item->setData(Qt::UserRole, it.key());
    }
    m_pPages->setCurrentWidget(list);
}

void CldDownWnd::setCldSvPath(QString path)
{
    m_strSavePath = path;
}

void CldDownWnd::readDwnUnsucCld(QString, int, int)
{
    // No unfinished download can exist before the download subsystem: the queue stays empty.
    m_nQueued = 0;
    m_pQueueBtn->setText(QStringLiteral("下载队列（%1）").arg(m_nQueued));
}

void CldDownWnd::saveDwnUnsuc(QString, int, int)
{
    // Nothing unfinished to keep; the state file of the download subsystem is left alone.
}

void CldDownWnd::upCamBkImg(CAMERA_INFORMATION camera)
{
    // Looks through both lists for rows whose stored key equals the camera's id, so the map given
    // to setPlyingCamInf has to be keyed by that id. Only the name changes: section from 1 keeps
    // what follows the first two spaces, so "Gate  08:00" renamed to "Yard" becomes "Yard  08:00".
    for (QListWidget* list : {m_pOneList, m_pFourList})
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->data(Qt::UserRole).toInt() == camera.id)
                list->item(i)->setText(QString::fromLocal8Bit(camera.channelName.c_str()) + QStringLiteral("  ")
                                       + list->item(i)->text().section(QStringLiteral("  "), 1));
}

void CldDownWnd::moveToastWnd()
{
    // The toast is a child, so it is centred in the dialog's own coordinates.
    if (m_pToast->isVisible())
        m_pToast->move((width() - m_pToast->width()) / 2, (height() - m_pToast->height()) / 2);
}

void CldDownWnd::hideToastWnd()
{
    m_pToast->hide();
}

bool CldDownWnd::NoticeShown() const
{
    return m_pPages->currentIndex() == kNoticePage;
}

QString CldDownWnd::NoticeText() const
{
    return m_pNotice->text();
}

QListWidget* CldDownWnd::CurrentList() const
{
    // Gives null on the notice page, whose widget is a label; ListedRows then returns no rows.
    return qobject_cast<QListWidget*>(m_pPages->currentWidget());
}

QStringList CldDownWnd::ListedRows() const
{
    QStringList rows;
    if (QListWidget* list = CurrentList())
        for (int i = 0; i < list->count(); ++i)
            rows << list->item(i)->text().section(QStringLiteral("  "), 0, 0);
    return rows;
}

QString CldDownWnd::QueueText() const
{
    return m_pQueueBtn->text();
}
