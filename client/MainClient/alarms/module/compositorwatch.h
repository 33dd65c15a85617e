#pragma once

// CompositorWatch: tells when a compositing manager may have come or gone on
// the X display. The X connection reports every change of a selection's owner
// that Qt asked to follow (the compositing manager's _NET_WM_CM_S<screen>
// among them); once Qt has taken such a report in, changed() is emitted, and
// OpaqueWindows::composited() answers anew. Other selections' changes (the
// clipboard's) are reported too: the receiver compares what it has. Nothing
// is emitted off X11. GUI thread only.

#include <QAbstractNativeEventFilter>
#include <QObject>

class CompositorWatch : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    explicit CompositorWatch(QObject* parent = nullptr);
    ~CompositorWatch() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override;

signals:
    void changed();

private:
    // First event code of the XFIXES extension (0: not there).
    int m_xfixesEvent = 0;
};
