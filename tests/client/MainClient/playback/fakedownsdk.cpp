/*
 * Stands in for the SDK's session, search and download functions, so that a test can script the
 * service's answers and read back what was asked. Session, token, search and download calls go
 * through record(), which logs them and returns the scripted result; searches and downloads then
 * report from a thread of their own through the session's callbacks. One State under one mutex
 * holds the script, the log and the sessions, while each session's callbackMutex lets one callback
 * run at a time. Call reset() before the process ends: it joins the threads, and destroying an
 * unjoined std::thread terminates the program.
 */
#include "fakedownsdk.h"

#include "vistreasdk.h"

#include <QMap>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace fakedown {

namespace {

// Held by shared_ptr, so a thread that is still reporting keeps it alive after FreeSession has
// taken it off the map. stop is null until the first download, and each download gets a flag of
// its own, so stopping an old one can't touch its successor.
struct Session
{
    VISTREA_MessageCallBack messageCallBack = nullptr;
    void* messageUser = nullptr;
    VISTREA_DataCallBack dataCallBack = nullptr;
    void* dataUser = nullptr;
    std::shared_ptr<std::atomic<bool>> stop; // of the download under way
    std::mutex callbackMutex;                // one callback at a time, as the SDK
};

// The scripted answer of one function; 0 means success, and only then are error and desc left
// unused.
struct Result
{
    int result = 0;
    int error = 0;
    std::string desc;
};

// nextId, newest and sessions outlast a reset(), so ids don't repeat within a process. newest
// keeps its value even when that session has been freed.
struct State
{
    QMutex mutex;
    QStringList calls;
    QMap<QString, Result> results;
    int searchRecords = 1;
    int startDelayMs = 0;
    int startsReturned = 0;
    QByteArray searchText;
    QList<Outcome> outcomes;
    Outcome defaultOutcome;
    std::map<std::string, std::shared_ptr<Session>> sessions;
    std::string newest;
    int nextId = 1;
    std::vector<std::thread> threads;
};

State& state()
{
    static State s;
    return s;
}

// Kept per thread: the error has to be asked for on the thread whose call failed. A successful
// call leaves the earlier error standing.
thread_local int t_lastError = 0;
thread_local std::string t_lastDesc;

// Logs the call as "name(text)" before looking at the script, so failing calls are in the log too.
// A function without a scripted result succeeds with 0.
int record(const QString& name, const QString& text)
{
    QMutexLocker lock(&state().mutex);
    state().calls.append(name + QLatin1Char('(') + text + QLatin1Char(')'));
    const Result r = state().results.value(name);
    if (r.result != 0) {
        t_lastError = r.error;
        t_lastDesc = r.desc;
    }
    return r.result;
}

// Returns nullptr for an unknown id; a null id is looked up as the empty string.
std::shared_ptr<Session> session(const char* id)
{
    QMutexLocker lock(&state().mutex);
    auto it = state().sessions.find(id ? id : "");
    return it == state().sessions.end() ? nullptr : it->second;
}

// Runs the callback with callbackMutex held but not the state's mutex, so a callback may make
// other SDK calls. It must not free its own session or set its data callback, as those take the
// same non-recursive mutex.
void message(const std::shared_ptr<Session>& s, const std::string& id, unsigned int type, unsigned int code,
             const char* info, const std::shared_ptr<std::atomic<bool>>& stop = nullptr)
{
    std::lock_guard<std::mutex> lock(s->callbackMutex);
    // Checked under the lock, so a stop that came while this thread waited for another callback
    // still holds the message back.
    if (stop && stop->load())
        return;
    if (s->messageCallBack)
        s->messageCallBack(id.c_str(), type, code, info, s->messageUser);
}

void data(const std::shared_ptr<Session>& s, int type, const QByteArray& bytes,
          const std::shared_ptr<std::atomic<bool>>& stop = nullptr)
{
    std::lock_guard<std::mutex> lock(s->callbackMutex);
    if (stop && stop->load())
        return;
    // The callback's type wants a non-const buffer, hence the cast. The bytes are only sure to be
    // there during the call.
    if (s->dataCallBack)
        s->dataCallBack(type, const_cast<char*>(bytes.constData()), unsigned(bytes.size()), s->dataUser);
}

void spawn(std::function<void()> f)
{
    QMutexLocker lock(&state().mutex);
    state().threads.emplace_back(std::move(f));
}

// Plays one download from start to end. Manual sends nothing and Silent only the header, and both
// stay under way until stopped or replaced. Ok with 3 blocks sends the header, blocks 0 to 2 and
// message 14; the remaining kinds send the header, one block and the outcome's own message.
void play(std::shared_ptr<Session> s, std::string id, Outcome o, std::shared_ptr<std::atomic<bool>> stop)
{
    auto stopped = [&stop] { return stop->load(); };
    if (o.kind == Kind::Manual)
        return;
    if (stopped())
        return;
    data(s, VISTREA_DATA_HEADER, QByteArray(48, 'H'), stop);
    if (o.kind == Kind::Silent)
        return;
    const int blocks = o.kind == Kind::Ok ? o.blocks : 1;
    for (int i = 0; i < blocks; ++i) {
        if (o.blockDelayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(o.blockDelayMs));
        // Asked again after the sleep, so a download stopped during the delay doesn't deliver the
        // block it was waiting to send.
        if (stopped())
            return;
        data(s, VISTREA_DATA_STREAM, blockBytes(i), stop);
    }
    if (stopped())
        return;
    if (o.kind == Kind::Ok)
        message(s, id, 14, 0, nullptr, stop);
    else
        message(s, id, o.type, o.code, o.info.isEmpty() ? nullptr : o.info.constData(), stop);
    // The download is over: nothing runs on the session any more.
    stop->store(true);
}

} // namespace

// Flags every download as stopped, joins the threads and then puts the script back to its
// defaults. Sessions stay open and keep their callbacks.
void reset()
{
    std::vector<std::thread> threads;
    {
        QMutexLocker lock(&state().mutex);
        for (auto& s : state().sessions) {
            if (s.second->stop)
                s.second->stop->store(true);
        }
        // Taken out under the lock but joined without it: a callback still running may call into
        // the SDK and need that mutex, and would otherwise never finish.
        threads.swap(state().threads);
    }
    for (std::thread& t : threads)
        t.join();
    QMutexLocker lock(&state().mutex);
    state().calls.clear();
    state().results.clear();
    state().searchRecords = 1;
    state().startDelayMs = 0;
    state().startsReturned = 0;
    state().searchText.clear();
    state().outcomes.clear();
    state().defaultOutcome = Outcome();
}

QStringList calls()
{
    QMutexLocker lock(&state().mutex);
    return state().calls;
}

// Matches by prefix: "StartDownload" counts both kinds of download, "StartDownloadEx(" only one.
int count(const QString& prefix)
{
    int n = 0;
    for (const QString& c : calls())
        n += c.startsWith(prefix) ? 1 : 0;
    return n;
}

QString last(const QString& prefix)
{
    const QStringList all = calls();
    for (int i = all.size() - 1; i >= 0; --i) {
        if (all.at(i).startsWith(prefix))
            return all.at(i);
    }
    return QString();
}

// Stays in force for every later call of that function until it is set again or reset; a result of
// 0 brings success back.
void setResult(const QString& function, int result, int error, const char* desc)
{
    QMutexLocker lock(&state().mutex);
    state().results.insert(function, Result{result, error, desc ? desc : ""});
}

// Drops any scripted text, since a text would win over the number. A negative n makes the search
// end in message 22 instead of a list.
void setSearchRecords(int n)
{
    QMutexLocker lock(&state().mutex);
    state().searchRecords = n;
    state().searchText.clear();
}

void setStartDelayMs(int ms)
{
    QMutexLocker lock(&state().mutex);
    state().startDelayMs = ms;
}

void setSearchText(const QByteArray& text)
{
    QMutexLocker lock(&state().mutex);
    state().searchText = text;
}

// Adds to the queue. Each start that succeeds on a known session takes one from the front; once
// the queue is empty, the default outcome serves.
void queueOutcomes(const QList<Outcome>& outcomes)
{
    QMutexLocker lock(&state().mutex);
    state().outcomes += outcomes;
}

void setDefaultOutcome(const Outcome& outcome)
{
    QMutexLocker lock(&state().mutex);
    state().defaultOutcome = outcome;
}

int startsReturned()
{
    QMutexLocker lock(&state().mutex);
    return state().startsReturned;
}

int liveSessions()
{
    QMutexLocker lock(&state().mutex);
    return int(state().sessions.size());
}

std::string newestSession()
{
    QMutexLocker lock(&state().mutex);
    return state().newest;
}

// Still true while the closing message is being delivered, because play() sets the flag after it.
bool downloading(const std::string& id)
{
    auto s = session(id.c_str());
    // startDownload swaps the stop pointer under this mutex, so it is read under it too.
    QMutexLocker lock(&state().mutex);
    return s && s->stop && !s->stop->load();
}

// Calls back from another thread, yet returns only when the callback is done; the callback must
// therefore not wait for the calling thread. No stop flag is passed, so the message arrives even
// after a stop. An unknown id is ignored.
void deliverMessage(const std::string& id, unsigned int type, unsigned int code, const char* info)
{
    auto s = session(id.c_str());
    if (!s)
        return;
    const std::string text = info ? info : "";
    // Keeps a null info apart from an empty one, which the copied string alone couldn't do.
    const bool hasInfo = info != nullptr;
    std::thread t([=] { message(s, id, type, code, hasInfo ? text.c_str() : nullptr); });
    t.join();
}

void deliverData(const std::string& id, int type, const QByteArray& bytes)
{
    auto s = session(id.c_str());
    if (!s)
        return;
    std::thread t([=] { data(s, type, bytes); });
    t.join();
}

// Makes each block recognisable, so a test can work out the expected file: block 0 is "block-0"
// and 100 times 'a', block 27 is "block-27" and 100 times 'b'.
QByteArray blockBytes(int i)
{
    return QByteArray("block-") + QByteArray::number(i) + QByteArray(100, char('a' + i % 26));
}

} // namespace fakedown

using namespace fakedown;

extern "C" {

int VistreaSDK_SetAccessToken(const char* token)
{
    // A null token is logged as "null", which tells it apart from an empty one.
    return record(QStringLiteral("SetAccessToken"), QString::fromUtf8(token ? token : "null"));
}

int VistreaSDK_LeaseAccessToken(const char* token)
{
    return record(QStringLiteral("LeaseAccessToken"), QString::fromUtf8(token ? token : "null"));
}

int VistreaSDK_EndAccessTokenLease(void)
{
    return record(QStringLiteral("EndAccessTokenLease"), QString());
}

// Hands out "D1", "D2" and so on in malloc'd memory that the caller gives back through
// VistreaSDK_Data_Free. The length leaves out the terminating zero. A scripted failure creates no
// session and leaves the outputs untouched.
int VistreaSDK_AllocSessionEx(VISTREA_MessageCallBack cb, void* user, char** pSessionId, int* pLength)
{
    const int ret = record(QStringLiteral("AllocSessionEx"), QString());
    if (ret != 0)
        return ret;
    auto s = std::make_shared<Session>();
    s->messageCallBack = cb;
    s->messageUser = user;
    std::string id;
    {
        QMutexLocker lock(&state().mutex);
        id = "D" + std::to_string(state().nextId++);
        state().sessions[id] = s;
        state().newest = id;
    }
    *pSessionId = static_cast<char*>(std::malloc(id.size() + 1));
    std::memcpy(*pSessionId, id.c_str(), id.size() + 1);
    if (pLength)
        *pLength = int(id.size());
    return 0;
}

int VistreaSDK_FreeSession(const char* sessionId)
{
    auto s = session(sessionId);
    if (s) {
        // Set before waiting for the mutex, so the download's thread sends nothing more once the
        // running callback ends.
        if (s->stop)
            s->stop->store(true);
        // Waits for a running callback, as the SDK does.
        std::lock_guard<std::mutex> lock(s->callbackMutex);
        s->messageCallBack = nullptr;
        s->dataCallBack = nullptr;
    }
    {
        QMutexLocker lock(&state().mutex);
        state().sessions.erase(sessionId ? sessionId : "");
    }
    // Recorded last: a scripted failure is returned, but the session is gone all the same.
    return record(QStringLiteral("FreeSession"), QString::fromUtf8(sessionId));
}

int VistreaSDK_SetDataCallBack(const char* sessionId, VISTREA_DataCallBack cb, void* user)
{
    if (auto s = session(sessionId)) {
        std::lock_guard<std::mutex> lock(s->callbackMutex);
        s->dataCallBack = cb;
        s->dataUser = user;
    }
    return record(QStringLiteral("SetDataCallBack"), QString::fromUtf8(sessionId));
}

int VistreaSDK_Data_Free(void* buffer)
{
    std::free(buffer);
    return 0;
}

// The answer comes from a thread of its own, so it may arrive before this call returns. An unknown
// session gets 0 and no answer.
int VistreaSDK_StartSearchExtend(const char* sessionId, const char* serial, int channelNo, const char* start,
                                 const char* end, int type)
{
    const int ret = record(QStringLiteral("StartSearchExtend"), QStringLiteral("%1, %2, %3, %4, %5, %6")
                                                                 .arg(QString::fromUtf8(sessionId), QString::fromUtf8(serial))
                                                                 .arg(channelNo)
                                                                 .arg(QString::fromUtf8(start), QString::fromUtf8(end))
                                                                 .arg(type));
    if (ret != 0)
        return ret;
    auto s = session(sessionId);
    if (!s)
        return 0;
    QByteArray text;
    int n = 0;
    {
        QMutexLocker lock(&state().mutex);
        text = state().searchText;
        n = state().searchRecords;
    }
    // Without a scripted text, n copies of one fixed ten-second recording are listed, whatever
    // range was asked for; n = 0 gives an empty list, which is still a successful search.
    if (text.isEmpty() && n >= 0) {
        text = "{\"FileSize\": " + QByteArray::number(n) + ", \"FileList\": [";
        for (int i = 0; i < n; ++i)
            text += QByteArray(i ? "," : "") + "{\"StartTime\": \"2026-01-01 10:00:00\", \"EndTime\": \"2026-01-01 10:00:10\"}";
        text += "]}";
    }
    const std::string id = sessionId;
    spawn([s, id, text, n] {
        if (text.isEmpty() && n < 0)
            message(s, id, 22, 200003, nullptr);
        else
            message(s, id, 20, 0, text.constData());
    });
    return 0;
}

// Shared by both kinds of download. The call is logged before the delay, so a test can see it
// while it is still waiting; the session is looked up after it, so one freed meanwhile starts
// nothing and gets 0.
static int startDownload(const QString& name, const char* sessionId, const char* serial, int channelNo,
                         const char* code, const char* start, const char* end)
{
    const int ret = record(name, QStringLiteral("%1, %2, %3, %4, %5, %6")
                                     .arg(QString::fromUtf8(sessionId), QString::fromUtf8(serial))
                                     .arg(channelNo)
                                     .arg(QString::fromUtf8(code), QString::fromUtf8(start), QString::fromUtf8(end)));
    int delayMs = 0;
    {
        QMutexLocker lock(&state().mutex);
        delayMs = state().startDelayMs;
    }
    // The service answering slowly; stops and other calls go on meanwhile.
    if (delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    struct Returned
    {
        // A destructor counts every way out, failures included. It locks the state's mutex, so no
        // return below may happen with that mutex held.
        ~Returned()
        {
            QMutexLocker lock(&state().mutex);
            ++state().startsReturned;
        }
    } returned;
    if (ret != 0)
        return ret;
    auto s = session(sessionId);
    if (!s)
        return 0;
    Outcome o;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    {
        QMutexLocker lock(&state().mutex);
        o = state().outcomes.isEmpty() ? state().defaultOutcome : state().outcomes.takeFirst();
        // Starting replaces the download under way.
        if (s->stop)
            s->stop->store(true);
        s->stop = stop;
    }
    const std::string id = sessionId;
    spawn([s, id, o, stop] { play(s, id, o, stop); });
    return 0;
}

// Only raises the flag and doesn't wait, so a callback already running may finish after the stop
// has returned. The flag is raised even when the scripted result is a failure.
static int stopDownload(const QString& name, const char* sessionId)
{
    if (auto s = session(sessionId)) {
        QMutexLocker lock(&state().mutex);
        if (s->stop)
            s->stop->store(true);
    }
    return record(name, QString::fromUtf8(sessionId));
}

int VistreaSDK_StartDownloadCloudFile(const char* s, const char* serial, int ch, const char* code, const char* start,
                                      const char* end)
{
    // The name is both the log entry and the key for setResult, so the two kinds of download can
    // be made to fail separately.
    return startDownload(QStringLiteral("StartDownloadCloudFile"), s, serial, ch, code, start, end);
}

int VistreaSDK_StartDownloadEx(const char* s, const char* serial, int ch, const char* code, const char* start,
                               const char* end)
{
    return startDownload(QStringLiteral("StartDownloadEx"), s, serial, ch, code, start, end);
}

int VistreaSDK_StopDownloadCloudFile(const char* s)
{
    return stopDownload(QStringLiteral("StopDownloadCloudFile"), s);
}

int VistreaSDK_StopDownloadEx(const char* s)
{
    return stopDownload(QStringLiteral("StopDownloadEx"), s);
}

int VistreaSDK_GetLastErrorCode(void)
{
    return t_lastError;
}

const char* VistreaSDK_GetLastErrorDesc(void)
{
    // The pointer belongs to the calling thread's string and holds until that thread's next
    // failing call.
    return t_lastDesc.c_str();
}

} // extern "C"
