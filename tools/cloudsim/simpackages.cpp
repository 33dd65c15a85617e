/*
 * Hands out stored package bodies and decides, reply by reply, which ones misbehave. put() stores
 * bytes and knobs under a name, take() counts a request and fills a Serving for it, and stats()
 * reports what was counted, all under one lock. The bytes are shared and constant, so a reply can
 * go on reading them after the lock is released, even if put() replaces the package meanwhile.
 */
#include "simpackages.h"

#include <QJsonArray>

void SimPackages::put(const std::string &name, std::string bytes, const Knobs &knobs)
{
    std::lock_guard<std::mutex> lock(m_packagesMutex);
    // Reusing a name starts over: its counters and its list of ranges are emptied too.
    Package &package = m_packages[name];
    package = Package();
    package.data = std::make_shared<const std::string>(std::move(bytes));
    package.knobs = knobs;
}

bool SimPackages::take(const std::string &name, const std::string &rangeHeader, Serving *serving)
{
    std::lock_guard<std::mutex> lock(m_packagesMutex);
    const auto it = m_packages.find(name);
    if (it == m_packages.end())
        return false;
    Package &package = it->second;
    ++package.requests;
    package.ranges.push_back(rangeHeader);
    serving->data = package.data;
    serving->knobs = package.knobs;
    // With cutAfter 100 and cutTimes 2, the first two takes are cut and the third is not.
    serving->cut = package.knobs.cutAfter >= 0 && (package.knobs.cutTimes == 0 || package.cuts < package.knobs.cutTimes);
    if (serving->cut)
        ++package.cuts;
    serving->stall =
        package.knobs.stallAfter >= 0 && (package.knobs.stallTimes == 0 || package.stalls < package.knobs.stallTimes);
    if (serving->stall)
        ++package.stalls;
    return true;
}

void SimPackages::noteClientClosed(const std::string &name)
{
    std::lock_guard<std::mutex> lock(m_packagesMutex);
    const auto it = m_packages.find(name);
    if (it != m_packages.end())
        ++it->second.clientClosed;
}

QJsonObject SimPackages::stats(const std::string &name) const
{
    std::lock_guard<std::mutex> lock(m_packagesMutex);
    const auto it = m_packages.find(name);
    if (it == m_packages.end())
        return QJsonObject();
    QJsonArray ranges;
    for (const std::string &range : it->second.ranges)
        ranges.append(QString::fromStdString(range));
    return QJsonObject {{QStringLiteral("requests"), it->second.requests},
                        {QStringLiteral("ranges"), ranges},
                        {QStringLiteral("clientClosed"), it->second.clientClosed}};
}
