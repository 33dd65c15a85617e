#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QVector>

// The recordings of a camera, on its own storage and in the cloud: the same
// daily plan every day, for the last `days` days up to now (local time).
//
// A camera's "recordPlan" in the demo data (simulator-only) gives it:
//   {"days": 7, "device": [["hh:mm:ss", "hh:mm:ss"], ...], "cloud": [...]}
// A span whose end lies before its start runs into the next day. In place of
// the list, {"every": seconds, "length": seconds} repeats one recording all day. "skipDays"
// lists days back from today (0 today, 1 yesterday, ...) on which no
// recording starts, of either kind. Without a
// plan: 30 days, ten minutes at the start of every hour (as the open
// platform's record queries answer). Cloud recordings only for cameras whose
// cloud storage is in use (cloudStatus 1).
// Stateless; any thread.
class RecordingPlan
{
public:
    struct Span
    {
        QDateTime start;
        QDateTime end;
    };

    // The recordings that overlap [from, to], whole (they may begin before
    // `from` or end after `to`), in time order; one still running ends at now.
    static QVector<Span> recordings(const QJsonObject &camera, bool cloud, const QDateTime &from, const QDateTime &to,
                                    const QDateTime &now = QDateTime::currentDateTime());
};
