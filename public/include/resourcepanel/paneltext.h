#pragma once

// Text helpers of the panel's labels. Names come from the server, so a label
// that shows one is either plain text or, where the search key is marked in
// rich text, built from the escaped name. GUI thread (font metrics).

#include <QString>

class QFont;
class QLabel;

class CPanelText
{
public:
    // The name as rich text with every case-insensitive occurrence of key,
    // left to right and not overlapping, in the key colour; everything else
    // escaped. An empty key gives the escaped name.
    static QString markKey(const QString &shownName, const QString &key);
    // A tool tip that shows the text as it is (tool tips guess rich text).
    static QString plainToolTip(const QString &text);
    // The label shows the text literally.
    static void setPlainText(QLabel *label, const QString &text);
    // Elided at the right to the width with the label's font.
    static QString elided(const QLabel *label, const QString &text, int width);
};
