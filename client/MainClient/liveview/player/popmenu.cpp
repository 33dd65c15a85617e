/*
 * Turns clicks on the form's two buttons into one numbered signal and fits the dialog's size to
 * the buttons on show. The dialog filters its own events, so losing activation hides it without
 * destroying it, and the owner can show the same object again.
 */
#include "popmenu.h"

#include "ui_popmenu.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QLayout>

PopMenu::PopMenu(QWidget* parent)
    : QDialog(parent)
    , m_pUi(new Ui::PopMenu)
{
    m_pUi->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);

    // The 16-pixel outer margins leave room for the shadow.
    auto* shadow = new QGraphicsDropShadowEffect(m_pUi->frame);
    shadow->setBlurRadius(10);
    shadow->setColor(QColor(0, 0, 0, 51));
    shadow->setOffset(0, 0);
    m_pUi->frame->setGraphicsEffect(shadow);

    installEventFilter(this);
    connect(m_pUi->setPshBut, &QPushButton::clicked, this, &PopMenu::slot_setPshButClked);
    connect(m_pUi->deltPshBut, &QPushButton::clicked, this, &PopMenu::slot_delPshButClked);
}

PopMenu::~PopMenu()
{
    delete m_pUi;
}

void PopMenu::setShowType(int type, bool hideDel)
{
    // hideDel counts only together with type 0: setShowType(1, true) still shows both entries at
    // 98 x 112.
    if (type == 0 && hideDel) {
        m_pUi->deltPshBut->hide();
        layout()->activate(); // the smaller minimum first, or the resize is clamped
        resize(98, 88);
    } else if (type == 0 || type == 1) {
        m_pUi->deltPshBut->show();
        layout()->activate();
        resize(98, 112);
    }
}

bool PopMenu::eventFilter(QObject* watched, QEvent* event)
{
    // The event is passed on after hiding, so the dialog's normal handling of it still runs.
    if (watched == this && event->type() == QEvent::WindowDeactivate)
        hide();
    return QDialog::eventFilter(watched, event);
}

void PopMenu::slot_setPshButClked()
{
    emit sigClkPshBut(1);
}

void PopMenu::slot_delPshButClked()
{
    emit sigClkPshBut(2);
}
