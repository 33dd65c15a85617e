#pragma once

// CEndingEngines: the threads of play engines whose windows have closed. A
// closing window hands its engine's thread over instead of waiting for it on
// the GUI thread, where a slow SDK call of the engine would hold every
// window: the thread is asked to quit, the engine deletes itself as its
// thread finishes, and the thread object is deleted once the engine is gone.
// When the application ends, the threads still running are waited for, so
// that none outlives the program.
//
// GUI thread only.

#include <QObject>
#include <QList>

class QThread;

class CEndingEngines : public QObject
{
    Q_OBJECT
public:
    // Takes thread over and asks it to quit; engine is the object that the
    // thread deletes as it finishes.
    static void adopt(QThread* thread, QObject* engine);
    // Threads handed over that have not ended yet.
    static int count();

private:
    CEndingEngines() = default;
    void release(QThread* thread);
    static void endAll(); // at the application's end

    QList<QThread*> m_threads;
};
