/*
 * Builds the box from its form, centres it on the parent and ties its three buttons to slots that
 * end the dialog. OK gives Accepted; the other ways out give Rejected, which is what exec()
 * returns to the caller. Each way also schedules deletion, so the pointer must not be used once
 * control is back in the event loop.
 */
#include "msgbox.h"

#include "hostres.h"
#include "namedpixmap.h"
#include "ui_msgbox.h"

#include <QGraphicsDropShadowEffect>

CMsgBox::CMsgBox(QWidget* parent, int nBtnType, int nIconType, QString strText, bool bDeleteOnClose)
    : QDialog(parent)
    , m_pUi(new Ui::MsgBox)
    , m_pParent(parent)
{
    // Comes before setupUi and the icons below, which take their images from the resources.
    Host_InitResources();
    m_pUi->setupUi(this);
    setWindowOpacity(1);
    setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
    if (bDeleteOnClose)
        setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_TranslucentBackground);

    if (nBtnType == 1) {
        // With Cancel hidden, OK moves 80 pixels to the right from its place in the form.
        m_pUi->okbtn->move(m_pUi->okbtn->x() + 80, m_pUi->okbtn->y());
        m_pUi->cancelbtn->hide();
    }
    if (nIconType == 0 || nIconType == 1)
        m_pUi->piclabel->setPixmap(NamedPixmap::load(QStringLiteral(":/mainclient/skin/msgbox/icon_hint.png")));
    else if (nIconType == 2)
        m_pUi->piclabel->setPixmap(NamedPixmap::load(QStringLiteral(":/mainclient/skin/msgbox/icon_error.png")));
    m_pUi->msgtext->setText(strText);

    connect(m_pUi->okbtn, &QPushButton::clicked, this, &CMsgBox::OnOkBtnClicked);
    connect(m_pUi->cancelbtn, &QPushButton::clicked, this, &CMsgBox::OnCancelBtnClicked);
    connect(m_pUi->closebtn, &QPushButton::clicked, this, &CMsgBox::OnCloseBtnClicked);
    auto* shadow = new QGraphicsDropShadowEffect(m_pUi->widget);
    shadow->setBlurRadius(8);
    shadow->setColor(QColor(27, 27, 31, 31));
    shadow->setOffset(0, 4);
    m_pUi->widget->setGraphicsEffect(shadow);

    if (m_pParent) {
        // By signature: the host window declares them; another parent need not.
        if (m_pParent->metaObject()->indexOfSignal("sigMainFrmMove()") >= 0)
            connect(m_pParent, SIGNAL(sigMainFrmMove()), this, SLOT(slot_mainFrmMov()));
        if (m_pParent->metaObject()->indexOfSignal("sigChgTab(int)") >= 0)
            connect(m_pParent, SIGNAL(sigChgTab(int)), this, SLOT(slot_chgTab(int)));
    }
    // The signals report only later moves, so the first position is set here.
    slot_mainFrmMov();
}

CMsgBox::~CMsgBox()
{
    delete m_pUi;
}

void CMsgBox::OnOkBtnClicked()
{
    accept();
    // Deletion waits for the event loop, so this slot and exec() can still finish.
    deleteLater();
}

void CMsgBox::OnCancelBtnClicked()
{
    // Closing a visible dialog goes through reject(), which also schedules deletion; Qt allows
    // deleteLater to be called twice.
    close();
    deleteLater();
}

void CMsgBox::OnCloseBtnClicked()
{
    close();
    deleteLater();
}

void CMsgBox::reject()
{
    QDialog::reject();
    deleteLater();
}

void CMsgBox::slot_mainFrmMov()
{
    if (!m_pParent)
        return;
    const QPoint topLeft = m_pParent->mapToGlobal(QPoint(0, 0));
    // A parent at (100, 100) of 1000 x 600 puts a 400 x 200 box at (400, 300).
    move(topLeft.x() + (m_pParent->width() - width()) / 2, topLeft.y() + (m_pParent->height() - height()) / 2);
}

void CMsgBox::slot_chgTab(int nShow)
{
    if (nShow == 1) {
        // A box that was never shrunk keeps its size.
        if (!m_szHidden.isEmpty()) {
            resize(m_szHidden);
            m_szHidden = QSize(0, 0);
        }
        raise();
        return;
    }
    // A second hide finds an empty size and keeps the one saved by the first.
    if (!size().isEmpty())
        m_szHidden = size();
    resize(0, 0);
}
