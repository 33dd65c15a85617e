/*
 * Registers HTTP routes and puts journalling, injected failures and slow sending around their
 * handlers. get(), post() and their Matching variants go through wrap(), which records the
 * request, lets applyFailure() answer in the handler's place and passes the response to
 * slowDown(); adminGet() and adminPost() register the handler bare. Slow sending works by
 * replacing the body or its provider with one that trickle() or throttle() paces. httplib tries
 * routes in the order of registration, so addFallback() has to be called last.
 */
#include "simrouter.h"

#include "envelope.h"
#include "failureinjector.h"
#include "simcontext.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <regex>

namespace {

// httplib reads a route path as a regular expression, so special characters get a backslash:
// "/a.b" becomes "/a\.b" and does not match "/axb".
std::string literalPattern(const std::string &path)
{
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(path, special, R"(\$&)");
}

} // namespace

SimRouter::SimRouter(httplib::Server &server, SimContext &context)
    : m_server(server)
    , m_context(context)
{
}

void SimRouter::get(const std::string &path, Handler handler)
{
    m_server.Get(literalPattern(path), wrap(std::move(handler)));
}

void SimRouter::post(const std::string &path, Handler handler)
{
    m_server.Post(literalPattern(path), wrap(std::move(handler)));
}

void SimRouter::getMatching(const std::string &pattern, Handler handler)
{
    m_server.Get(pattern, wrap(std::move(handler)));
}

void SimRouter::postMatching(const std::string &pattern, Handler handler)
{
    m_server.Post(pattern, wrap(std::move(handler)));
}

void SimRouter::adminGet(const std::string &path, Handler handler)
{
    m_server.Get(literalPattern(path), std::move(handler));
}

void SimRouter::adminPost(const std::string &path, Handler handler)
{
    m_server.Post(literalPattern(path), std::move(handler));
}

void SimRouter::addFallback()
{
    const Handler notFound = [this](const httplib::Request &req, httplib::Response &res) {
        if (!isAdminPath(req.path))
            m_context.journal().record(req);
        FailureRule rule;
        // A failure rule can answer even a path that has no route; only without such an answer is
        // the request logged and given a 404.
        if (applyFailure(req, res, &rule)) {
            slowDown(res, rule);
            return;
        }
        std::fprintf(stderr, "cloudsim: no route for %s %s\n", req.method.c_str(), req.path.c_str());
        envelope::reply(res, envelope::error(QStringLiteral("404"), QStringLiteral("no such path")), 404);
    };
    const std::string any = ".*";
    m_server.Get(any, notFound);
    m_server.Post(any, notFound);
    m_server.Put(any, notFound);
    m_server.Patch(any, notFound);
    m_server.Delete(any, notFound);
    m_server.Options(any, notFound);
}

bool SimRouter::isAdminPath(const std::string &path)
{
    return path.rfind("/__admin/", 0) == 0;
}

SimRouter::Handler SimRouter::wrap(Handler handler)
{
    return [this, handler = std::move(handler)](const httplib::Request &req, httplib::Response &res) {
        if (!isAdminPath(req.path))
            m_context.journal().record(req);
        FailureRule rule;
        // applyFailure() may fill rule and still return false. The handler then gives the answer,
        // and slowDown() applies the rule's pace to it.
        if (!applyFailure(req, res, &rule))
            handler(req, res);
        slowDown(res, rule);
    };
}

void SimRouter::slowDown(httplib::Response &res, const FailureRule &rule)
{
    // The per-byte delay wins when a rule sets both.
    if (rule.trickleMs > 0)
        trickle(res, rule.trickleMs);
    else if (rule.bytesPerSecond > 0)
        throttle(res, rule.bytesPerSecond);
}

void SimRouter::trickle(httplib::Response &res, int everyMs)
{
    // The lambda runs after this method has returned, so the injector has to outlive the reply.
    FailureInjector &failures = m_context.failures();
    // A client that gave up is seen at the next byte.
    sendThrough(res, [everyMs, &failures](httplib::DataSink &sink, const char *data, size_t length) {
        for (size_t i = 0; i < length; ++i) {
            if (!failures.sleep(everyMs) || !sink.write(data + i, 1))
                return false;
        }
        return true;
    }, 1);
}

void SimRouter::throttle(httplib::Response &res, int bytesPerSecond)
{
    using Clock = std::chrono::steady_clock;
    FailureInjector &failures = m_context.failures();
    // A twentieth of a second's bytes, but at least one: 1000 bytes per second gives pieces of 50,
    // and 10 gives pieces of 1 instead of 0.
    const size_t piece = std::max(1, bytesPerSecond / 20);
    // Paced from the first byte on: the n-th byte leaves no sooner than n / rate.
    struct Pace
    {
        bool started = false;
        Clock::time_point start;
        unsigned long long sent = 0;
    };
    // Shared because the provider is called once per piece and the count must carry over. The
    // clock starts at the first call, so time spent before it earns no credit.
    auto pace = std::make_shared<Pace>();
    sendThrough(res, [bytesPerSecond, piece, pace, &failures](httplib::DataSink &sink, const char *data, size_t length) {
        if (!pace->started) {
            pace->started = true;
            pace->start = Clock::now();
        }
        for (size_t done = 0; done < length;) {
            const size_t n = std::min(piece, length - done);
            // Due times count from the start and not from the last write, so a slow write is made
            // up for later. At 1000 bytes per second with 150 sent, the next piece is due 150 ms
            // after the start.
            const Clock::time_point due = pace->start + std::chrono::microseconds(pace->sent * 1000000ull / unsigned(bytesPerSecond));
            const long long waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
            if ((waitMs > 0 && !failures.sleep(int(waitMs))) || !sink.write(data + done, n))
                return false;
            pace->sent += n;
            done += n;
        }
        return true;
    }, piece);
}

void SimRouter::sendThrough(httplib::Response &res, SlowWrite write, size_t piece)
{
    if (res.content_provider_) {
        // A streamed answer (a video stream): what its provider writes.
        httplib::ContentProvider inner = std::move(res.content_provider_);
        // inner is copied into the lambda because the response no longer holds it. The slow sink
        // lives only for this call, and piece plays no part here: the provider chooses how much it
        // writes at a time.
        res.content_provider_ = [inner, write](size_t offset, size_t length, httplib::DataSink &sink) {
            httplib::DataSink slow;
            slow.write = [&](const char *data, size_t n) { return write(sink, data, n); };
            slow.done = [&] { sink.done(); };
            slow.is_writable = [&] { return sink.is_writable(); };
            return inner(offset, length, slow);
        };
        return;
    }
    // Shared with the provider, which reads the body after this method has returned.
    auto body = std::make_shared<std::string>(std::move(res.body));
    res.body.clear();
    const std::string type = res.get_header_value("Content-Type");
    // set_content_provider() sets the type itself and headers can hold a name twice, so the old
    // entry has to go first.
    res.headers.erase("Content-Type");
    res.set_content_provider(body->size(), type.empty() ? "application/json;charset=UTF-8" : type,
                             [body, write, piece](size_t offset, size_t length, httplib::DataSink &sink) {
                                 // httplib calls again with the next offset until the whole length
                                 // is sent: a body of 120 bytes with piece 50 goes out as 50, 50
                                 // and 20.
                                 return write(sink, body->data() + offset, std::min(length, piece));
                             });
}

// True means the response is settled and the handler must not run. A rule that matched is left in
// taken either way, for slowDown().
bool SimRouter::applyFailure(const httplib::Request &req, httplib::Response &res, FailureRule *taken)
{
    FailureRule &rule = *taken;
    if (!m_context.failures().take(QString::fromStdString(req.method), QString::fromStdString(req.path), &rule))
        return false;
    // The delay comes before the other effects, so it can be combined with them. A sleep that
    // reports false ends the request with 503 instead of going on to the handler.
    if (rule.delayMs > 0 && !m_context.failures().sleep(rule.delayMs)) {
        envelope::reply(res, envelope::error(QStringLiteral("503"), QStringLiteral("stopping")), 503);
        return true;
    }
    if (rule.silent) {
        m_context.failures().holdSilently(req.local_port, req.remote_port);
        // Released by a reset or a stop while the client still waits: end the
        // exchange instead of serving it half-failed.
        res.status = 503;
        res.set_header("Connection", "close");
        return true;
    }
    // A rule that just delays or slows leaves the answer to the handler.
    if (!rule.replaces())
        return false;
    // A rule with a code or body but no status is sent with 200. The code wins over the body when
    // both are set, and a status alone sends no body.
    const int status = rule.httpStatus != 0 ? rule.httpStatus : 200;
    if (rule.hasCode) {
        envelope::reply(res, envelope::error(rule.code, rule.msg), status);
    } else if (rule.hasBody) {
        res.status = status;
        const QByteArray body = rule.body.toUtf8();
        res.set_content(body.constData(), size_t(body.size()), "application/json;charset=UTF-8");
    } else {
        res.status = status;
    }
    return true;
}
