/*
 * Turns each HTTP request or web-socket text into a JSON object with the same five keys and
 * appends it to one bounded array, which readers take as a copy. Entries are built before the
 * mutex is taken, so a large body does not hold up other threads.
 */
#include "requestjournal.h"

#include <QJsonObject>

#include <httplib.h>

namespace {

// httplib files the connection's addresses among the headers; no client sent them.
bool isConnectionPseudoHeader(const std::string &name)
{
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

} // namespace

void RequestJournal::record(const httplib::Request &req)
{
    QJsonObject headers;
    for (const auto &header : req.headers) {
        if (isConnectionPseudoHeader(header.first))
            continue;
        const QString name = QString::fromStdString(header.first);
        const QString value = QString::fromStdString(header.second);
        const QString earlier = headers.value(name).toString();
        // httplib keeps a repeated header as separate entries, so values are folded here: "a" then
        // "b" becomes "a, b". Keys are case-sensitive, so X-Id and x-id stay apart.
        headers.insert(name, earlier.isEmpty() ? value : earlier + QStringLiteral(", ") + value);
    }
    const std::string::size_type question = req.target.find('?');
    // Cut at the first "?", so "/a?x=1?y" gives "x=1?y"; "/a" and "/a?" both give an empty text.
    const std::string query = question == std::string::npos ? std::string() : req.target.substr(question + 1);

    const QJsonObject entry{
        {QStringLiteral("method"), QString::fromStdString(req.method)},
        {QStringLiteral("path"), QString::fromStdString(req.path)},
        {QStringLiteral("query"), QString::fromStdString(query)},
        {QStringLiteral("headers"), headers},
        {QStringLiteral("body"), QString::fromUtf8(req.body.data(), int(req.body.size()))},
    };
    std::lock_guard<std::mutex> lock(m_entriesMutex);
    // Dropping the oldest entry before appending keeps the newest kMaxEntries in order.
    if (m_entries.size() >= kMaxEntries)
        m_entries.removeFirst();
    m_entries.append(entry);
}

void RequestJournal::recordText(const QString &method, const QString &path, const QString &text)
{
    const QJsonObject entry{
        {QStringLiteral("method"), method},
        {QStringLiteral("path"), path},
        {QStringLiteral("query"), QString()},
        {QStringLiteral("headers"), QJsonObject()},
        {QStringLiteral("body"), text},
    };
    std::lock_guard<std::mutex> lock(m_entriesMutex);
    if (m_entries.size() >= kMaxEntries)
        m_entries.removeFirst();
    m_entries.append(entry);
}

QJsonArray RequestJournal::entries() const
{
    std::lock_guard<std::mutex> lock(m_entriesMutex);
    // The copy is taken under the lock; later records do not change what the caller holds.
    return m_entries;
}

void RequestJournal::clear()
{
    std::lock_guard<std::mutex> lock(m_entriesMutex);
    m_entries = QJsonArray();
}
