#pragma once

// Names and remarks come from the server: they are shown as plain text, and
// a tool tip (which Qt would otherwise guess to be rich text) gets them
// escaped.

#include <QString>

// A text of the sources (UTF-8).
inline QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

inline QString PlainToolTip(const QString& text)
{
    if (text.isEmpty())
        return text;
    return QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>");
}
