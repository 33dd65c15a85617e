#include "curverwnd.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CCurVerWnd::CCurVerWnd(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("curVerWnd"));
    auto *layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignCenter);
    m_pName = new QLabel(this);
    m_pVer = new QLabel(this);
    auto *ok = new QPushButton(QStringLiteral("确定"), this);
    layout->addWidget(m_pName);
    layout->addWidget(m_pVer);
    layout->addWidget(ok);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

void CCurVerWnd::setCustomInfo(QString logoPath, QString name)
{
    Q_UNUSED(logoPath)
    m_pName->setText(name);
}

void CCurVerWnd::setCurVer(QString ver)
{
    m_pVer->setText(QStringLiteral("当前版本：%1").arg(ver));
}

void CCurVerWnd::setCurState(int state)
{
    Q_UNUSED(state)
}
