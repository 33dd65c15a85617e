/*
 * Draws and drives a frameless window around a WebPage. Loading, reloading and script messages are
 * handed to the page widget, and what the page sends back leaves again as sigRecvWebPageMsg.
 * Maximising is done by hand: the maximise box's checked state is the only record of it, and
 * slot_maxBtnClicked turns that state into margins and geometry. Code that changes the box with
 * setChecked must therefore call the slot itself. Dragging runs from press to move to release
 * through m_bDrag and m_dragOffset.
 */
#include "webwnd.h"
#include "ui_webwnd.h"

#include "desktopwindows.h"
#include "shelllog.h"
#include "webpage.h"
#include "webview.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStyleOption>
#include <QWindow>

#include <cmath>

// Kept at global scope because Q_INIT_RESOURCE can't be used inside a namespace.
static void initWebResources()
{
    Q_INIT_RESOURCE(appcentreweb);
}

WebWnd::WebWnd(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::WebWnd)
{
    // The static initialiser registers the resources once per process, and before setupUi, so that
    // images the form names can be found.
    static const bool resources = (initWebResources(), true);
    Q_UNUSED(resources)
    ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint | Qt::Dialog);
    setWindowIcon(QIcon(QStringLiteral(":/MainFrame.ico")));
    // The shadow that paintEvent draws is partly transparent and needs a window with an alpha
    // channel.
    setAttribute(Qt::WA_TranslucentBackground);
    resize(m_normalSize);
    connect(ui->minbtn, &QPushButton::clicked, this, &QWidget::showMinimized);
    // clicked comes from the user only; setChecked doesn't send it, so a change made by code
    // doesn't run the slot twice.
    connect(ui->maxbtn, &QCheckBox::clicked, this, &WebWnd::slot_maxBtnClicked);
    connect(ui->closebtn, &QPushButton::clicked, this, &WebWnd::slot_clsBtnClicked);
    connect(ui->webWgt, &WebPage::sigLocRecWebPage, this, &WebWnd::slot_revWebPageMsg);
}

WebWnd::~WebWnd()
{
    delete ui;
}

WebPage *WebWnd::page() const
{
    return ui->webWgt;
}

QUrl WebWnd::pageUrl() const
{
    return ui->webWgt->view()->url();
}

void WebWnd::loadUrl(QString strKey, QString strUrl, bool bPlainReload)
{
    m_strKey = strKey;
    ui->webWgt->setRefreshKey(strKey);
    ui->webWgt->loadUrl(strUrl, bPlainReload);
}

void WebWnd::showMaxWnd()
{
    ui->maxbtn->setChecked(true);
    slot_maxBtnClicked();
}

void WebWnd::showPageOrReload(int nPage)
{
    if (nPage == 0) {
        ui->webWgt->slot_reloadBtnClicked();
        // After a failed refresh the error page covers the view: a refresh
        // that worked shows the page again.
        ui->webWgt->showPage(0);
        return;
    }
    ui->webWgt->showPage(nPage);
}

void WebWnd::initWebChannel()
{
    ui->webWgt->initWebChannel();
}

void WebWnd::sendMsgToWebPage(QString strMsg)
{
    ui->webWgt->sendMsgToWebPage(strMsg);
}

// Picks the screen under the window's centre, then the window's own screen, then the primary one.
// The result is an empty rectangle when there is no screen at all.
QRect WebWnd::screenArea(bool available) const
{
    QScreen *screen = QGuiApplication::screenAt(frameGeometry().center());
    if (!screen && windowHandle())
        screen = windowHandle()->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QRect();
    return available ? screen->availableGeometry() : screen->geometry();
}

void WebWnd::slot_maxBtnClicked()
{
    MF_LOG(3, "WebWnd::slot_maxBtnClicked", "OnMaxBtnClicked ui.maxbtn->isChecked():%d", int(ui->maxbtn->isChecked()));
    if (ui->maxbtn->isChecked()) {
        ui->shadLayout->setContentsMargins(0, 0, 0, 0);
        m_normalGeometry = geometry();
        MF_LOG(3, "WebWnd::slot_maxBtnClicked", "bef max normal left:%d top:%d", m_normalGeometry.left(),
               m_normalGeometry.top());
        const QRect area = screenArea(true);
        // The area must exceed 1386 x 788 in both directions. On a 1366 x 768 area the window
        // keeps its size and only loses its shadow margins.
        if (area.height() > m_normalSize.height() && area.width() > m_normalSize.width()) {
            DesktopWindows::setGeometry(this, area);
        } else {
            MF_LOG(3, "WebWnd::slot_maxBtnClicked", "checked return");
        }
        return;
    }
    ui->shadLayout->setContentsMargins(10, 10, 10, 10);
    // A window still at its normal size was not enlarged, so its position is left alone as well.
    if (size() == m_normalSize) {
        MF_LOG(3, "WebWnd::slot_maxBtnClicked", "unChecked return");
        return;
    }
    showNormal();
    // Only the corner comes from the saved geometry; the size is the fixed normal one.
    DesktopWindows::setGeometry(this, QRect(m_normalGeometry.topLeft(), m_normalSize));
}

void WebWnd::slot_clsBtnClicked()
{
    hide();
    // Emitted last: the receiver may dispose of the window, so nothing after this may use it.
    emit sig_clsClk(m_strKey);
}

void WebWnd::slot_revWebPageMsg(QString strMsg)
{
    emit sigRecvWebPageMsg(strMsg);
}

QRect WebWnd::dragArea() const
{
    const QRect bar(ui->topWgt->mapTo(this, QPoint(0, 0)), ui->topWgt->size());
    // The strip of 36 pixels added below the title bar takes in the page's navigation bar.
    return bar.adjusted(0, 0, 0, 36);
}

void WebWnd::mousePressEvent(QMouseEvent *event)
{
    event->ignore();
    if (event->button() != Qt::LeftButton)
        return;
    if (dragArea().contains(event->pos())) {
        m_bDrag = true;
        m_dragOffset = event->pos();
    }
    m_nPressed = 1;
}

void WebWnd::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_bDrag || m_nResizeDir != kNoResize)
        return;
    event->ignore();
    // Dragging a maximised window restores it first. The slot is called directly since setChecked
    // sends no clicked.
    if (ui->maxbtn->isChecked()) {
        ui->maxbtn->setChecked(false);
        slot_maxBtnClicked();
    }
    // The offset is the press point inside the window, so the difference is the new top left
    // corner: pressed at (200, 20) with the cursor now at (900, 300) gives (700, 280).
    QPoint to = event->globalPos() - m_dragOffset;
    const QRect screen = screenArea(false);
    // With a screen 1080 high, y stays within 0 and 292. qMax keeps the upper bound from falling
    // below the lower one, which qBound requires.
    to.setY(qBound(0, to.y(), qMax(0, screen.height() - m_normalSize.height())));
    // With several screens x is left free, so that the window can be dragged from one to another.
    if (QGuiApplication::screens().size() == 1)
        to.setX(qBound(0, to.x(), qMax(0, screen.width() - m_normalSize.width())));
    DesktopWindows::setGeometryByUser(this, QRect(to, size()));
}

void WebWnd::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_bDrag = false;
        m_nPressed = 0;
    }
    m_nResizeDir = kNoResize;
    setCursor(Qt::ArrowCursor);
    QDialog::mouseReleaseEvent(event);
}

void WebWnd::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QRect bar(ui->topWgt->mapTo(this, QPoint(0, 0)), ui->topWgt->size());
    // Double clicks from the minimise button rightwards are left out, so quick clicks on the
    // buttons don't maximise the window.
    const int minLeft = ui->minbtn->mapTo(this, QPoint(0, 0)).x();
    if (bar.contains(event->pos()) && event->pos().x() < minLeft)
        showMaxWnd();
}

void WebWnd::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath body;
    body.addRoundedRect(rect().adjusted(10, 10, -10, -10), 10, 10);
    painter.fillPath(body, Qt::white);
    // Ten outlines, each one pixel further out, form the shadow. Their alpha falls with the square
    // root of the step: 150 at i = 0, 50 at i = 4 and 0 at i = 9, so the outermost one is
    // invisible.
    for (int i = 0; i < 10; ++i) {
        QPainterPath ring;
        ring.addRoundedRect(rect().adjusted(10 - i, 10 - i, i - 10, i - 10), 10 + i, 10 + i);
        painter.setPen(QColor(0, 0, 0, int(150 - std::sqrt(double(i)) * 50)));
        painter.drawPath(ring);
    }
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
