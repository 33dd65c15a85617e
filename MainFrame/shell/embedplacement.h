#pragma once

// CEmbedPlacement: keeps another program's window, embedded into one of our
// widgets (QWindow::fromWinId + createWindowContainer), told where it lies on
// the screen. A window manager moves our top-level by moving the frame it put
// round it, and our own layout moves the container inside the top-level; in
// neither case does the X server tell the embedded window, whose place inside
// its parent has not changed. Its toolkit then keeps the screen position of
// its last resize, and every pop-up it places from a widget's screen position
// opens where the window used to be. So, as embedders do, this sends the
// embedded window a synthetic ConfigureNotify with its position on the root
// whenever our top-level is configured, reparented or mapped (read from the X
// server after the fact), whenever the container or a widget between it and
// the top-level moves, and when the window is embedded: a toolkit takes the
// position of a synthetic ConfigureNotify as the one on the screen.
//
// The other program shows its window on its own before it is embedded, so a
// window manager may manage it then. Taken into our window, it leaves the
// window manager's frame; a window manager that reads that as the program
// withdrawing its window, before it hears of the new parent, puts the window
// back on the root, where it floats unmanaged. So the embedded window's own
// structure is watched, and a followed window put back on the root while its
// container lives is taken back into the container's place.
//
// A window manager that still had the window in hand may also size or place
// it as it lets go (a tiling one gives it its tile), or tell it a place it no
// longer has (a sent ConfigureNotify): the container says where it lies and
// how large it is, so whenever the embedded window is configured it is put
// back at the container's place and size if it lies elsewhere, and told
// where it is once more if it was told something else.
//
// GUI thread only. Does nothing off X11.

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QVector>

class QWidget;

class CEmbedPlacement : public QObject, public QAbstractNativeEventFilter
{
public:
    explicit CEmbedPlacement(QObject *parent = nullptr);
    ~CEmbedPlacement() override;

    // Follows the window embedded into the container (the container's
    // top-level included) until the container goes; tells it at once.
    void follow(QWidget *container, quint64 embedded);

    // Tells every followed window its place now (the X server's).
    void tellAll();

    // Sends one window its root position and size as the X server has them
    // (in told when given); false when the window is gone or there is no X
    // display.
    static bool tell(quint64 embedded, QRect *told = nullptr);

    bool nativeEventFilter(const QByteArray &eventType, void *message, long *result) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Followed
    {
        QPointer<QWidget> container;
        quint64 embedded = 0;
        QVector<QPointer<QWidget>> chain; // the container and its ancestors up to its top-level
        QRect told; // the place and size last told (on the root, the X server's pixels)
    };
    void watchChain(Followed &followed);
    void unwatchChain(Followed &followed);
    void tellLater();
    bool isFollowedTopLevel(quint32 window) const;
    // Takes the window back into its container's place; false when the
    // container is gone.
    static bool embedAgain(const Followed &followed);
    // Puts the window at its container's place and size when it lies inside
    // the container's window elsewhere or is of another size.
    static void fit(const Followed &followed);

    QVector<Followed> m_followed;
    bool m_bTellPending = false;
};
