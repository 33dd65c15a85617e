#pragma once

// Log lines of the replace-and-install program: module word "Handover".

#include <xlogr.h>

#include <QByteArray>
#include <QString>

#define HO_LOG(level, func, fmt, ...) \
    xlogr_Print((level), "Handover", "<%d>\t<%s>," fmt, __LINE__, func, ##__VA_ARGS__)

// A name or message of the system (a path, an argument) in a log line: the
// system's 8-bit encoding.
inline QByteArray local(const QString &text)
{
    return text.toLocal8Bit();
}
