// MainFrame: the frame that stands in for the system's (drag, edges,
// maximise), painting, the event filter, branding and the crash journal.

#include "mainframe.h"

#include "bannerwnd.h"
#include "bgshadowwnd.h"
#include "desktopwindows.h"
#include "httpclient.h"
#include "shellconstants.h"
#include "shelllog.h"
#include "tipmsg.h"
#include "ui_mainframe.h"
#include "upctrlwnd.h"
#include "windowmessages.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyleOption>
#include <QTabBar>
#include <QTextStream>
#include <QWindow>
#include <QX11Info>
#include <QXmlStreamReader>

#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>

// Gives the main window the frame behaviour a window manager would otherwise supply. While no
// button is down, pointer moves keep an edge region up to date; a left press freezes it, and later
// moves resize by that region or, away from the edges, drag the window by its title strip. New
// geometry goes through DesktopWindows, after which the shadow, prompts, update panel and the
// current tab's application are brought along. Maximising saves the old place first, because
// restoring reads it back. The rest paints the style background, shows tab close buttons on hover,
// loads branding from the Custom folder and hands the crash journal to the HTTP client.
void MainFrame::slotTopLevMousePress()
{
    // Presses inside an application's own window reach this slot as WM_MODULE_MOUSE_PRESS, through
    // nativeEventFilter.
    emit sigMousePress();
}

// Sets the region code that mouseMoveEvent's switch resizes by: 0 top, 1 top left, 2 top right, 3
// bottom, 4 bottom left, 5 bottom right, 6 left, 7 right, 8 none. The two lists must stay in step.
void MainFrame::OnCheckWndEdge()
{
    // The window's own edges: a frame a window manager keeps round it all
    // the same (a title bar) is not the window's, and is not resized here.
    const QPoint p = QCursor::pos();
    // QRect's right() and bottom() are the last pixels inside. A window at x 100 and 800 wide has
    // right() 899, so a pointer at x 899 gives dr 0.
    const QRect r = geometry();
    const int dl = qAbs(p.x() - r.left());
    const int dr = qAbs(p.x() - r.right());
    const int dt = qAbs(p.y() - r.top());
    const int db = qAbs(p.y() - r.bottom());
    int region = 8;
    // Top and bottom are tested first, with the sides nested inside, so that a corner wins over a
    // plain side. With dt 1 and dr 0 the region is 2, the top right corner.
    if (dt < 2)
        region = dl < 2 ? 1 : (dr < 2 ? 2 : 0);
    else if (db < 2)
        region = dl < 2 ? 4 : (dr < 2 ? 5 : 3);
    else if (dl < 2)
        region = 6;
    else if (dr < 2)
        region = 7;
    m_nEdgeRegion = region;
    // Indexed by region, so the order of the shapes is that of the codes; the last one is the
    // plain arrow for 8.
    static const Qt::CursorShape shapes[9] = {Qt::SizeVerCursor,  Qt::SizeFDiagCursor, Qt::SizeBDiagCursor,
                                              Qt::SizeVerCursor,  Qt::SizeBDiagCursor, Qt::SizeFDiagCursor,
                                              Qt::SizeHorCursor,  Qt::SizeHorCursor,   Qt::ArrowCursor};
    setCursor(shapes[region]);
}

// Starts a drag or a resize. The edge region is left as the last hover set it, and mouseMoveEvent
// decides between the two by that region.
void MainFrame::mousePressEvent(QMouseEvent *event)
{
    event->ignore();
    if (event->button() != Qt::LeftButton)
        return;
    QRect title = ui->titleFrame->geometry();
    // The tab bar's height is added so that the strip beside the tabs drags the window too.
    title.setHeight(title.height() + ui->tabWidget->tabBar()->height());
    const QPoint pos = event->pos();
    // mapTo turns the control's corner into this window's coordinates, the ones event->pos()
    // counts in. A press on either of the two controls must not begin a drag.
    const QRect upMag(ui->upMagWgt->mapTo(this, QPoint(0, 0)), ui->upMagWgt->size());
    const QRect corp(ui->corpBtn->mapTo(this, QPoint(0, 0)), ui->corpBtn->size());
    if (title.contains(pos) && !upMag.contains(pos) && !corp.contains(pos)) {
        m_bTitlePressed = true;
        // Kept relative to the window; mouseMoveEvent subtracts it from the global pointer
        // position to get the new top left corner.
        m_ptMovePress = pos;
    }
    m_nLeftBtnDown = 1;
}

void MainFrame::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_nLeftBtnDown = 0;
        m_bTitlePressed = false;
    }
    // Forgets the region whichever button was released; the next move without the left button
    // works it out afresh.
    m_nEdgeRegion = 8;
    setCursor(Qt::ArrowCursor);
    QWidget::mouseReleaseEvent(event);
}

// A double click on the title left of the update control acts as the maximise button. click()
// toggles the checked state as a real click does, and OnMaxBtnClicked depends on that state.
void MainFrame::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QRect upMag(ui->upMagWgt->mapTo(this, QPoint(0, 0)), ui->upMagWgt->size());
    if (ui->titleFrame->geometry().contains(event->pos()) && event->pos().x() < upMag.left())
        ui->maxbtn->click();
}

void MainFrame::mouseMoveEvent(QMouseEvent *event)
{
    event->ignore();
    // An edge was under the pointer when the button went down. The region is not recomputed during
    // the resize, so a fast pointer that leaves the two-pixel band keeps hold of the edge.
    if (m_nLeftBtnDown == 1 && m_nEdgeRegion >= 0 && m_nEdgeRegion <= 7) {
        const QPoint c = event->globalPos();
        // Each case moves just the sides its region names; the opposite sides stay where they are.
        QRect g = geometry();
        switch (m_nEdgeRegion) {
        case 0: g.setTop(c.y()); break;
        case 1: g.setTopLeft(c); break;
        case 2: g.setTop(c.y()); g.setRight(c.x()); break;
        case 3: g.setBottom(c.y()); break;
        case 4: g.setLeft(c.x()); g.setBottom(c.y()); break;
        case 5: g.setBottomRight(c); break;
        case 6: g.setLeft(c.x()); break;
        case 7: g.setRight(c.x()); break;
        default: break;
        }
        // A step that makes either side smaller than the normal size is dropped whole. With a
        // normal size of 1000x700, a step to 990x900 changes nothing, not even the height. A
        // maximised window is not resized by its edges.
        if (!ui->maxbtn->isChecked() && g.width() >= m_szNormal.width() && g.height() >= m_szNormal.height()) {
            DesktopWindows::setGeometryByUser(this, g);
            afterMoveOrResize();
        }
        return;
    }
    // Hover moves without a button arrive only while Qt's mouse tracking is on for the widget.
    if (m_nLeftBtnDown != 1)
        OnCheckWndEdge();
    if (m_bTitlePressed && m_nEdgeRegion == 8) {
        // Dragging a maximised window restores it first. setChecked() does not emit clicked(), so
        // the handler is called by hand, after the state it reads has been changed.
        if (ui->maxbtn->isChecked()) {
            ui->maxbtn->setChecked(false);
            OnMaxBtnClicked();
        }
        // The wanted corner is the pointer less the press offset: a pointer at (500, 300) with a
        // press at (120, 10) asks for (380, 290). The corner dragTo returns is the one used from
        // here on.
        const QPoint top = DesktopWindows::dragTo(this, event->globalPos() - m_ptMovePress, normalSize());
        // The user's move, as through the window manager: where the window
        // manager puts the window later is not undone.
        DesktopWindows::setGeometryByUser(this, QRect(top, size()));
        if (m_pBkShadowWnd) {
            // The shadow reaches 10 pixels beyond the window on each side, as resizeEvent sets it,
            // so its corner lies 10 up and 10 left.
            m_pBkShadowWnd->move(top.x() - 10, top.y() - 10);
            m_pBkShadowWnd->stackUnderOwner();
        }
        afterMoveOrResize();
    }
}

void MainFrame::centreOnScreen()
{
    const QRect area = ownScreen()->availableGeometry();
    // Cut to the available area first, so the halves below cannot be negative. A 1200x800 window
    // on an area of 1920x1040 at (0, 0) lands at (360, 120).
    const QSize fit = size().boundedTo(area.size());
    const QPoint at(area.x() + (area.width() - fit.width()) / 2, area.y() + (area.height() - fit.height()) / 2);
    DesktopWindows::setGeometry(this, QRect(at, fit));
}

namespace {

// The root's _NET_WORKAREA of the desktop shown, in the X server's pixels;
// null when the window manager sets none. Read when the window is
// maximised, a user's act, not on the screen's changes.
QRect serverWorkArea()
{
    xcb_connection_t *c = QX11Info::connection();
    const xcb_window_t root = xcb_window_t(QX11Info::appRootWindow());
    static const xcb_atom_t workArea = DesktopWindows::atom("_NET_WORKAREA");
    static const xcb_atom_t current = DesktopWindows::atom("_NET_CURRENT_DESKTOP");
    if (workArea == XCB_ATOM_NONE)
        return QRect();
    // Both requests go out before either reply is waited for, which costs one round trip instead
    // of two.
    const xcb_get_property_cookie_t desktopCookie
        = xcb_get_property(c, 0, root, current, XCB_ATOM_CARDINAL, 0, 1);
    // The length is in 32-bit units: 1024 of them hold the four-number rectangles of 256 desktops.
    const xcb_get_property_cookie_t areaCookie = xcb_get_property(c, 0, root, workArea, XCB_ATOM_CARDINAL, 0, 1024);
    xcb_get_property_reply_t *desktop = xcb_get_property_reply(c, desktopCookie, nullptr);
    xcb_get_property_reply_t *areas = xcb_get_property_reply(c, areaCookie, nullptr);
    uint32_t index = 0;
    // Without a usable reply the index stays 0, the first desktop.
    if (desktop && desktop->format == 32 && xcb_get_property_value_length(desktop) >= 4)
        index = *static_cast<const uint32_t *>(xcb_get_property_value(desktop));
    QRect out;
    if (areas && areas->format == 32) {
        const auto *v = static_cast<const uint32_t *>(xcb_get_property_value(areas));
        // A rectangle is four 32-bit numbers (x, y, width, height), 16 bytes. A value of 64 bytes
        // covers four desktops, and desktop 2 starts at v[8].
        const int count = xcb_get_property_value_length(areas) / 16;
        if (count > 0) {
            // An index past the end falls back to the first rectangle, so the reads stay inside
            // the reply.
            const int at = int(index < uint32_t(count) ? index : 0) * 4;
            out = QRect(int(v[at]), int(v[at + 1]), int(v[at + 2]), int(v[at + 3]));
        }
    }
    // xcb replies belong to the caller and free() accepts null. v points into the reply, so the
    // numbers are copied out before this.
    free(desktop);
    free(areas);
    return out;
}

} // namespace

// The area a maximised window may fill, in Qt's pixels. Without scaling, or off X11, Qt's own
// figure is used as it is.
QRect MainFrame::workArea() const
{
    QScreen *screen = ownScreen();
    const QRect area = screen->availableGeometry();
    const qreal ratio = screen->devicePixelRatio();
    if (ratio == 1.0 || !QX11Info::isPlatformX11())
        return area;
    // Qt rounds the X server's work area to its nearest pixels: at a scale of
    // 2 a 27-pixel panel leaves 1066.5, which became 1067 and put the
    // window's last row under the panel. Inwards instead, from the X
    // server's own, on this screen (whose origin both count alike).
    const QRect screenGeometry = screen->geometry();
    const QPoint origin = screenGeometry.topLeft();
    // This screen in the X server's pixels: the origin unchanged, the size multiplied by the
    // ratio.
    const QRect inServer(origin, (QSizeF(screenGeometry.size()) * ratio).toSize());
    // The server's rectangle can span several screens, so it is cut to this one. A null or foreign
    // rectangle leaves nothing, and Qt's figure is used.
    const QRect work = serverWorkArea().intersected(inServer);
    if (work.isEmpty())
        return area;
    // Absorbs floating-point noise: a quotient that comes out a hair above 540 must not be rounded
    // up to 541.
    const double eps = 1e-6;
    // Near edges round up and far edges down. At a ratio of 2 with the origin at 0, a top edge of
    // 27 gives 13.5 and becomes 14; a bottom edge of 2133 gives 1066.5 and becomes 1066.
    auto inwardsFrom = [&](int v, int o) { return o + int(std::ceil((v - o) / ratio - eps)); };
    auto inwardsTo = [&](int v, int o) { return o + int(std::floor((v - o) / ratio + eps)); };
    // right() and bottom() are inclusive, so 1 is added to get the true edge before dividing and
    // taken off again afterwards.
    const QRect rounded(QPoint(inwardsFrom(work.left(), origin.x()), inwardsFrom(work.top(), origin.y())),
                        QPoint(inwardsTo(work.right() + 1, origin.x()) - 1, inwardsTo(work.bottom() + 1, origin.y()) - 1));
    return rounded.intersected(area);
}

// The normal size, cut in each direction to what the window's screen offers: 1280x800 on an
// available 1366x740 gives 1280x740.
QSize MainFrame::normalSize() const
{
    return m_szNormal.boundedTo(ownScreen()->availableGeometry().size());
}

QScreen *MainFrame::ownScreen() const
{
    return DesktopWindows::screenOf(this);
}

// Brings the dependents along after the user's drag or resize. The message goes to the application
// in the current tab, and to none while that tab has no window on record.
void MainFrame::afterMoveOrResize()
{
    if (!m_pStartedProcMapList.isEmpty())
        fitNewVerWnds();
    if (m_pUpCtrlWnd && m_pUpCtrlWnd->isVisible())
        slot_showUpCtrlWnd();
    getCurTabIdxMapAppIdAndSendMsg(WM_MAINFRAME_MOVEEVENT);
}

// Acts on the button's checked state, so a caller other than the button must set that state first,
// as mouseMoveEvent does.
void MainFrame::OnMaxBtnClicked()
{
    if (ui->maxbtn->isChecked()) {
        // Saved before the geometry changes. Restoring uses just the corner; the size comes from
        // normalSize().
        m_rectNormal = geometry();
        // Whatever the normal size: on a screen no larger, the window is kept
        // within the work area all the same, in one ask (a window manager may
        // show a move before the resize that follows it).
        const QRect area = workArea();
        // Lowered before the geometry is set: a minimum larger than the work area would keep the
        // window from fitting it.
        setMinimumSize(normalSize().boundedTo(area.size()));
        DesktopWindows::setGeometry(this, area);
        if (m_pBkShadowWnd)
            m_pBkShadowWnd->hide();
        getCurTabIdxMapAppIdAndSendMsg(WM_MAINFRAME_MOVEEVENT);
        return;
    }
    const QSize normal = normalSize();
    // Already at its normal size and place, so there is nothing to move and no application to
    // tell.
    if (size() == normal && geometry().topLeft() == m_rectNormal.topLeft())
        return;
    showNormal();
    // Where it was, within the work area.
    const QRect area = workArea();
    QPoint at = m_rectNormal.topLeft();
    // On an area from 0 to 1919 with a normal width of 1200 the largest x is 720, so a saved 900
    // becomes 720. qMax keeps the upper bound from falling below the lower one when the window is
    // wider than the area.
    at.setX(qBound(area.left(), at.x(), qMax(area.left(), area.right() + 1 - normal.width())));
    at.setY(qBound(area.top(), at.y(), qMax(area.top(), area.bottom() + 1 - normal.height())));
    DesktopWindows::setGeometry(this, QRect(at, normal));
    showBkShadAndChgPos();
    getCurTabIdxMapAppIdAndSendMsg(WM_MAINFRAME_MOVEEVENT);
}

void MainFrame::resizeEvent(QResizeEvent *event)
{
    if (m_pBkShadowWnd) {
        // A window of 1200x800 gets a shadow of 1220x820, placed 10 pixels up and left.
        m_pBkShadowWnd->setGeometry(geometry().adjusted(-10, -10, 10, 10));
        m_pBkShadowWnd->stackUnderOwner();
    }
    // Held 30 pixels from the lower right corner of workTab. eventFilter repeats this on workTab's
    // own resize, which need not coincide with the window's.
    if (m_pBannerWnd)
        m_pBannerWnd->move(ui->workTab->width() - m_pBannerWnd->width() - 30,
                           ui->workTab->height() - m_pBannerWnd->height() - 30);
    // The tip was positioned for the old size, so it is closed rather than moved.
    if (m_pTipMsg && m_pTipMsg->isVisible())
        m_pTipMsg->close();
    if (m_pUpCtrlWnd)
        placeUpCtrlWnd();
    UpdateAppColum();
    QWidget::resizeEvent(event);
}

void MainFrame::moveEvent(QMoveEvent *event)
{
    // Also a move the program did not make itself (the window manager's, or
    // its own window put back where it was asked to lie).
    if (m_pUpCtrlWnd && m_pUpCtrlWnd->isVisible())
        placeUpCtrlWnd();
    QWidget::moveEvent(event);
}

// Qt does not draw a style sheet's background for a plain QWidget subclass by itself; drawing
// PE_Widget here makes it appear.
void MainFrame::paintEvent(QPaintEvent *)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

// Watches the tab bar, the update label and workTab. It acts on the side and passes the event to
// the base class, so the watched widget still handles it.
bool MainFrame::eventFilter(QObject *watched, QEvent *event)
{
    QTabBar *bar = ui->tabWidget->tabBar();
    if (watched == bar) {
        // Taken from the cursor, as Enter and Leave need no position of their own here. It is -1
        // off the tabs, so the test for more than 0 rules out both that and the first tab.
        const int hovered = bar->tabAt(bar->mapFromGlobal(QCursor::pos()));
        auto closeButton = [bar](int i) { return bar->tabButton(i, QTabBar::RightSide); };
        if (event->type() == QEvent::Enter) {
            if (hovered > 0 && hovered != m_nCurAppTabIndex && !bar->tabText(hovered).isEmpty())
                if (QWidget *b = closeButton(hovered))
                    b->show();
        } else if (event->type() == QEvent::HoverMove || event->type() == QEvent::MouseMove) {
            // Starts at 1 because the first tab's close button is left alone, and skips the
            // current tab, whose button keeps its state. The rest show theirs just while hovered
            // and named.
            for (int i = 1; i < bar->count(); ++i) {
                if (i == m_nCurAppTabIndex)
                    continue;
                if (QWidget *b = closeButton(i))
                    b->setVisible(i == hovered && !bar->tabText(hovered).isEmpty());
            }
        } else if (event->type() == QEvent::Leave) {
            for (int i = 1; i < bar->count(); ++i)
                if (i != m_nCurAppTabIndex)
                    if (QWidget *b = closeButton(i))
                        b->hide();
        }
    } else if (watched == ui->upManagShwLbl) {
        if (event->type() == QEvent::MouseButtonPress)
            slot_showUpCtrlWnd();
    } else if (watched == ui->workTab && event->type() == QEvent::Resize && m_pBannerWnd) {
        m_pBannerWnd->move(ui->workTab->width() - m_pBannerWnd->width() - 30,
                           ui->workTab->height() - m_pBannerWnd->height() - 30);
    }
    return QWidget::eventFilter(watched, event);
}

// Loads the branding. If the configuration exists but cannot be opened, the members keep their
// values; if it does not exist, the three logo paths are set to the bare folder.
void MainFrame::readCustomInf()
{
    const QString dir = QCoreApplication::applicationDirPath();
    if (!QDir(dir).exists())
        return;
    const QString folder = dir + QStringLiteral("/Custom/");
    QString login, update, about;
    QFile file(folder + QStringLiteral("custCfg.xml"));
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return;
        QXmlStreamReader xml(&file);
        // atEnd() also turns true on a parse error, so a broken file ends the loop, and whatever
        // was read before the error is still used.
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            const QXmlStreamAttributes a = xml.attributes();
            const QStringRef name = xml.name();
            if (name == QLatin1String("logo")) {
                login = a.value(QLatin1String("login")).toString();
                update = a.value(QLatin1String("update")).toString();
                about = a.value(QLatin1String("about")).toString();
            } else if (name == QLatin1String("cmpyName")) {
                const QString company = a.value(QLatin1String("company")).toString();
                if (!company.isEmpty())
                    m_strCustCmpyNm = company.left(6);
            } else if (name == QLatin1String("webOperate")) {
                const QString addrs = a.value(QLatin1String("addrs")).toString();
                if (!addrs.isEmpty())
                    m_strWebOperateUrl = addrs;
            }
        }
        if (xml.hasError())
            MF_LOG(5, "MainFrame::readCustomInf", "custCfg.xml: %s at line %lld, column %lld, offset %lld",
                   xml.errorString().toUtf8().constData(), xml.lineNumber(), xml.columnNumber(),
                   xml.characterOffset());
        file.close();
    }
    // An attribute that was absent leaves the name empty and the path ending at the folder.
    m_strLoginLogo = folder + login;
    m_strUpdateLogo = folder + update;
    m_strAboutLogo = folder + about;
}

// Hands the crash journal to the HTTP client in one pass, then deletes it, so that its lines are
// not sent again at the next start.
void MainFrame::uploadDmpInfo()
{
    const QString path = QDir::homePath() + QStringLiteral("/QvTavloClient/dmp.log");
    QFile journal(path);
    if (!journal.exists())
        return;
    if (!journal.open(QIODevice::ReadOnly | QIODevice::Text)) {
        MF_LOG(5, "MainFrame::uploadDmpInfo", "cannot read %s", path.toUtf8().constData());
        return;
    }
    QTextStream in(&journal);
    in.setCodec("UTF-8");
    CHttpClient *client = CHttpClient::getInstance();
    // A line is "SysName:" + type + " dmpInfo:" + record text; only the
    // launcher's own type is sent, and only the record text.
    const QString ownType = QString::fromLatin1(shell::kDcDmpInfo);
    const QString nameKey = QStringLiteral("SysName:");
    const QString infoKey = QStringLiteral("dmpInfo:");
    while (!in.atEnd()) {
        const QString line = in.readLine();
        const int name = line.indexOf(nameKey);
        // Searched for after the first key, so the two keys are accepted in this order alone;
        // other lines are skipped.
        const int info = name < 0 ? -1 : line.indexOf(infoKey, name + nameKey.size());
        if (info < 0)
            continue;
        const int typeStart = name + nameKey.size();
        // For "SysName:X dmpInfo:abc", typeStart is 8 and info is 10, so one character, "X", is
        // the type and the record starts at 18. The 1 drops the space. qMax matters because mid()
        // with a length of -1 would return the rest of the line.
        const QString type = line.mid(typeStart, qMax(0, info - 1 - typeStart));
        if (type == ownType)
            client->HttpUpLoadDcLog(line.mid(info + infoKey.size()), ownType, 0);
    }
    journal.close();
    journal.remove();
}
