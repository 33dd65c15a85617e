#pragma once

// What the host window walks do as a user: the demo camera they play, the
// buttons they click, the tour chooser they open, and the waits a user's
// clicks come after (the window manager has taken a window on).

#include "hostwindowwalk.h"
#include "livewall.h"
#include "recallview.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include <initializer_list>
#include <utility>

namespace hostwalk {

// The key presses of characters a widget receives.
class KeyCount : public QObject
{
public:
    explicit KeyCount(QWidget *target)
        : m_target(target)
    {
        qApp->installEventFilter(this);
    }
    ~KeyCount() override { qApp->removeEventFilter(this); }
    int presses = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_target && event->type() == QEvent::KeyPress
            && !static_cast<QKeyEvent *>(event)->text().isEmpty())
            ++presses;
        return false;
    }

private:
    QWidget *m_target;
};

// The real pointer and keyboard on the walk's X server (in its pixels).
inline bool xdotool(const QStringList &args)
{
    return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}

inline bool haveXdotool()
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), {QStringLiteral("version")});
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A camera of the demo company; the simulator records it for an hour's first
// ten minutes, every hour of the last days.
inline CAMERA_INFORMATION demoCamera()
{
    return hostpages::companyCamera("F31640555", 18, 1212);
}

inline QAbstractButton *button(const QObject *under, const char *name)
{
    return under ? under->findChild<QAbstractButton *>(QLatin1String(name)) : nullptr;
}

// Clicks the named button under the widget; false without one.
inline bool clickChild(const QWidget *under, const char *name)
{
    QAbstractButton *b = button(under, name);
    if (b)
        b->click();
    return b != nullptr;
}

inline bool inStacking(xcb_window_t id)
{
    return testwm::stacking().contains(id);
}

// Once the window manager manages the shown window: a user's click into it
// comes after that.
inline bool managed(const QWidget *window)
{
    return window && QTest::qWaitFor([id = xcb_window_t(window->winId())] { return inStacking(id); }, kSettle);
}

// The playback page with the demo camera asked for in its first pane: the
// day chooser, shown over the panes; null when it does not show.
inline QWidget *shownPlaybackCalendar(MainClient *host)
{
    host->OnPlayBackBtnClicked();
    CRecallView *playback = host->PlaybackModule();
    if (!playback)
        return nullptr;
    playback->OnDevItemDbClicked(QVariant::fromValue(demoCamera()), 0);
    QWidget *calendar = byClass(playback, "CCalendarWnd");
    if (!calendar || !QTest::qWaitFor([calendar] { return calendar->isVisible(); }, kSettle) || !managed(calendar))
        return nullptr;
    return calendar;
}

// Closes windows one after another as a user does: a window that a close
// shows again is clicked once the window manager has taken it on, not in the
// same moment (a window shown and hidden again before the window manager
// took it on may be lost to it); the last one is gone from the window
// manager's list when this returns. A window may be deleted by its close:
// only its X window is looked at after the click.
inline void closeInTurn(std::initializer_list<std::pair<QWidget *, const char *>> steps)
{
    xcb_window_t last = 0;
    for (const auto &step : steps) {
        // Shown, on the screen and listed by the window manager: a window a
        // close showed again may still be listed from its last showing
        // while the manager has yet to take it on anew.
        QWidget *window = step.first;
        if (!window
            || !QTest::qWaitFor(
                [window] {
                    return window->isVisible() && viewable(window->winId())
                        && inStacking(xcb_window_t(window->winId()));
                },
                kSettle))
            return;
        const xcb_window_t id = xcb_window_t(window->winId());
        if (!clickChild(window, step.second))
            return;
        last = id;
    }
    if (last)
        (void)QTest::qWaitFor([last] { return !inStacking(last) && !viewable(last); }, kSettle);
}

// The tour chooser, opened by the live view's tour button, with the plans
// of the demo company shown; null when it does not show (*why then says
// which step it stopped at).
inline QWidget *shownChooser(MainClient *host, QString *why = nullptr)
{
    const auto stop = [why](const QString &step) -> QWidget * {
        if (why)
            *why = step;
        return nullptr;
    };
    host->OnPlayRealBtnClicked();
    CLiveWall *live = host->LiveView();
    // The tour button lies on the panel's camera page: a search left open
    // (the box took the focus) is left as a user leaves it.
    QAbstractButton *cancel = nullptr;
    for (QAbstractButton *b : live->findChildren<QAbstractButton *>(QStringLiteral("searchTabCancelBtn")))
        if (b->isVisible())
            cancel = b;
    if (cancel)
        cancel->click();
    QAbstractButton *tour = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (QAbstractButton *b : live->findChildren<QAbstractButton *>(QStringLiteral("turningBtn")))
                if (b->isVisible())
                    tour = b;
            return tour != nullptr;
        },
        kSettle);
    if (!tour)
        return stop(QStringLiteral("the live view never showed its tour button"));
    tour->click();
    QWidget *chooser = nullptr;
    (void)QTest::qWaitFor([&chooser] { return (chooser = shownWindow("SelPlanWnd")) != nullptr; }, kSettle);
    const QWidget *custom = chooser ? chooser->findChild<QWidget *>(QStringLiteral("custFirWgt")) : nullptr;
    const auto *pages = custom ? custom->findChild<QStackedWidget *>(QStringLiteral("stackedWidget")) : nullptr;
    if (!pages)
        return stop(QStringLiteral("the tour button showed no chooser with its custom plan"));
    // The plans come from the service: on a busy machine, late.
    if (!QTest::qWaitFor([pages] { return pages->currentWidget()->objectName() == "defCustPage"; }, kSettle))
        return stop(QStringLiteral("the chooser's custom plan stayed on its page %1")
                        .arg(pages->currentWidget()->objectName()));
    if (!managed(chooser))
        return stop(QStringLiteral("the window manager never took the chooser on"));
    // Where it is placed, before windows are placed from it (its own row
    // checks the place).
    (void)QTest::qWaitFor(
        [chooser, live] { return testwm::onScreen(chooser).topLeft() == windowwalk::screenPos(live) - QPoint(70, 0); },
        kSettle);
    // A user's click into it comes once it knows where it was put: the
    // chooser places its menus from its own idea of its place, which the
    // window manager's word of the frame's place brings a moment after the
    // window shows (until then it may read the frame's first place).
    (void)QTest::qWaitFor([chooser] { return chooser->mapToGlobal(QPoint()) == windowwalk::screenPos(chooser); },
                          kSettle);
    return chooser;
}

// On a failed test function: the screen as it was, kept beside the test
// program (in a folder of its own that no run clears), its path printed.
inline void keepFailureShot()
{
    if (!QTest::currentTestFailed())
        return;
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/failures");
    QDir().mkpath(dir);
    QString name = QCoreApplication::applicationName() + QLatin1Char('-') + QLatin1String(QTest::currentTestFunction());
    if (QTest::currentDataTag())
        name += QLatin1Char('-') + QString::fromUtf8(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
    const QString file = dir + QLatin1Char('/') + name + QLatin1Char('-')
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss-zzz")) + QStringLiteral(".png");
    if (QGuiApplication::primaryScreen()->grabWindow(0).save(file))
        qInfo("the screen at the failure: %s", qPrintable(file));
    else
        qWarning("the screen at the failure could not be saved to %s", qPrintable(file));
}

// The service's answer to a request of the member's (any token is the
// member's to the simulator); an empty object when none came.
inline QJsonObject platformPost(Embedding &walk, const QString &path, const QJsonObject &body)
{
    QNetworkAccessManager net;
    QNetworkRequest request(QUrl(walk.sim().httpUrl().toString() + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Authorization", "Bearer tk-1");
    QNetworkReply *reply = net.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    QSignalSpy done(reply, &QNetworkReply::finished);
    if (!reply->isFinished() && !done.wait(10000))
        return QJsonObject();
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    return answer;
}

// Mapped and viewable on the X server: on the screen.
inline bool onScreen(const QWidget *window)
{
    return window && window->internalWinId() && viewable(window->internalWinId());
}

inline QRect onScreenRect(const QWidget *w)
{
    return QRect(windowwalk::screenPos(w), w->size());
}

// A play window's hover tool bar.
inline QWidget *toolBarOf(QWidget *wnd)
{
    return wnd ? byClass(wnd, "CTransParentWnd") : nullptr;
}

// The shown play windows under the widget (the live view's, the playback
// page's panes).
inline QList<QWidget *> shownPlayWindows(const QWidget *under)
{
    QList<QWidget *> out;
    for (QWidget *w : under->findChildren<QWidget *>())
        if (qstrcmp(w->metaObject()->className(), "CChildWndPlay") == 0 && w->isVisible())
            out << w;
    return out;
}

} // namespace hostwalk
