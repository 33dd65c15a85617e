#include "bigpicwgt.h"

#include "windowmessages.h"
#include "winmsg.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

BigPicWgt::BigPicWgt(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("BigPicWgt"));
    setStyleSheet(QStringLiteral("QWidget#BigPicWgt{background:rgba(0,0,0,200);}"));
    auto* column = new QVBoxLayout(this);
    auto* close = new QPushButton(tr("关闭"), this);
    close->setObjectName(QStringLiteral("closeBtn"));
    column->addWidget(close, 0, Qt::AlignRight);
    m_pPicture = new QLabel(this);
    m_pPicture->setObjectName(QStringLiteral("picLab"));
    m_pPicture->setScaledContents(true);
    column->addWidget(m_pPicture, 1);
    connect(close, &QPushButton::clicked, this, &BigPicWgt::CloseBigPic);
}

void BigPicWgt::SetPixmap(const QPixmap& pixmap)
{
    m_pPicture->setStyleSheet(QString());
    m_pPicture->setPixmap(pixmap);
}

void BigPicWgt::ShowStyledPic(const QString& styleSheet)
{
    m_pPicture->clear();
    m_pPicture->setStyleSheet(styleSheet);
}

void BigPicWgt::CloseBigPic()
{
    if (m_hHostWnd)
        SendMessage(HWND(m_hHostWnd), WM_MODAL_DLG_STATE, 10, 1);
    hide();
}
