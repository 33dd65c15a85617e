#pragma once

// Log lines of the launcher: module word "MainFrame", the product's form
// "<line>\t<Class::method>,text". Never pass a secret: mask it first (xlogr.h).

#include <xlogr.h>

#include <QByteArray>
#include <QString>

#define MF_LOG(level, func, fmt, ...) \
    xlogr_Print((level), "MainFrame", "<%d>\t<%s>," fmt, __LINE__, func, ##__VA_ARGS__)

// A name or message of the system (a path, a Qt error) in a log line: the
// system's 8-bit encoding.
inline QByteArray local(const QString &text)
{
    return text.toLocal8Bit();
}
