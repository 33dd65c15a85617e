#pragma once

#include <QJsonArray>
#include <QString>

#include <mutex>

namespace httplib {
struct Request;
}

// The requests the simulator received, in order, for tests that check what a
// client sent. Each entry: {"method", "path", "query" (raw text after "?"),
// "headers" {name: value, repeated names joined by ", "}, "body" (UTF-8 text)}.
// Any thread may call any member.
class RequestJournal
{
public:
    void record(const httplib::Request &req);
    // A text that arrived another way (a web-socket frame): an entry with no
    // query and no headers.
    void recordText(const QString &method, const QString &path, const QString &text);
    QJsonArray entries() const;
    void clear();

private:
    // A long interactive session must not grow without bound; tests reset long before.
    static const int kMaxEntries = 10000;

    mutable std::mutex m_entriesMutex;
    QJsonArray m_entries; // guarded by m_entriesMutex
};
