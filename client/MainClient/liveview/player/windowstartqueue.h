#pragma once

// Play windows started in one go (a screen of cameras reopened, a spread, the
// windows stopped while the screen was hidden) start one per turn of the
// event loop: the first as the go ends, each further one in a turn of its own. In
// between, the GUI thread takes the first pictures of the windows started
// already and paints, instead of holding every report until the last window
// has started, and a screen's decoders do not all set up at the same moment.
// A start outside such a go runs at once, as it always did.
//
// What a window asks of its engine (its stream) in a go is held until the
// go ends and then asked for every window at once, in order: the go's work on
// this thread is not slowed down by the engines and decoders of the windows
// started before (they would share the cores with it), so the last window's
// stream is asked for about as soon as the first one's.
//
// GUI thread only.

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <vector>

class CWindowStartQueue : public QObject
{
    Q_OBJECT
public:
    static CWindowStartQueue* instance();

    // Marks a go of starts while it lives (nested ones count as one).
    class Batch
    {
    public:
        Batch();
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
    };

    // Outside a go: runs start now (dropping a start of the owner still
    // waiting). In a go: the first start runs when the go ends (after its
    // asks) unless others still wait, every further one in a later turn,
    // after those queued before it; an owner waits once (a second call keeps
    // its place and runs the later start). Nothing runs for an owner that
    // was deleted.
    void run(QObject* owner, std::function<void()> start);
    // Outside a go: runs ask now. In a go: runs it when the go ends, after
    // those held before it; an owner holds one ask (a second call keeps its
    // place and runs the later ask). Nothing runs for an owner deleted
    // meanwhile.
    void ask(QObject* owner, std::function<void()> ask);
    // The owner's waiting start and held ask are dropped (a stop made before they ran).
    void cancel(QObject* owner);
    bool isWaiting(const QObject* owner) const;
    bool isAskHeld(const QObject* owner) const;

private:
    explicit CWindowStartQueue(QObject* parent = nullptr);
    void nextTurn();

    struct Entry {
        QPointer<QObject> owner;
        std::function<void()> start;
    };
    std::vector<Entry> m_waiting;
    std::vector<Entry> m_asks; // held until the go ends
    int m_batchDepth = 0;
    QTimer m_turn; // single shot, 0 ms: the next turn of the event loop
};
