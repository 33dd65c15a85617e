/*
 * Asks a question and reports which button answered it. The constructor fits the form to the
 * wanted buttons and icon; each button's slot passes its code to closeWith, which hides the box
 * and emits the code with the current id.
 */
#include "msgbox.h"

#include "orgtreeres.h"
#include "ui_msgbox.h"

#include <QGraphicsDropShadowEffect>

CMsgBox::CMsgBox(QWidget* parent, int nBtnType, int nIconType, QString strText, QString strOkText)
    : QDialog(parent)
    , m_pUi(new Ui::MsgBox)
{
    OrgTree_InitResources();
    m_pUi->setupUi(this);

    setWindowOpacity(1.0);
    setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_TranslucentBackground);

    if (nBtnType == 0) {
        // strOkText is used for this button type alone; with type 1 the argument has no effect.
        m_pUi->okBtn->setText(strOkText);
    } else if (nBtnType == 1) {
        m_pUi->cancelBtn->hide();
        m_pUi->okBtn->move(m_pUi->okBtn->x() + 80, m_pUi->okBtn->y());
    }

    if (nIconType == 0 || nIconType == 1)
        m_pUi->iconLabel->setStyleSheet("border-image: url(:/orgtree/Skin/msgbox/icon_hint.png);");
    else if (nIconType == 2)
        m_pUi->iconLabel->setStyleSheet("border-image: url(:/orgtree/Skin/msgbox/icon_error.png);");

    m_pUi->textLabel->setText(strText);

    // These connections go by name, so a renamed slot still compiles but its button stops working.
    connect(m_pUi->closeBtn, SIGNAL(clicked()), this, SLOT(OnCloseBtnClicked()));
    connect(m_pUi->okBtn, SIGNAL(clicked()), this, SLOT(OnOkBtnClicked()));
    connect(m_pUi->cancelBtn, SIGNAL(clicked()), this, SLOT(OnCancelBtnClicked()));

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(10);
    shadow->setColor(QColor(97, 134, 255, 127));
    // The shadow falls 4 pixels downwards, unlike an even glow.
    shadow->setOffset(0, 4);
    m_pUi->mainFrame->setGraphicsEffect(shadow);
}

CMsgBox::~CMsgBox()
{
    delete m_pUi;
}

void CMsgBox::SetId(int id)
{
    // The id is read at the click, so it must be set before the question is shown and left
    // unchanged until the answer.
    m_nId = id;
}

void CMsgBox::SetText(QString strText)
{
    m_pUi->textLabel->setText(strText);
}

void CMsgBox::OnCloseBtnClicked()
{
    closeWith(1);
}

void CMsgBox::OnOkBtnClicked()
{
    closeWith(2);
}

void CMsgBox::OnCancelBtnClicked()
{
    closeWith(3);
}

void CMsgBox::closeWith(int nOper)
{
    // Hiding comes first so that a handler can show the box again for a next question; the other
    // way round, that showing would be undone.
    hide();
    emit sigClsMsgBx(nOper, m_nId);
}
