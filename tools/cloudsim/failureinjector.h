#pragma once

#include <QString>

#include <condition_variable>
#include <mutex>
#include <vector>

class QJsonObject;

// One failure a test switched on through /__admin/fail.
struct FailureRule
{
    QString path;                  // exact path, or a prefix when it ends in "*"
    QString method = QStringLiteral("*"); // "GET", "POST", ... or "*" for any
    int delayMs = 0;               // wait this long first
    int httpStatus = 0;            // 0: 200 when a reply body is given
    bool hasCode = false;          // answer with an envelope carrying `code`
    QString code;
    QString msg;                   // "msg" of that envelope
    bool hasBody = false;          // answer with `body` as it is
    QString body;
    bool silent = false;           // never answer; hold until the client gives up
    int trickleMs = 0;             // send the answer's body one byte every trickleMs
    int bytesPerSecond = 0;        // send the answer's body at this rate (a slow link)
    int times = 0;                 // matching requests left; 0 = until reset

    // Whether the rule answers in place of the route; a delay alone does not.
    bool replaces() const { return silent || hasCode || hasBody || httpStatus != 0; }
};

// The failures switched on by tests, matched against every request the
// routes receive. The first rule added that matches wins. Any thread may call
// any member; waits run on the calling (server) thread and end early on
// reset() or shutdown().
class FailureInjector
{
public:
    // False with a reason for a rule that makes no sense.
    static bool parseRule(const QJsonObject &json, FailureRule *rule, QString *error);

    void add(const FailureRule &rule);
    // Takes the first matching rule, counting one use of it.
    bool take(const QString &method, const QString &path, FailureRule *rule);
    // Drops all rules and releases requests held by silent rules.
    void reset();
    // Releases all waits for good (server stop).
    void shutdown();

    // Sleeps; false when cut short by shutdown().
    bool sleep(int ms);
    // Holds a silent request until its client closes the connection
    // (the connection's local and peer ports), a reset or shutdown.
    void holdSilently(int localPort, int peerPort);

private:
    std::mutex m_rulesMutex;
    std::condition_variable m_released; // signalled with m_rulesMutex on reset and shutdown
    std::vector<FailureRule> m_rules;   // guarded by m_rulesMutex
    unsigned m_resetCount = 0;          // guarded by m_rulesMutex
    bool m_shutDown = false;            // guarded by m_rulesMutex
};
