/*
 * Keeps a set of faults per camera, keyed by serial and channel, and changes it from JSON objects.
 * A change is made on a copy: apply fetches the present faults, lays the given knobs over them,
 * and stores the result only after each check has passed. A refused object therefore leaves the
 * camera as it was. The lock is held just for the map accesses, not while JSON is parsed.
 */
#include "camerafaults.h"

#include <QJsonArray>

namespace {

// An absent knob succeeds and leaves *out alone, which is what makes apply a merge. A JSON null is
// not absent: it fails the type check and is refused.
bool readBool(const QJsonObject &knobs, const char *name, bool *out, QString *error)
{
    const QJsonValue v = knobs.value(QLatin1String(name));
    if (v.isUndefined())
        return true;
    if (!v.isBool()) {
        *error = QStringLiteral("\"%1\" must be true or false").arg(QLatin1String(name));
        return false;
    }
    *out = v.toBool();
    return true;
}

// Both bounds are allowed values. A fraction is refused rather than rounded: 2.5 turns into 2,
// which no longer equals it.
bool readInt(const QJsonObject &knobs, const char *name, int min, int max, int *out, QString *error)
{
    const QJsonValue v = knobs.value(QLatin1String(name));
    if (v.isUndefined())
        return true;
    const double d = v.toDouble(-1e18);
    if (!v.isDouble() || d != double(int(d)) || d < min || d > max) {
        *error = QStringLiteral("\"%1\" must be a whole number from %2 to %3").arg(QLatin1String(name)).arg(min).arg(max);
        return false;
    }
    *out = int(d);
    return true;
}

bool readText(const QJsonObject &knobs, const char *name, QString *out, QString *error)
{
    const QJsonValue v = knobs.value(QLatin1String(name));
    if (v.isUndefined())
        return true;
    if (!v.isString()) {
        *error = QStringLiteral("\"%1\" must be a text").arg(QLatin1String(name));
        return false;
    }
    *out = v.toString();
    return true;
}

} // namespace

bool CameraFaults::apply(const QString &deviceSerial, int channelNo, const QJsonObject &knobs, QString *error)
{
    CameraFault fault = get(deviceSerial, channelNo);
    // The stored value has three states but the knob only two, so it is read into a bool of its
    // own. hasEncrypted keeps a stored -1 from turning into 0 when the knob is absent. Once set to
    // 0 or 1, only reset() brings back -1.
    bool encrypted = fault.encrypted == 1;
    const bool hasEncrypted = knobs.contains(QLatin1String("encrypted"));
    // The chain stops at the first bad knob, so error names that one. Knobs before it have changed
    // only the local copy.
    if (!readBool(knobs, "offline", &fault.offline, error) || !readBool(knobs, "encrypted", &encrypted, error)
        || !readText(knobs, "verifyCode", &fault.verifyCode, error)
        || !readBool(knobs, "tokenExpired", &fault.tokenExpired, error)
        || !readText(knobs, "expiredToken", &fault.expiredToken, error)
        || !readBool(knobs, "headerNeverComes", &fault.headerNeverComes, error)
        || !readInt(knobs, "stopAfterRecords", 0, 1000000, &fault.stopAfterRecords, error)
        || !readText(knobs, "stopMode", &fault.stopMode, error)
        || !readInt(knobs, "streamErrorCode", 0, 999999, &fault.streamErrorCode, error)
        || !readText(knobs, "streamErrorInfo", &fault.streamErrorInfo, error)
        || !readInt(knobs, "streamErrorType", -1, 1000, &fault.streamErrorType, error)
        || !readInt(knobs, "streamErrorAfterRecords", 0, 1000000, &fault.streamErrorAfterRecords, error)
        || !readBool(knobs, "noMicrophone", &fault.noMicrophone, error)
        || !readInt(knobs, "ptzLimitCode", 0, 999999, &fault.ptzLimitCode, error)
        || !readBool(knobs, "pictureExpired", &fault.pictureExpired, error)
        || !readInt(knobs, "quickplayWay", -1, 1, &fault.quickplayWay, error)
        || !readInt(knobs, "stallAfterRecords", 0, 1000000, &fault.stallAfterRecords, error)
        || !readInt(knobs, "stallMs", 0, 600000, &fault.stallMs, error)
        || !readInt(knobs, "rangeEndCode", 0, 999999, &fault.rangeEndCode, error)
        || !readBool(knobs, "stopUnconfirmed", &fault.stopUnconfirmed, error))
        return false;
    if (hasEncrypted)
        fault.encrypted = encrypted ? 1 : 0;
    // Checks the merged value, not the knob: without "stopMode" in the object this is the stored
    // mode or the default "break", and both pass.
    if (fault.stopMode != QLatin1String("break") && fault.stopMode != QLatin1String("end")
        && fault.stopMode != QLatin1String("stall")) {
        *error = QStringLiteral("\"stopMode\" is \"break\", \"end\" or \"stall\"");
        return false;
    }
    const QJsonValue levels = knobs.value(QLatin1String("unsupportedLevels"));
    if (!levels.isUndefined()) {
        if (!levels.isArray()) {
            *error = QStringLiteral("\"unsupportedLevels\" must be a list of levels");
            return false;
        }
        // A given list replaces the old one instead of adding to it, so an empty list makes all
        // levels work again.
        fault.unsupportedLevels.clear();
        for (const QJsonValue &level : levels.toArray()) {
            // Anything but a whole number turns into -1 and is refused with the levels out of
            // range.
            const int l = level.toInt(-1);
            if (l < 0 || l > 3) {
                *error = QStringLiteral("a level is 0 to 3");
                return false;
            }
            fault.unsupportedLevels.append(l);
        }
    }
    // Taken only here because get() above locks the same mutex, which is not recursive; holding it
    // from the start would deadlock.
    std::lock_guard<std::mutex> lock(m_faultsMutex);
    m_faults[{deviceSerial, channelNo}] = fault;
    return true;
}

CameraFault CameraFaults::get(const QString &deviceSerial, int channelNo) const
{
    std::lock_guard<std::mutex> lock(m_faultsMutex);
    const auto it = m_faults.find({deviceSerial, channelNo});
    // Returns a copy, so the caller can go on using it without the lock while others change the
    // map. A camera without an entry gets the defaults, and the lookup adds none.
    return it == m_faults.end() ? CameraFault() : it->second;
}

void CameraFaults::reset()
{
    std::lock_guard<std::mutex> lock(m_faultsMutex);
    m_faults.clear();
}
