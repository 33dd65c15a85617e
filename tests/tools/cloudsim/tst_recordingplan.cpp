// Which recordings a camera has on a day: the plan, days back, now, midnight.

#include "recordingplan.h"

#include <QJsonDocument>
#include <QTest>

namespace {
// Day 0 of the rows; at() counts its offsets from here, negative ones to earlier days.
const QDate kDay(2024, 3, 10);

QDateTime at(int dayOffset, const char* time)
{
    return QDateTime(kDay.addDays(dayOffset), QTime::fromString(QLatin1String(time), QStringLiteral("hh:mm:ss")));
}
} // namespace

class TstRecordingPlan : public QObject
{
    Q_OBJECT

private slots:
    void recordings_data();
    void recordings();
};

// Column names and types must match the QFETCH lines in recordings(). Rows that expect no
// recordings carry null times, which are not compared.
void TstRecordingPlan::recordings_data()
{
    QTest::addColumn<QByteArray>("camera");
    QTest::addColumn<bool>("cloud");
    QTest::addColumn<QDateTime>("from");
    QTest::addColumn<QDateTime>("to");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<int>("count");
    QTest::addColumn<QDateTime>("firstStart");
    QTest::addColumn<QDateTime>("lastEnd");

    // Has no recordPlan, so rows with it show the plan used by default: ten minutes from the start
    // of each hour.
    const QByteArray plain = R"({"cloudStatus": 1})";
    // Noon on 15 March, five days after kDay, so the whole queried day is past. The rows on days
    // kept and skipped count back from it.
    const QDateTime later = at(5, "12:00:00");
    QTest::newRow("a whole day: ten minutes an hour") << plain << false << at(0, "00:00:00") << at(0, "23:59:59") << later
                                                      << 24 << at(0, "00:00:00") << at(0, "23:10:00");
    QTest::newRow("cloud storage in use") << plain << true << at(0, "00:00:00") << at(0, "23:59:59") << later << 24
                                          << at(0, "00:00:00") << at(0, "23:10:00");
    // The camera's cloudStatus decides here because cloud is true: 1 gave 24 recordings above,
    // while -1 and 2 give none.
    QTest::newRow("no cloud storage") << QByteArray(R"({"cloudStatus": -1})") << true << at(0, "00:00:00")
                                      << at(0, "23:59:59") << later << 0 << QDateTime() << QDateTime();
    QTest::newRow("cloud storage not in use") << QByteArray(R"({"cloudStatus": 2})") << true << at(0, "00:00:00")
                                              << at(0, "23:59:59") << later << 0 << QDateTime() << QDateTime();
    // The hours 0 to 10 make 11 recordings. The last began at 10:00 and would end at 10:10, but is
    // cut at now, 10:05.
    QTest::newRow("today up to now") << plain << false << at(0, "00:00:00") << at(0, "23:59:59") << at(0, "10:05:00")
                                     << 11 << at(0, "00:00:00") << at(0, "10:05:00");
    // Lies between the end of one recording at 10:10 and the start of the next at 11:00.
    QTest::newRow("a gap") << plain << false << at(0, "10:20:00") << at(0, "10:30:00") << later << 0 << QDateTime()
                           << QDateTime();
    // The query touches 10:00-10:10 and 11:00-11:10. Both come back with their full times: the
    // query's bounds select recordings but do not trim them, unlike now.
    QTest::newRow("overlapping recordings are whole") << plain << false << at(0, "10:05:00") << at(0, "11:05:00")
                                                      << later << 2 << at(0, "10:00:00") << at(0, "11:10:00");
    QTest::newRow("older than the days kept") << QByteArray(R"({"recordPlan": {"days": 2}})") << false
                                              << at(0, "00:00:00") << at(0, "23:59:59") << later << 0 << QDateTime()
                                              << QDateTime();
    // A skipped day is given as days before now: 15 March less 5 is kDay. The day after it is 4
    // back and keeps its 24 recordings.
    const QByteArray skipped = R"({"recordPlan": {"skipDays": [5]}})";
    QTest::newRow("a day without recordings") << skipped << false << at(0, "00:00:00") << at(0, "23:59:59") << later
                                              << 0 << QDateTime() << QDateTime();
    QTest::newRow("the day after it") << skipped << false << at(1, "00:00:00") << at(1, "23:59:59") << later << 24
                                      << at(1, "00:00:00") << at(1, "23:10:00");
    // An end earlier than its start falls on the next day. The queried day thus meets two
    // recordings: the one begun the evening before, which ends at 01:30, and its own, which ends
    // the day after.
    const QByteArray overnight = R"({"recordPlan": {"device": [["22:00:00", "01:30:00"]]}})";
    QTest::newRow("over midnight") << overnight << false << at(0, "00:00:00") << at(0, "23:59:59") << later << 2
                                   << at(-1, "22:00:00") << at(1, "01:30:00");
    // 86400 s / 80 s = 1080 recordings. The last starts at 1079 * 80 = 86320 s, which is 23:58:40,
    // and ends 60 s later at 23:59:40.
    const QByteArray repeating = R"({"recordPlan": {"device": {"every": 80, "length": 60}}})";
    QTest::newRow("a minute every 80 s") << repeating << false << at(0, "00:00:00") << at(0, "23:59:59") << later
                                         << 1080 << at(0, "00:00:00") << at(0, "23:59:40");
    // A length equal to the period is already too long: 60 s in every 60 s gives no recordings.
    QTest::newRow("a repeat longer than its period") << QByteArray(R"({"recordPlan": {"device": {"every": 60, "length": 60}}})")
                                                     << false << at(0, "00:00:00") << at(0, "23:59:59") << later << 0
                                                     << QDateTime() << QDateTime();
}

void TstRecordingPlan::recordings()
{
    QFETCH(QByteArray, camera);
    QFETCH(bool, cloud);
    QFETCH(QDateTime, from);
    QFETCH(QDateTime, to);
    QFETCH(QDateTime, now);
    QFETCH(int, count);
    QFETCH(QDateTime, firstStart);
    QFETCH(QDateTime, lastEnd);
    const QVector<RecordingPlan::Span> spans =
        RecordingPlan::recordings(QJsonDocument::fromJson(camera).object(), cloud, from, to, now);
    QCOMPARE(spans.size(), count);
    // Has to return before first() and last(), which must not be called on an empty vector.
    if (count == 0)
        return;
    QCOMPARE(spans.first().start, firstStart);
    QCOMPARE(spans.last().end, lastEnd);
    // Strictly rising starts rule out duplicates as well as wrong order.
    for (int i = 1; i < spans.size(); ++i)
        QVERIFY(spans.at(i - 1).start < spans.at(i).start);
}

QTEST_APPLESS_MAIN(TstRecordingPlan)
#include "tst_recordingplan.moc"
