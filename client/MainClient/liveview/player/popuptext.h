#pragma once

// Names and remarks come from the server: they are shown as plain text, and
// a tool tip (which Qt would otherwise guess to be rich text) gets them
// escaped.

#include <QString>

inline QString PlainToolTip(const QString& text)
{
    if (text.isEmpty())
        return text;
    return QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>");
}
