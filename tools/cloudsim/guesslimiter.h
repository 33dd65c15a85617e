#pragma once

#include <QHash>
#include <QString>
#include <QtGlobal>

#include <deque>
#include <mutex>

// Wrong guesses of a secret (a camera's verification code), counted per key
// (a camera and a user) over a sliding window, as the service limits them:
// once `allowed` wrong guesses fall within the window, every further try of
// that key is refused, right or wrong, until the oldest of them has left the
// window. Times come from the caller's clock. Any thread may call.
class GuessLimiter
{
public:
    GuessLimiter(int allowed, qint64 windowMs);

    // Whether a try of the key is refused at nowMs.
    bool refused(const QString &key, qint64 nowMs);
    // A wrong guess of the key at nowMs.
    void wrong(const QString &key, qint64 nowMs);

private:
    // Under m_guessesMutex: the key's wrong guesses still within the window.
    std::deque<qint64> &recent(const QString &key, qint64 nowMs);

    const int m_allowed;
    const qint64 m_windowMs;
    std::mutex m_guessesMutex;
    QHash<QString, std::deque<qint64>> m_wrong; // guarded by m_guessesMutex
};
