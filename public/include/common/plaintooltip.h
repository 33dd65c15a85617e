#pragma once

// A tool tip that shows a name or text from the service, a device or a file
// as it is written. Qt takes a tool tip that looks like markup for rich text
// (and reads the pictures it names): one holding '<' or '&' is escaped into
// rich text of its own; any other is shown by Qt as plain text already.

#include <QString>
#include <QTextDocument>

inline QString PlainTextToolTip(const QString &text)
{
    if (!text.contains(QLatin1Char('<')) && !text.contains(QLatin1Char('&')))
        return text;
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap);
}
