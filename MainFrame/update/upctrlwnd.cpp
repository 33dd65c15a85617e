#include "upctrlwnd.h"

#include <QLabel>
#include <QVBoxLayout>

UpCtrlWnd::UpCtrlWnd(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("upCtrlWnd"));
    resize(360, 420);
    auto *layout = new QVBoxLayout(this);
    m_pText = new QLabel(QStringLiteral("暂无更新任务"), this);
    layout->addWidget(m_pText);
}

void UpCtrlWnd::setItemTaskStat(int nAppId, taskState state)
{
    m_tasks.insert(nAppId, state);
    m_pText->setText(QStringLiteral("%1 个更新任务").arg(m_tasks.size()));
}

void UpCtrlWnd::setCustomName(QString logoPath, QString name)
{
    Q_UNUSED(logoPath)
    setWindowTitle(name);
}
