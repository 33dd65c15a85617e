#pragma once

#include <cstddef>
#include <functional>
#include <string>

class SimContext;
struct FailureRule;
namespace httplib {
class Server;
struct Request;
struct Response;
class DataSink;
}

// Registers the simulator's HTTP routes on the server. Routes added with
// get()/post() can be made to fail (/__admin/fail) and are journaled unless
// they lie under /__admin/; the admin control routes (adminGet()/adminPost())
// are neither, so a test can always reset. Register everything, then call
// addFallback(), before the server starts listening; handlers then run on the
// server's threads.
class SimRouter
{
public:
    using Handler = std::function<void(const httplib::Request &, httplib::Response &)>;

    SimRouter(httplib::Server &server, SimContext &context);

    // Exact paths.
    void get(const std::string &path, Handler handler);
    void post(const std::string &path, Handler handler);
    // ECMAScript patterns matched against the whole path; groups land in req.matches.
    void getMatching(const std::string &pattern, Handler handler);
    void postMatching(const std::string &pattern, Handler handler);

    // Control routes under /__admin/.
    void adminGet(const std::string &path, Handler handler);
    void adminPost(const std::string &path, Handler handler);

    // Answers every path no route took (404), failable and journaled like a
    // route, so tests can fail requests whose routes do not exist yet.
    void addFallback();

    static bool isAdminPath(const std::string &path);

private:
    Handler wrap(Handler handler);
    // True when the failure answered the request; *rule: the rule taken, if any.
    bool applyFailure(const httplib::Request &req, httplib::Response &res, FailureRule *rule);
    // The answer's body (or what its provider streams) goes out one byte every everyMs.
    void trickle(httplib::Response &res, int everyMs);
    // The same at bytesPerSecond, in pieces of a twentieth of a second.
    void throttle(httplib::Response &res, int bytesPerSecond);
    // The rule's trickle or throttle, if any, on the answer built.
    void slowDown(httplib::Response &res, const FailureRule &rule);
    // The answer's body (or its provider's writes) through write(sink, data, length).
    using SlowWrite = std::function<bool(httplib::DataSink &, const char *, size_t)>;
    static void sendThrough(httplib::Response &res, SlowWrite write, size_t piece);

    httplib::Server &m_server;
    SimContext &m_context;
};
