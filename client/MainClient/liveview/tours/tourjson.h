#pragma once

// Reading the tour plan service's values, which come as numbers or as
// numeric text depending on the field and the server's version.

#include <QJsonValue>
#include <QString>
#include <QVariant>

namespace TourJson {

// Text of a string or a whole number; empty for anything else.
inline QString textOf(const QJsonValue& v)
{
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(v.toVariant().toLongLong());
    return QString();
}

// All 64 bits of an id given as a number or as text.
inline qint64 int64Of(const QJsonValue& v)
{
    return v.isDouble() ? v.toVariant().toLongLong() : v.toString().trimmed().toLongLong();
}

inline int intOf(const QJsonValue& v)
{
    return v.isString() ? v.toString().trimmed().toInt() : v.toInt();
}

} // namespace TourJson
