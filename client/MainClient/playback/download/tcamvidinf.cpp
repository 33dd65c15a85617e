/*
 * Reads 64-bit numbers of a reply through their text form and registers the record type with Qt's
 * meta-type system.
 */
#include "tcamvidinf.h"

#include <QJsonValue>
#include <QVariant>

#include <cmath>
#include <limits>

qint64 TCamVidInf::numberFromText(const QJsonValue& value)
{
    const QString text = value.toVariant().toString();
    if (text.contains(QLatin1String("e+"))) {
        bool ok = false;
        const double d = text.toDouble(&ok);
        if (!ok || !std::isfinite(d))
            return 0;
        // Out-of-range values would be undefined behaviour in the cast.
        if (d >= 9.2e18 || d <= -9.2e18)
            return 0;
        // The cast drops the fraction: "1.7e+3" gives 1700, while "1700" takes the integer path
        // below.
        return qint64(d);
    }
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    return ok ? n : 0;
}

void TCamVidInf::registerMetaType()
{
    qRegisterMetaType<TCamVidInf>("TCamVidInf");
}
