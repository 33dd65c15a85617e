#pragma once

// Play windows started in one go (a screen of cameras reopened, a spread, the
// windows stopped while the screen was hidden) start one per turn of the
// event loop: the first at once, each further one in a turn of its own. In
// between, the GUI thread takes the first pictures of the windows started
// already and paints, instead of holding every report until the last window
// has started, and a screen's decoders do not all set up at the same moment.
// A start outside such a go runs at once, as it always did.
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
    // waiting). In a go: the first start runs now unless others still wait,
    // every further one in a later turn, after those queued before it; an
    // owner waits once (a second call keeps its place and runs the later
    // start). Nothing runs for an owner that was deleted.
    void run(QObject* owner, std::function<void()> start);
    // The owner's waiting start is dropped (a stop made before it ran).
    void cancel(QObject* owner);
    bool isWaiting(const QObject* owner) const;

private:
    explicit CWindowStartQueue(QObject* parent = nullptr);
    void nextTurn();

    struct Entry {
        QPointer<QObject> owner;
        std::function<void()> start;
    };
    std::vector<Entry> m_waiting;
    int m_batchDepth = 0;
    bool m_batchRanOne = false; // the go's first start ran at once
    QTimer m_turn; // single shot, 0 ms: the next turn of the event loop
};
