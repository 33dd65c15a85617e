/*
 * Works out a camera's recordings from a daily plan instead of a stored list. The plan is read
 * from the camera's JSON, laid over each day that the query and the retention allow, and cut off
 * at the given now. Nothing is kept between calls, so equal arguments give equal recordings.
 */
#include "recordingplan.h"

#include <QJsonArray>
#include <QTime>

#include <algorithm>

namespace {

struct DailySpan
{
    QTime start;
    QTime end;
};

// Ten minutes at the start of every hour, like the open platform's record queries.
QVector<DailySpan> defaultPlan()
{
    QVector<DailySpan> plan;
    for (int hour = 0; hour < 24; ++hour)
        plan.append({QTime(hour, 0, 0), QTime(hour, 10, 0)});
    return plan;
}

// Sets days even when no span results. A missing plan means the default one, while an empty array
// or an unusable repeating form means no recordings.
QVector<DailySpan> planOf(const QJsonObject &camera, bool cloud, int *days)
{
    const QJsonObject plan = camera.value(QLatin1String("recordPlan")).toObject();
    *days = qBound(1, plan.value(QLatin1String("days")).toInt(30), 3650);
    const QJsonValue spans = plan.value(QLatin1String(cloud ? "cloud" : "device"));
    if (spans.isObject()) {
        // The repeating form: a recording of "length" seconds every "every" seconds all day.
        const int every = spans.toObject().value(QLatin1String("every")).toInt();
        const int length = spans.toObject().value(QLatin1String("length")).toInt();
        QVector<DailySpan> result;
        if (every <= 0 || length <= 0 || length >= every)
            return result;
        // A recording that would reach midnight is left out: every 3600 with length 600 gives 24
        // spans, the last from 23:00 to 23:10.
        for (int start = 0; start + length < 86400; start += every)
            result.append({QTime(0, 0).addSecs(start), QTime(0, 0).addSecs(start + length)});
        return result;
    }
    if (!spans.isArray())
        return defaultPlan();
    QVector<DailySpan> result;
    for (const QJsonValue &span : spans.toArray()) {
        const QJsonArray pair = span.toArray();
        const QTime start = QTime::fromString(pair.at(0).toString(), QStringLiteral("hh:mm:ss"));
        const QTime end = QTime::fromString(pair.at(1).toString(), QStringLiteral("hh:mm:ss"));
        // An end before the start is kept and means the next day, as in 23:50 to 00:10.
        if (start.isValid() && end.isValid() && start != end)
            result.append({start, end});
    }
    return result;
}

} // namespace

QVector<RecordingPlan::Span> RecordingPlan::recordings(const QJsonObject &camera, bool cloud, const QDateTime &from,
                                                      const QDateTime &to, const QDateTime &now)
{
    QVector<Span> result;
    if (cloud && camera.value(QLatin1String("cloudStatus")).toInt() != 1)
        return result;
    int days = 0;
    const QVector<DailySpan> plan = planOf(camera, cloud, &days);
    const QDate today = now.date();
    // Today counts as one of the days: with days 1 the first day is today.
    const QDate firstDay = today.addDays(1 - days);
    QVector<qint64> skipped;
    for (const QJsonValue &back : camera.value(QLatin1String("recordPlan")).toObject().value(QLatin1String("skipDays")).toArray())
        skipped.append(today.addDays(-back.toInt()).toJulianDay());
    // A span of the day before may run into the range.
    for (QDate day = qMax(from.date().addDays(-1), firstDay); day <= qMin(to.date(), today); day = day.addDays(1)) {
        if (skipped.contains(day.toJulianDay()))
            continue;
        for (const DailySpan &daily : plan) {
            // Of the day before the range only a span past midnight reaches into it.
            if (day < from.date() && daily.end > daily.start)
                continue;
            Span span;
            span.start = QDateTime(day, daily.start);
            span.end = QDateTime(daily.end > daily.start ? day : day.addDays(1), daily.end);
            if (span.start > now)
                continue;
            // A recording still running ends now; one starting exactly now becomes empty and is
            // dropped below.
            span.end = qMin(span.end, now);
            // Spans that touch the range are returned whole, not trimmed to it. One starting
            // exactly at to counts, one ending exactly at from does not.
            if (span.end > span.start && span.start <= to && span.end > from)
                result.append(span);
        }
    }
    // The plan's spans may stand in any order within a day.
    std::sort(result.begin(), result.end(), [](const Span &a, const Span &b) { return a.start < b.start; });
    return result;
}
