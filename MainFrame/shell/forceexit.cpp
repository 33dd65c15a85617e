/*
 * Builds a frameless, window-modal notice from the form, picks its icon by type, and places it
 * over its owner at each show event.
 */
#include "forceexit.h"

#include "popupshadow.h"
#include "ui_forceexit.h"

#include <QColor>
#include <QGraphicsDropShadowEffect>

ForceExit::ForceExit(QWidget *parent, int type, QString text)
    : QDialog(parent)
    , m_pUi(new Ui::ForceExit)
{
    m_pUi->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    // close() ends in deletion, so the object must come from new, and an owner may keep only a
    // pointer that notices the deletion.
    setAttribute(Qt::WA_DeleteOnClose);
    // Without this the margin round the inner widget, where the shadow falls, would be painted
    // opaque.
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowModality(Qt::WindowModal);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(18);
    shadow->setColor(QColor(27, 27, 31, 36));
    shadow->setOffset(0, 4);
    m_pUi->widget->setGraphicsEffect(shadow);
    if (type == 0 || type == 1)
        m_pUi->piclabel->setStyleSheet(QStringLiteral("border-image: url(:/Skin/MsgBox/icon_hint.png);"));
    else if (type == 2)
        m_pUi->piclabel->setStyleSheet(QStringLiteral("border-image: url(:/Skin/MsgBox/icon_error.png);"));
    m_pUi->msgtext->setText(text);
}

ForceExit::~ForceExit()
{
    delete m_pUi;
}

void ForceExit::showEvent(QShowEvent *event)
{
    CentreOverOwner(this);
    QDialog::showEvent(event);
}

QString ForceExit::text() const
{
    return m_pUi->msgtext->text();
}
