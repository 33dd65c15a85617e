// Update packages: tests put a package (with knobs that make its serving
// misbehave) through /__admin/packages and read what its requests looked like;
// clients fetch it from /packages/<name>, with Range, or through a chain of
// redirects /packages/hop/<n>/<name>.

#include "connectionsockets.h"
#include "envelope.h"
#include "routes.h"
#include "simcontext.h"
#include "simpackages.h"
#include "simrouter.h"

#include <httplib.h>

#include <algorithm>
#include <memory>

namespace {

// Largest single write. The knobs are applied once per write, so this also sets how coarse the
// pacing is.
const size_t kPiece = 16 * 1024;

// stoll throws on text without a leading number and on a number out of range; both then give the
// fallback, as a missing key does. It stops at the first character that does not fit, so "12x"
// gives 12.
long long queryNumber(const httplib::Request &req, const char *key, long long fallback)
{
    if (!req.has_param(key))
        return fallback;
    try {
        return std::stoll(req.get_param_value(key));
    } catch (...) {
        return fallback;
    }
}

// Sends one reply's body piece by piece, applying the package's knobs. Runs
// on the server thread of that reply.
struct PackageSender
{
    // Filled by take: the bytes, the knobs, and whether this reply is to be cut or stalled.
    SimPackages::Serving serving;
    std::shared_ptr<SimPackages> packages;
    std::string name;
    FailureInjector *failures = nullptr;
    int localPort = -1;
    int remotePort = -1;
    long long sent = 0; // body bytes of this reply

    // Keeps the connection open without sending and looks every 50 ms whether the client has
    // closed it, which is then noted for the package. Without a descriptor the close can't be
    // seen, and the wait ends only when the sleep returns false.
    void holdUntilClosed()
    {
        const int fd = connectionsockets::find(localPort, remotePort);
        for (;;) {
            if (fd >= 0 && connectionsockets::peerClosed(fd)) {
                packages->noteClientClosed(name);
                return;
            }
            if (!failures->sleep(50))
                return;
        }
    }

    // The server calls this repeatedly, and each call writes at most one piece. True asks for the
    // next call, false breaks the reply off.
    bool send(size_t offset, size_t length, httplib::DataSink &sink)
    {
        size_t piece = std::min(kPiece, length);
        const SimPackages::Knobs &k = serving.knobs;
        if (serving.cut) {
            if (sent >= k.cutAfter)
                return false; // the connection closes
            // Shortens the last piece so that the cut falls on the exact byte. With cutAfter
            // 20000, pieces of 16384 and 3616 bytes go out and the next call returns false. In a
            // Range reply the count starts with the reply, not with the file.
            piece = std::min<size_t>(piece, size_t(k.cutAfter - sent));
        }
        // Cut and stall can both be on; the smaller limit then bounds the piece. The cut is tested
        // first, so with equal limits the connection closes instead of stalling.
        if (serving.stall) {
            if (sent >= k.stallAfter) {
                holdUntilClosed();
                return false;
            }
            piece = std::min<size_t>(piece, size_t(k.stallAfter - sent));
        }
        if (!sink.write(serving.data->data() + offset, piece))
            return false;
        sent += (long long)piece;
        // The pace is in bytes per second: at 65536, a full piece of 16384 bytes is followed by a
        // sleep of 250 ms. A sleep that returns false ends the reply as well.
        if (k.pace > 0 && !failures->sleep(int((long long)piece * 1000 / k.pace)))
            return false;
        return true;
    }
};

} // namespace

void registerUpdateRoutes(SimRouter &router, SimContext &context)
{
    const auto packages = std::make_shared<SimPackages>();

    // ?name=<file>&cutAfter=&cutTimes=&stallAfter=&stallTimes=&pace=&noRange=1&noLength=1; body: the bytes.
    router.adminPost("/__admin/packages", [packages](const httplib::Request &req, httplib::Response &res) {
        const std::string name = req.get_param_value("name");
        // The download route takes the name as a single path segment, so a name with a slash could
        // not be fetched.
        if (name.empty() || name.find('/') != std::string::npos) {
            envelope::reply(res, envelope::error(QStringLiteral("400"), QStringLiteral("name missing")), 400);
            return;
        }
        SimPackages::Knobs knobs;
        knobs.cutAfter = queryNumber(req, "cutAfter", -1);
        knobs.cutTimes = int(queryNumber(req, "cutTimes", 0));
        knobs.stallAfter = queryNumber(req, "stallAfter", -1);
        knobs.stallTimes = int(queryNumber(req, "stallTimes", 0));
        knobs.pace = queryNumber(req, "pace", 0);
        knobs.noRange = queryNumber(req, "noRange", 0) != 0;
        knobs.noLength = queryNumber(req, "noLength", 0) != 0;
        const size_t size = req.body.size();
        packages->put(name, req.body, knobs);
        envelope::reply(res, envelope::ok(QJsonObject {{QStringLiteral("size"), double(size)}}));
    });

    router.adminGet("/__admin/packages", [packages](const httplib::Request &req, httplib::Response &res) {
        envelope::reply(res, envelope::ok(packages->stats(req.get_param_value("name"))));
    });

    router.getMatching(R"(/packages/hop/(\d+)/([^/]+))", [&context](const httplib::Request &req,
                                                                     httplib::Response &res) {
        const int hops = std::stoi(req.matches[1].str());
        const std::string name = req.matches[2].str();
        // Each step lowers the number by one: hop/3/a leads to hop/2/a, hop/1/a and then
        // /packages/a, three redirects in all. A 0 behaves like 1.
        const std::string next = hops > 1 ? "/packages/hop/" + std::to_string(hops - 1) + "/" + name
                                          : "/packages/" + name;
        res.set_redirect(context.httpUrl().toStdString() + next, 302);
        // Makes the client open a new connection for the next step.
        res.set_header("Connection", "close");
    });

    router.getMatching(R"(/packages/([^/]+))", [packages, &context](const httplib::Request &req,
                                                                    httplib::Response &res) {
        // Shared because the content provider runs after this handler has returned; the copy in
        // the lambda keeps the sender and its serving alive until then.
        auto sender = std::make_shared<PackageSender>();
        sender->name = req.matches[1].str();
        if (!packages->take(sender->name, req.get_header_value("Range"), &sender->serving)) {
            envelope::reply(res, envelope::error(QStringLiteral("404"), QStringLiteral("no such package")), 404);
            return;
        }
        sender->packages = packages;
        sender->failures = &context.failures();
        // The two ports are how holdUntilClosed finds the socket of this connection.
        sender->localPort = req.local_port;
        sender->remotePort = req.remote_port;
        // The request is the server's own object; dropping its ranges makes
        // the reply a plain 200 with the whole file.
        if (sender->serving.knobs.noRange)
            const_cast<httplib::Request &>(req).ranges.clear();
        else
            res.set_header("Accept-Ranges", "bytes");
        const size_t size = sender->serving.data->size();
        // A chunked reply carries no Content-Length, so its end has to be announced with done()
        // once the offset reaches the size.
        if (sender->serving.knobs.noLength) {
            res.set_chunked_content_provider("application/octet-stream",
                                             [sender, size](size_t offset, httplib::DataSink &sink) {
                                                 if (offset >= size) {
                                                     sink.done();
                                                     return true;
                                                 }
                                                 return sender->send(offset, size - offset, sink);
                                             });
            return;
        }
        // Here the server knows the size and works out any Range itself, so offset and length
        // already describe the part the client asked for.
        res.set_content_provider(size, "application/octet-stream",
                                 [sender](size_t offset, size_t length, httplib::DataSink &sink) {
                                     return sender->send(offset, length, sink);
                                 });
    });
}
