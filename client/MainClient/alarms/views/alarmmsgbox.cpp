#include "alarmmsgbox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace alertdesk {

CMsgBox::CMsgBox(QWidget* parent, int nBtnType, int nIconType, const QString& text)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("CMsgBox"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(360, 180);
    setStyleSheet(QStringLiteral("QDialog#CMsgBox{background:white;border:1px solid #cfd4e5;}"));
    auto* column = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    m_pIcon = new QLabel(this);
    m_pIcon->setObjectName(QStringLiteral("iconLab"));
    m_pIcon->setFixedSize(24, 24);
    m_pText = new QLabel(this);
    m_pText->setObjectName(QStringLiteral("msgLab"));
    m_pText->setWordWrap(true);
    top->addWidget(m_pIcon);
    top->addWidget(m_pText, 1);
    column->addLayout(top, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton(tr("确定"), this);
    ok->setObjectName(QStringLiteral("okBtn"));
    buttons->addWidget(ok);
    auto* cancel = new QPushButton(tr("取消"), this);
    cancel->setObjectName(QStringLiteral("cancelBtn"));
    cancel->setVisible(nBtnType == 0);
    buttons->addWidget(cancel);
    column->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, [this] { Answer(2); });
    connect(cancel, &QPushButton::clicked, this, [this] { Answer(1); });
    SetMsgInfo(nIconType, text);
}

void CMsgBox::SetMsgText(const QString& text)
{
    m_pText->setText(text);
}

void CMsgBox::SetMsgInfo(int nIconType, const QString& text)
{
    m_nIcon = nIconType;
    m_pIcon->setStyleSheet(nIconType == 2 ? QStringLiteral("background:#e06060;border-radius:12px;")
                                          : QStringLiteral("background:#6186ff;border-radius:12px;"));
    SetMsgText(text);
}

QString CMsgBox::MsgText() const
{
    return m_pText->text();
}

void CMsgBox::Answer(int nOper)
{
    hide();
    emit sigClsMsgBx(nOper);
}

} // namespace alertdesk
