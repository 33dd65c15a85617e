#pragma once

#include <QJsonObject>
#include <QString>
#include <QVector>

#include <map>
#include <mutex>
#include <utility>

// Failures and overrides of one camera's video service, switched on by tests
// through POST /__admin/camera. Defaults change nothing.
struct CameraFault
{
    bool offline = false;          // the device is offline (whatever the data says)
    int encrypted = -1;            // -1 as the data says, else 0 / 1
    QString verifyCode;            // replaces the data's code when not empty
    bool tokenExpired = false;     // requests for the camera are refused with 310002...
    QString expiredToken;          // ...only those with this token, when given
    QVector<int> unsupportedLevels; // live streams at these levels fail with 510053
    bool headerNeverComes = false; // the stream response stays silent
    int stopAfterRecords = 0;      // the stream ends after this many records (0: never)
    QString stopMode = QStringLiteral("break"); // "break": connection cut; "end": a clean end;
                                                // "stall": no more pictures, the connection kept alive
    int streamErrorCode = 0;       // the stream fails with this code (0: never)...
    QString streamErrorInfo;       // ...and this info text, when given...
    int streamErrorType = -1;      // ...reported as this message type (-1: the stream's exception)...
    int streamErrorAfterRecords = 0; // ...at once (0), or after this many records
    bool noMicrophone = false;     // voice talk fails with 564001
    int ptzLimitCode = 0;          // PTZ start commands fail with this code (510515..510518 are the limits)
    bool pictureExpired = false;   // the camera's picture is gone (404)
    int quickplayWay = -1;         // support_quickplay_way of the device detail (-1: 1)
    int stallAfterRecords = 0;     // playback: the stream sends nothing for stallMs after this many records...
    int stallMs = 0;               // ...once per stream
    int rangeEndCode = 0;          // playback: the range ends with this code as message 0, not a clean end
    bool stopUnconfirmed = false;  // the SDK's stops of this camera's streams report no INS_PLAY_STOP
};

// The faults by camera. Any thread may call any member.
class CameraFaults
{
public:
    // Merges the knobs of the object (see CameraFault; JSON names as the
    // members) into the camera's faults. False with a reason for a bad value.
    bool apply(const QString &deviceSerial, int channelNo, const QJsonObject &knobs, QString *error);
    CameraFault get(const QString &deviceSerial, int channelNo) const;
    void reset();

private:
    mutable std::mutex m_faultsMutex;
    std::map<std::pair<QString, int>, CameraFault> m_faults; // guarded by m_faultsMutex
};
