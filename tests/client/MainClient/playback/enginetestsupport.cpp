/*
 * Prepares a playback engine on the scripted SDK and walks it through a day: engineFor configures
 * it, startDay starts it and answers its search, streamStarts feeds the first data and picture,
 * and lastRange reads back which range was asked for.
 */
#include "enginetestsupport.h"

#include "fakeplaysdk.h"
#include "tavlovistrea.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace EngineTest {

CAMERA_INFORMATION camera()
{
    CAMERA_INFORMATION cam;
    cam.deviceSerial = kSerial;
    cam.channelNo = 1;
    cam.id = kCameraId;
    cam.model = "QV-C6N";
    cam.status = 1;
    return cam;
}

// "a|b" gives StartTime a and EndTime b; without a bar EndTime is empty. FileSize is the number of
// ranges, so an empty list makes a valid reply with no recordings.
std::string reply(const QStringList& ranges)
{
    QJsonArray files;
    for (const QString& range : ranges) {
        const QStringList parts = range.split(QLatin1Char('|'));
        files.append(QJsonObject{{QStringLiteral("StartTime"), parts.value(0)},
                                 {QStringLiteral("EndTime"), parts.value(1)}});
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("FileSize"), files.size()}, {QStringLiteral("FileList"), files}})
        .toJson(QJsonDocument::Compact)
        .toStdString();
}

std::unique_ptr<CPlayThread> engineFor(FakePane* pane, int source, const std::string& cfgPath)
{
    TavloVistrea::GetInstance();
    std::unique_ptr<CPlayThread> engine(new CPlayThread);
    engine->SetPlayParam(camera(), pane, cfgPath, kCode);
    engine->SetPlayDate(kDay);
    engine->SetLocOrCld(source);
    // Cleared last, so that a test sees only the calls made after the setup.
    fakeplay::clearCalls();
    return engine;
}

void startDay(CPlayThread* engine, const QStringList& ranges)
{
    engine->StartPlayMedia();
    const std::string text = reply(ranges);
    fakeplay::deliverMessage(20, 0, text.c_str());
}

void streamStarts(int width, int height)
{
    fakeplay::deliverData(1, std::string(48, 'H'));
    fakeplay::deliverMessage(3, 0);
    fakeplay::deliverPicture(width, height, 1);
}

QString lastRange()
{
    const std::string call = fakeplay::last("StartPlayBackEx(");
    if (call.empty())
        return QString();
    // StartPlayBackEx(S1, 0, serial, channel, code, start, end)
    const QStringList args = QString::fromStdString(call.substr(16, call.size() - 17)).split(QStringLiteral(", "));
    // 16 is the length of "StartPlayBackEx(", and 17 takes off the closing bracket as well. Split
    // at the commas, start and end are arguments 5 and 6, counted from 0.
    return args.value(5) + QLatin1Char('|') + args.value(6);
}

} // namespace EngineTest
