#pragma once

// CSyncPost: one POST made from a thread of its own while the caller waits
// for its end, without running the caller's event loop (a handler of a
// synchronous window message must not let other messages in meanwhile).
// Any thread may call; the worker ends by itself at the time-out at the
// latest, whether or not the caller still waits.

#include <QByteArray>
#include <QNetworkReply>
#include <QString>

class QNetworkRequest;

class CSyncPost
{
public:
    struct Result
    {
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        QString errorText;
        QString httpStatus; // empty without an HTTP answer
        QByteArray body;
    };

    // True when the request ended (answered or failed) within waitMs; then
    // *result holds how.
    static bool post(const QNetworkRequest& request, const QByteArray& body, int waitMs, Result* result);
};
