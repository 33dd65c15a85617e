/*
 * Brings signals and the end of standard input onto the event loop as stopRequested(). The handler
 * just writes a byte to a process-wide pipe, since little else is allowed inside a signal handler,
 * and a notifier on the read end does the rest. Standard input has its own notifier, and what it
 * reads is thrown away until the end is found.
 */
#include "stopwatcher.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Written by the signal handler, read on the Qt thread.
int g_signalPipe[2] = {-1, -1};

void onStopSignal(int)
{
    // write() may change errno, and the interrupted code may be about to read its own value.
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

StopWatcher::StopWatcher(QObject *parent)
    : QObject(parent)
{
}

StopWatcher::~StopWatcher()
{
    if (m_signalNotifier) {
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
    }
}

bool StopWatcher::watchSignals()
{
    // Non-blocking, so that the handler cannot hang on a full pipe and the drain loop in
    // onSignalPipe() ends once the pipe is empty.
    if (g_signalPipe[0] < 0 && ::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (sigaction(SIGTERM, &action, nullptr) != 0 || sigaction(SIGINT, &action, nullptr) != 0)
        return false;
    m_signalNotifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
    connect(m_signalNotifier, &QSocketNotifier::activated, this, &StopWatcher::onSignalPipe);
    return true;
}

void StopWatcher::watchStdinEof()
{
    m_stdinNotifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(m_stdinNotifier, &QSocketNotifier::activated, this, &StopWatcher::onStdin);
}

void StopWatcher::onSignalPipe()
{
    char buffer[16];
    while (::read(g_signalPipe[0], buffer, sizeof buffer) > 0) {
    }
    emit stopRequested();
}

void StopWatcher::onStdin()
{
    char buffer[512];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n > 0 || (n < 0 && (errno == EINTR || errno == EAGAIN)))
        return; // whatever the parent writes is ignored
    // At its end the descriptor stays readable, so an enabled notifier would fire again and again.
    m_stdinNotifier->setEnabled(false);
    emit stopRequested();
}
