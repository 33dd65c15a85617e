/*
 * An application-wide event filter catches the show event of top-level widgets and hands each
 * window to apply(), which settles the title first and the task bar state second. Both tests read
 * the window as it is at that moment and nothing is remembered, so every show decides afresh.
 */
#include "taskbarentries.h"

#include "xwindowstate.h"

#include <QApplication>
#include <QEvent>
#include <QVector>
#include <QWidget>
#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

TaskbarEntries::TaskbarEntries(QObject *parent)
    : QObject(parent)
{
}

void TaskbarEntries::install()
{
    static TaskbarEntries *filter = nullptr;
    // Without an application object the static stays null, so a later call can still install.
    if (filter || !qApp)
        return;
    filter = new TaskbarEntries(qApp);
    qApp->installEventFilter(filter);
}

bool TaskbarEntries::skipsTaskbar(const QWidget *window)
{
    // Asked first, so the property outweighs both the window type and the parent.
    if (window->property(kListedProperty).toBool())
        return false;
    switch (window->windowType()) {
    case Qt::Tool:
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::SplashScreen:
    case Qt::Drawer:
        return true;
    default:
        break;
    }
    return window->parentWidget() != nullptr;
}

bool TaskbarEntries::placeholderTitle(const QWidget *window)
{
    const QString title = window->windowTitle().trimmed();
    if (title.isEmpty() || title == QLatin1String("Form") || title == QLatin1String("Dialog")
        || title == QLatin1String("Widget") || title == QLatin1String("MainWindow"))
        return true;
    // The title is not empty here, so a window without an object name cannot match.
    if (title == window->objectName())
        return true;
    // The form's class: its name, or the code's with a leading C.
    for (const QMetaObject *meta = window->metaObject(); meta; meta = meta->superClass()) {
        // For a class CLoginForm derived from QDialog, "CLoginForm" and "LoginForm" both match;
        // QDialog then ends the walk.
        QString name = QString::fromLatin1(meta->className());
        if (name.startsWith(QLatin1Char('Q')))
            break;
        if (title == name || (name.startsWith(QLatin1Char('C')) && title == name.mid(1)))
            return true;
    }
    return false;
}

void TaskbarEntries::apply(QWidget *window)
{
    if (placeholderTitle(window)) {
        const QString own = QGuiApplication::applicationDisplayName();
        if (!own.isEmpty() && window->windowTitle() != own)
            window->setWindowTitle(own);
    }
    if (skipsTaskbar(window))
        XWindowState::add(window, {"_NET_WM_STATE_SKIP_TASKBAR"});
}

bool TaskbarEntries::eventFilter(QObject *watched, QEvent *event)
{
    // A widget's show event comes after its native window is made and
    // before it is mapped.
    if (event->type() != QEvent::Show || !watched->isWidgetType())
        return false;
    QWidget *w = static_cast<QWidget *>(watched);
    if (!w->isWindow() || w->windowType() == Qt::Desktop || !w->testAttribute(Qt::WA_WState_Created))
        return false;
    apply(w);
    // False even after apply(), so the widget still gets its show event.
    return false;
}
