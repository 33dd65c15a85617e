/*
 * Runs one HTTP POST on a thread made for it and blocks the caller on a condition variable, not an
 * event loop. The worker owns the network manager, the reply and its loop; the outcome crosses
 * between the threads in a PostState, under its mutex. Both sides hold that state by shared_ptr,
 * so it lives until the later one lets go.
 */
#include "syncpost.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

// Shared by the caller and the worker: the caller may stop waiting first.
struct PostState
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;     // guarded by mutex
    CSyncPost::Result result;  // guarded by mutex
};

} // namespace

bool CSyncPost::post(const QNetworkRequest& request, const QByteArray& body, int waitMs, Result* result)
{
    auto state = std::make_shared<PostState>();
    QThread* worker = QThread::create([request, body, waitMs, state] {
        QNetworkAccessManager manager;
        QEventLoop loop;
        QNetworkReply* reply = manager.post(request, body);
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(waitMs, reply, &QNetworkReply::abort);
        // abort() makes a running reply emit finished, so the timer ends this loop too.
        if (!reply->isFinished())
            loop.exec();
        Result r;
        r.error = reply->error();
        r.errorText = reply->errorString();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid())
            r.httpStatus = QString::number(status.toInt());
        r.body = reply->readAll();
        delete reply;
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            state->result = r;
            state->finished = true;
        }
        state->done.notify_all();
    });
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();

    std::unique_lock<std::mutex> lock(state->mutex);
    // Each side counts waitMs for itself, so the caller may give up just before the worker stores
    // an aborted result; *result is then left untouched.
    if (!state->done.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return state->finished; }))
        return false;
    *result = state->result;
    return true;
}
