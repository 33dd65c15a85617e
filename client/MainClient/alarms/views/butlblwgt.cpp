#include "butlblwgt.h"

#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QVBoxLayout>

ButLblWgt::ButLblWgt(QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_pPlay = new QPushButton(tr("播放"), this);
    m_pPlay->setObjectName(QStringLiteral("playBtn"));
    m_pPlay->setFixedSize(64, 64);
    m_pPlay->setStyleSheet(QStringLiteral("QPushButton{border-radius:32px;background:#6186ff;color:white;}"));
    m_pLabel = new QLabel(this);
    m_pLabel->setObjectName(QStringLiteral("loadLab"));
    m_pLabel->setFixedSize(26, 26);
    m_pText = new QLabel(tr("加载中..."), this);
    m_pText->setObjectName(QStringLiteral("loadTxt"));
    column->addWidget(m_pPlay, 0, Qt::AlignCenter);
    column->addWidget(m_pLabel, 0, Qt::AlignCenter);
    column->addWidget(m_pText, 0, Qt::AlignCenter);
    m_pMovie = new QMovie(QStringLiteral(":/Skin/main/loading.gif"), QByteArray(), this);
    m_pLabel->setMovie(m_pMovie);
    m_pLabel->hide();
    m_pText->hide();
    connect(m_pPlay, &QPushButton::clicked, this, &ButLblWgt::sigButClked);
}

void ButLblWgt::ShowButton(bool button)
{
    m_pPlay->setVisible(button);
    m_pLabel->setVisible(!button);
    raise();
    show();
}

void ButLblWgt::ShowLabel(bool label)
{
    ShowButton(!label);
}

void ButLblWgt::SetLoading(bool loading)
{
    if (loading) {
        m_pPlay->hide();
        m_pLabel->show();
        m_pText->show();
        m_pMovie->start();
    } else {
        m_pMovie->stop();
        m_pLabel->hide();
        m_pText->hide();
    }
}

bool ButLblWgt::IsLabelVisible() const
{
    return m_pLabel->isVisibleTo(this);
}
