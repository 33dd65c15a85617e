/*
 * Shows a brief message over its parent and removes itself. The constructor sets up the look and
 * the ways to close; showEvent centres the window. Each of those ways ends in close(), which also
 * frees the object, so callers should not keep a plain pointer to it.
 */
#include "modaltipwnd.h"

#include "orgtreeres.h"
#include "ui_modaltipwnd.h"

#include <QGraphicsDropShadowEffect>
#include <QTimer>

CModalTipWnd::CModalTipWnd(QWidget* parent, int nIconType, QString strText)
    : QDialog(parent)
    , m_pUi(new Ui::ModTipWnd)
{
    OrgTree_InitResources();
    m_pUi->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowOpacity(1.0);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_TranslucentBackground);

    switch (nIconType) {
    case 0:
        m_pUi->iconLabel->setStyleSheet("border-image: url(:/PubSkin/image/TipWnd/icon_correct.png);");
        break;
    case 1:
        m_pUi->iconLabel->setStyleSheet("border-image: url(:/PubSkin/image/TipWnd/icon_error.png);");
        break;
    case 2:
        m_pUi->iconLabel->setStyleSheet("border-image: url(:/PubSkin/image/TipWnd/icon_hint.png);");
        break;
    default:
        break;
    }

    m_pUi->textLabel->setText(strText);

    // With no offset the blur spreads evenly as a glow round the frame; the translucent window
    // lets it fade into what lies behind.
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(10);
    shadow->setColor(QColor(97, 134, 255, 127));
    shadow->setOffset(0, 0);
    m_pUi->frame->setGraphicsEffect(shadow);

    if (parent) {
        // The signals are looked up by name at run time, so a renamed one is reported as a warning
        // then, not as a compile error.
        connect(parent, SIGNAL(HideWndSignal()), this, SLOT(close()));
        connect(parent, SIGNAL(MainWndPosChanged()), this, SLOT(close()));
        connect(parent, SIGNAL(WndSizeChangedSignal()), this, SLOT(close()));
    }

    // The time counts from construction, not from showing. If the window is gone earlier, the call
    // lapses with its receiver.
    QTimer::singleShot(3000, this, &QWidget::close);
}

CModalTipWnd::~CModalTipWnd()
{
    delete m_pUi;
}

void CModalTipWnd::showEvent(QShowEvent* event)
{
    if (QWidget* parent = parentWidget()) {
        // A tip 300 wide over a parent 800 wide starts 250 pixels from the parent's left edge.
        const QPoint origin = parent->mapToGlobal(QPoint(0, 0));
        move(origin.x() + (parent->width() - width()) / 2, origin.y() + (parent->height() - height()) / 2);
    }
    QDialog::showEvent(event);
}
