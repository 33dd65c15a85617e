/*
 * Carries out the ZQNET calls over two transports: a LAN socket to a device, and HTTP to a
 * cloud-access service on this machine. A login or a created cloud user becomes a Session in
 * g_sessions under a local number, and later calls find it by that number. ZQNET_Init must come
 * before either of them, and the last ZQNET_Cleanup drops the sessions still open. LAN messages
 * are JSON objects, one to a line. A failing call leaves its code in t_lastError of the calling
 * thread and returns -1 or 0.
 */
#include "zqnetsdk.h"

#include "writablepaths.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QSettings>
#include <QUrl>

#include <httplib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

// Set by failures and not cleared by a success, so it has a meaning only after a failed call on
// the same thread.
thread_local int t_lastError = 0;
// ZQNET_Init calls not yet matched by a cleanup: after two of them the first ZQNET_Cleanup frees
// nothing.
std::atomic<int> g_initCount {0};

// The calls that talk to a device or the cloud, from entry to return. The
// last cleanup frees what they use: one made while a call is inside is the
// caller's fault, and ends the process here as it would in the vendor's SDK,
// so that it cannot pass unseen.
std::atomic<int> g_callsInside {0};

// Counts by scope, so that early returns count down too. A copy would count down without having
// counted up, hence no copying.
struct CallInside
{
    CallInside() { ++g_callsInside; }
    ~CallInside() { --g_callsInside; }
    CallInside(const CallInside&) = delete;
    CallInside& operator=(const CallInside&) = delete;
};

// One of the two fields is filled and the other stays -1; ZQNET_GetDVRConfig picks the transport
// by whether socket is 0 or more.
struct Session
{
    int socket = -1;     // LAN login
    int cloudUser = -1;  // cloud user at the cloud-access service
};

std::mutex g_sessionsMutex;
std::map<int, Session> g_sessions; // guarded by g_sessionsMutex
// Not reset by ZQNET_Cleanup, so a number from before it does not come to mean a newer session.
int g_nextUserId = 0;              // guarded by g_sessionsMutex

// For calls that return a user number. Failure is -1 because 0 is a valid number, the first one
// given out.
int fail(int code)
{
    t_lastError = code;
    return -1;
}

int addSession(const Session& session)
{
    std::lock_guard<std::mutex> lock(g_sessionsMutex);
    const int id = g_nextUserId++;
    g_sessions[id] = session;
    return id;
}

// Finds and removes under one lock, so that of two calls ending the same user only one gets the
// socket to close.
bool takeSession(int userId, Session* out)
{
    std::lock_guard<std::mutex> lock(g_sessionsMutex);
    auto it = g_sessions.find(userId);
    if (it == g_sessions.end())
        return false;
    *out = it->second;
    g_sessions.erase(it);
    return true;
}

// Gives a copy and leaves the session in the map, for calls that do not end it.
bool findSession(int userId, Session* out)
{
    std::lock_guard<std::mutex> lock(g_sessionsMutex);
    auto it = g_sessions.find(userId);
    if (it == g_sessions.end())
        return false;
    *out = it->second;
    return true;
}

// A field filled to its last byte has no NUL, so the search for the end stops at width.
std::string fieldText(const char* field, size_t width)
{
    return std::string(field, strnlen(field, width));
}

// Returns a connected socket that the caller must close, or -1. inet_pton takes only a dotted IPv4
// address, not a host name.
int connectTo(const std::string& ip, uint16_t port)
{
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (inet_pton(AF_INET, ip.c_str(), &addr.sin_addr) != 1)
        return -1;
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0)
        return -1;
    // On a non-blocking socket EINPROGRESS is the normal answer: the connect goes on and its
    // outcome is read below.
    if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 && errno != EINPROGRESS) {
        ::close(s);
        return -1;
    }
    pollfd fd {s, POLLOUT, 0};
    int soError = 0;
    socklen_t len = sizeof(soError);
    // Waits at most 3 seconds. The socket turns writable after a refused connect too, so SO_ERROR
    // has to tell the two apart.
    if (::poll(&fd, 1, 3000) != 1 || ::getsockopt(s, SOL_SOCKET, SO_ERROR, &soError, &len) != 0 || soError != 0) {
        ::close(s);
        return -1;
    }
    // Applies to each recv, not to a whole line.
    timeval timeout {5, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    // Back to blocking reads with the time-out above.
    const int fl = fcntl(s, F_GETFL);
    fcntl(s, F_SETFL, fl & ~O_NONBLOCK);
    return s;
}

// Reads one byte at a time, so that nothing of a following message is taken from the socket. False
// on a closed connection, a time-out or 65536 bytes without a newline. A line that is no JSON
// object still returns true with an empty object, so callers must check the fields they need.
bool readLine(int s, QJsonObject* out)
{
    QByteArray line;
    char c;
    while (line.size() < 65536) {
        if (::recv(s, &c, 1, 0) != 1)
            return false;
        if (c == '\n') {
            *out = QJsonDocument::fromJson(line).object();
            return true;
        }
        line.append(c);
    }
    return false;
}

bool writeLine(int s, const QJsonObject& o)
{
    const QByteArray line = QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
    // MSG_NOSIGNAL makes a connection closed by the device an error here instead of a SIGPIPE,
    // which by default ends the process. A partly sent line counts as failed.
    return ::send(s, line.constData(), size_t(line.size()), MSG_NOSIGNAL) == line.size();
}

// The cloud-access service: ZQNET_CLOUD_ACCESS where set (tests), else the
// user's setting "ZqNet/CloudAccess" (QvTavlo/platform.ini); only http to
// 127.0.0.1 is allowed.
bool cloudService(std::string* host, int* port)
{
    QString address = QString::fromLocal8Bit(qgetenv("ZQNET_CLOUD_ACCESS"));
    // Asks whether the variable is set, not whether it has text: a set but empty one still
    // overrides the setting.
    if (!qEnvironmentVariableIsSet("ZQNET_CLOUD_ACCESS")) {
        const QSettings settings(CWritablePaths::platformSettings(), QSettings::IniFormat);
        address = settings.value(QStringLiteral("ZqNet/CloudAccess")).toString();
    }
    const QUrl url(address);
    if (url.scheme() != QLatin1String("http") || url.host() != QLatin1String("127.0.0.1") || url.port() <= 0)
        return false;
    *host = "127.0.0.1";
    *port = url.port();
    return true;
}

} // namespace

ZQNET_API int ZQNET_Init()
{
    ++g_initCount;
    return 1;
}

ZQNET_API int ZQNET_Cleanup()
{
    // A cleanup without a matching ZQNET_Init fails here and leaves the count alone.
    if (g_initCount <= 0) {
        t_lastError = ZQNET_ERR_NOT_INIT;
        return 0;
    }
    if (--g_initCount == 0) {
        if (const int inside = g_callsInside.load()) {
            std::fprintf(stderr, "ZQNET_Cleanup: %d call(s) still inside the SDK\n", inside);
            std::abort();
        }
        std::map<int, Session> sessions;
        {
            // Moves the sessions out under the lock, so that the sockets are closed with the mutex
            // free.
            std::lock_guard<std::mutex> lock(g_sessionsMutex);
            sessions.swap(g_sessions);
        }
        for (auto& s : sessions)
            if (s.second.socket >= 0)
                ::close(s.second.socket);
    }
    return 1;
}

// The device speaks first: its hello carries a nonce, the login answers with user and proof, and a
// status comes back. After a success the socket stays open and belongs to the session; the
// failures after the connect close it. Returns the session's number, or -1.
ZQNET_API int ZQNET_Login_V40(ZQNET_LOGIN_PARAM* param, void* out)
{
    const CallInside inside;
    if (g_initCount <= 0)
        return fail(ZQNET_ERR_NOT_INIT);
    if (!param)
        return fail(ZQNET_ERR_PARAMETER);
    const std::string ip = fieldText(param->sDeviceAddress, sizeof(param->sDeviceAddress));
    const std::string user = fieldText(param->sUserName, sizeof(param->sUserName));
    const QByteArray password = QByteArray::fromStdString(fieldText(param->sPassword, sizeof(param->sPassword)));
    // A port of 0 stands for 8000.
    const int s = connectTo(ip, param->wPort ? param->wPort : 8000);
    if (s < 0)
        return fail(ZQNET_ERR_CONNECT);
    QJsonObject hello, reply;
    if (!readLine(s, &hello) || hello.value(QLatin1String("hello")).toString() != QLatin1String("zqnet")) {
        ::close(s);
        return fail(ZQNET_ERR_CONNECT);
    }
    // The password itself never travels: a proof over the device's nonce does.
    QMessageAuthenticationCode proof(QCryptographicHash::Sha256, password);
    // HMAC-SHA256 over the nonce with the password as its key, sent as 64 hex characters. Another
    // nonce gives another proof, so the device can tell an old one.
    proof.addData(hello.value(QLatin1String("nonce")).toString().toLatin1());
    if (!writeLine(s, QJsonObject{{"op", "login"}, {"user", QString::fromStdString(user)},
                                  {"proof", QString::fromLatin1(proof.result().toHex())}})
        || !readLine(s, &reply)) {
        ::close(s);
        return fail(ZQNET_ERR_CONNECT);
    }
    // A reply without a numeric status reads as -1 and so counts as a refusal.
    if (reply.value(QLatin1String("status")).toInt(-1) != 0) {
        ::close(s);
        return fail(ZQNET_ERR_PASSWORD);
    }
    // out needs room for 344 bytes; they are zeroed and nothing of the device is filled in.
    if (out)
        std::memset(out, 0, 344);
    Session session;
    session.socket = s;
    return addSession(session);
}

ZQNET_API int ZQNET_Login_V30(const char*, uint16_t, const char*, const char*, void*)
{
    return fail(ZQNET_ERR_NOT_SUPPORT);
}

ZQNET_API int ZQNET_Logout(int userId)
{
    const CallInside inside;
    Session session;
    if (!takeSession(userId, &session) || session.socket < 0) {
        t_lastError = ZQNET_ERR_USER_NOT_EXIST;
        return 0;
    }
    // The session has left the map already, so the farewell cannot fail the call: neither the send
    // nor the reply is checked. A silent device holds the caller until the receive time-out.
    QJsonObject reply;
    writeLine(session.socket, QJsonObject{{"op", "logout"}});
    readLine(session.socket, &reply);
    ::close(session.socket);
    return 1;
}

// Fetches the configuration as a JSON object, from the device for a LAN login and from the cloud
// service otherwise, and copies it to buffer as compact text. Returns 1, or 0 with the code set.
ZQNET_API int ZQNET_GetDVRConfig(int userId, uint32_t command, int, void* buffer, uint32_t size, uint32_t* returned)
{
    const CallInside inside;
    Session session;
    if (!findSession(userId, &session)) {
        t_lastError = ZQNET_ERR_USER_NOT_EXIST;
        return 0;
    }
    if (command != ZQNET_GET_DEVICE_JSON || !buffer || size == 0) {
        t_lastError = ZQNET_ERR_PARAMETER;
        return 0;
    }
    QJsonObject config;
    if (session.socket >= 0) {
        QJsonObject reply;
        // A broken connection and a status other than 0 both end as ZQNET_ERR_CONNECT.
        if (!writeLine(session.socket, QJsonObject{{"op", "getconfig"}}) || !readLine(session.socket, &reply)
            || reply.value(QLatin1String("status")).toInt(-1) != 0) {
            t_lastError = ZQNET_ERR_CONNECT;
            return 0;
        }
        config = reply.value(QLatin1String("config")).toObject();
    } else {
        std::string host;
        int port = 0;
        if (!cloudService(&host, &port)) {
            t_lastError = ZQNET_ERR_CONNECT;
            return 0;
        }
        httplib::Client client(host, port);
        client.set_connection_timeout(3);
        client.set_read_timeout(5);
        auto res = client.Get(("/cloudaccess/v1/config?userId=" + std::to_string(session.cloudUser)).c_str());
        if (!res || res->status != 200) {
            t_lastError = ZQNET_ERR_CONNECT;
            return 0;
        }
        config = QJsonDocument::fromJson(QByteArray::fromStdString(res->body)).object();
    }
    const QByteArray text = QJsonDocument(config).toJson(QJsonDocument::Compact);
    // The ending NUL is copied too, so 99 characters need a size of at least 100. A buffer that is
    // too small gets nothing rather than a cut text.
    if (uint32_t(text.size()) >= size) {
        t_lastError = ZQNET_ERR_PARAMETER;
        return 0;
    }
    std::memcpy(buffer, text.constData(), size_t(text.size()) + 1);
    // The length reported leaves out the NUL.
    if (returned)
        *returned = uint32_t(text.size());
    return 1;
}

ZQNET_API int ZQNET_SetDVRConfig(int, uint32_t, int, void*, uint32_t)
{
    t_lastError = ZQNET_ERR_NOT_SUPPORT;
    return 0;
}

ZQNET_API int ZQNET_GetLastError()
{
    return t_lastError;
}

// Checks the type and that a record is given, and accepts it without reading the record.
ZQNET_API int ZQNET_SetSDKLocalCfg(int type, void* record)
{
    if (type != ZQNET_LOCAL_CFG_PROGRAM_DIR || !record) {
        t_lastError = ZQNET_ERR_PARAMETER;
        return 0;
    }
    return 1;
}

// Registers the device serial at the cloud service and keeps the userId it answers with in a new
// session. The caller gets the local number instead: the service's user 57 can be 0 here.
// ZQNET_GetDVRConfig and ZQNET_DeleteTavloUser translate it back.
ZQNET_API int ZQNET_CreateTavloUser(ZQNET_CLOUD_USER_PARAM* param, void* out)
{
    const CallInside inside;
    if (g_initCount <= 0)
        return fail(ZQNET_ERR_NOT_INIT);
    std::string host;
    int port = 0;
    if (!param || !cloudService(&host, &port))
        return fail(!param ? ZQNET_ERR_PARAMETER : ZQNET_ERR_CONNECT);
    const QString serial = QString::fromStdString(fieldText(param->sDeviceSerial, sizeof(param->sDeviceSerial)));
    httplib::Client client(host, port);
    client.set_connection_timeout(3);
    client.set_read_timeout(5);
    const QByteArray body = QJsonDocument(QJsonObject{{"deviceSerial", serial}}).toJson(QJsonDocument::Compact);
    auto res = client.Post("/cloudaccess/v1/user", body.toStdString(), "application/json");
    // No answer is a connection error; an answer other than 200, or one without userId, is a
    // refusal.
    if (!res)
        return fail(ZQNET_ERR_CONNECT);
    const QJsonObject reply = QJsonDocument::fromJson(QByteArray::fromStdString(res->body)).object();
    if (res->status != 200 || !reply.contains(QLatin1String("userId")))
        return fail(ZQNET_ERR_CLOUD_REFUSED);
    // As in the login, out is only zeroed; it needs room for 80 bytes.
    if (out)
        std::memset(out, 0, 80);
    Session session;
    session.cloudUser = reply.value(QLatin1String("userId")).toInt();
    return addSession(session);
}

ZQNET_API int ZQNET_DeleteTavloUser(int userId)
{
    const CallInside inside;
    Session session;
    if (!takeSession(userId, &session) || session.cloudUser < 0) {
        t_lastError = ZQNET_ERR_USER_NOT_EXIST;
        return 0;
    }
    std::string host;
    int port = 0;
    // The local session is gone by now. The service is told when its address is known, and the
    // result is 1 whatever it answers.
    if (cloudService(&host, &port)) {
        httplib::Client client(host, port);
        client.set_connection_timeout(3);
        client.set_read_timeout(5);
        client.Post("/cloudaccess/v1/user/delete",
                    "{\"userId\":" + std::to_string(session.cloudUser) + "}", "application/json");
    }
    return 1;
}

// The calls this stand-in does not offer.
#define ZQNET_UNSUPPORTED(name, result)                                                                          \
    ZQNET_API int name(...)                                                                                      \
    {                                                                                                            \
        t_lastError = ZQNET_ERR_NOT_SUPPORT;                                                                     \
        return result;                                                                                           \
    }

// The (...) accepts whatever arguments a caller passes and reads none. The second macro argument
// is what the caller gets back, 0 or -1, the same failure values as above.
ZQNET_UNSUPPORTED(ZQNET_SetExceptionCallBack_V30, 0)
ZQNET_UNSUPPORTED(ZQNET_RealPlay_V40, -1)
ZQNET_UNSUPPORTED(ZQNET_RealPlay_V30, -1)
ZQNET_UNSUPPORTED(ZQNET_StopRealPlay, 0)
ZQNET_UNSUPPORTED(ZQNET_FindFile_V30, -1)
ZQNET_UNSUPPORTED(ZQNET_FindFile_V40, -1)
ZQNET_UNSUPPORTED(ZQNET_FindNextFile_V30, -1)
ZQNET_UNSUPPORTED(ZQNET_FindNextFile_V40, -1)
ZQNET_UNSUPPORTED(ZQNET_FindClose_V30, 0)
ZQNET_UNSUPPORTED(ZQNET_PlayBackByTime, -1)
ZQNET_UNSUPPORTED(ZQNET_PlayBackByTime_V40, -1)
ZQNET_UNSUPPORTED(ZQNET_PlayBackControl_V40, 0)
ZQNET_UNSUPPORTED(ZQNET_StopPlayBack, 0)
ZQNET_UNSUPPORTED(ZQNET_StartVoiceCom_MR_V30, -1)
ZQNET_UNSUPPORTED(ZQNET_StopVoiceCom, 0)
ZQNET_UNSUPPORTED(ZQNET_VoiceComSendData, 0)
ZQNET_UNSUPPORTED(ZQNET_SetReconnect, 0)
ZQNET_UNSUPPORTED(ZQNET_SetPlayDataCallBack, 0)
ZQNET_UNSUPPORTED(ZQNET_SetPlayDataCallBack_V40, 0)
ZQNET_UNSUPPORTED(ZQNET_Upgrade, -1)
ZQNET_UNSUPPORTED(ZQNET_CloseUpgradeHandle, 0)
ZQNET_UNSUPPORTED(ZQNET_GetUpgradeState, -1)
ZQNET_UNSUPPORTED(ZQNET_GetUpgradeProgress, -1)
ZQNET_UNSUPPORTED(ZQNET_GetUpgradeStep, -1)
ZQNET_UNSUPPORTED(ZQNET_RebootDVR, 0)
ZQNET_UNSUPPORTED(ZQNET_SetLogToFile, 0)
ZQNET_UNSUPPORTED(ZQNET_OpenSound, 0)
ZQNET_UNSUPPORTED(ZQNET_CloseSound, 0)
ZQNET_UNSUPPORTED(ZQNET_Volume, 0)
ZQNET_UNSUPPORTED(ZQNET_PlayBackByName, -1)
ZQNET_UNSUPPORTED(ZQNET_CaptureJPEGPicture, 0)
ZQNET_UNSUPPORTED(ZQNET_CaptureJPEGPicture_NEW, 0)
ZQNET_UNSUPPORTED(ZQNET_SetAudioMode, 0)
ZQNET_UNSUPPORTED(ZQNET_PlayBackControl, 0)
ZQNET_UNSUPPORTED(ZQNET_GetDeviceConfig, 0)

// The file's own macro: a unity build compiles the next source in the same unit.
#undef ZQNET_UNSUPPORTED
