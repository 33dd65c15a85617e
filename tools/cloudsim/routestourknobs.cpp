/*
 * Lets tests force the status that the tour camera check gives for a camera. The admin route
 * writes overrides into one map and tourCheckStatus reads them, falling back to the caller's
 * value; both hold the mutex, since requests may run on different threads.
 */
#include "tourknobs.h"

#include "envelope.h"
#include "simrouter.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <httplib.h>

#include <mutex>

namespace {

std::mutex g_knobsMutex;
QMap<QString, int> g_checkStatus; // serial + channel -> status; guarded by g_knobsMutex

// Reader and writer must both build keys here: serial "D1" and channel 2 give "D1/2".
QString keyOf(const QString &serial, int channel)
{
    return serial + QLatin1Char('/') + QString::number(channel);
}

} // namespace

int tourCheckStatus(const QString &deviceSerial, int channelNo, int fallback)
{
    std::lock_guard<std::mutex> lock(g_knobsMutex);
    return g_checkStatus.value(keyOf(deviceSerial, channelNo), fallback);
}

void registerTourKnobRoutes(SimRouter &router)
{
    router.adminPost("/__admin/tour/checkstatus", [](const httplib::Request &req, httplib::Response &res) {
        const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object();
        std::lock_guard<std::mutex> lock(g_knobsMutex);
        // A true "clear" drops all overrides and ignores the other fields.
        if (body.value(QLatin1String("clear")).toBool()) {
            g_checkStatus.clear();
        } else {
            const QString serial = body.value(QLatin1String("deviceSerial")).toString();
            // The type test tells a missing status from a given 0, which is a valid override.
            if (serial.isEmpty() || !body.value(QLatin1String("status")).isDouble()) {
                envelope::reply(res, envelope::error(QStringLiteral("400"), QStringLiteral("deviceSerial and status")),
                                400);
                return;
            }
            g_checkStatus.insert(keyOf(serial, body.value(QLatin1String("channelNo")).toInt(1)),
                                 body.value(QLatin1String("status")).toInt());
        }
        envelope::reply(res, envelope::ok());
    });
}
