#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM and SIGINT, and optionally the end of standard input, into
// stopRequested() on the Qt thread. One per process; create it on the Qt thread.
class StopWatcher : public QObject
{
    Q_OBJECT
public:
    explicit StopWatcher(QObject *parent = nullptr);
    ~StopWatcher() override;

    // False when the signal handlers cannot be installed.
    bool watchSignals();
    // Stop when standard input reaches its end (a parent that dies closes it).
    void watchStdinEof();

signals:
    void stopRequested();

private:
    void onSignalPipe();
    void onStdin();

    QSocketNotifier *m_signalNotifier = nullptr;
    QSocketNotifier *m_stdinNotifier = nullptr;
};
