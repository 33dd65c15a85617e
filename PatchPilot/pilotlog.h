#pragma once

// Log lines of the update engine: module word "PatchPilot", the product's form
// "<line>\t<Class::method>,text".

#include <xlogr.h>

#include <QByteArray>
#include <QString>

#define PP_LOG(level, func, fmt, ...) \
    xlogr_Print((level), "PatchPilot", "<%d>\t<%s>," fmt, __LINE__, func, ##__VA_ARGS__)

// A name or message of the system (a path, a Qt error) in a log line: the
// system's 8-bit encoding.
inline QByteArray local(const QString &text)
{
    return text.toLocal8Bit();
}
