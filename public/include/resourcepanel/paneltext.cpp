/*
 * Prepares names for labels and tool tips, either as literal text or as rich text put together
 * from escaped pieces, so that markup characters in a name show as themselves.
 */
#include "paneltext.h"

#include <QFontMetrics>
#include <QLabel>
#include <QTextDocument>

QString CPanelText::markKey(const QString &shownName, const QString &key)
{
    if (key.isEmpty())
        return shownName.toHtmlEscaped();
    static const QString open = QStringLiteral("<span style=\"color:#6186ff;\">");
    static const QString close = QStringLiteral("</span>");
    QString out;
    int from = 0;
    for (;;) {
        const int at = shownName.indexOf(key, from, Qt::CaseInsensitive);
        if (at < 0)
            break;
        // The search runs on the raw name and the pieces are escaped afterwards; in escaped text a
        // key such as "amp" would match inside an entity.
        out += shownName.mid(from, at - from).toHtmlEscaped();
        out += open + shownName.mid(at, key.size()).toHtmlEscaped() + close;
        from = at + key.size();
    }
    out += shownName.mid(from).toHtmlEscaped();
    return out;
}

QString CPanelText::plainToolTip(const QString &text)
{
    // An empty text stays empty, because the conversion would wrap it in a paragraph and give a
    // non-empty tip.
    return text.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap);
}

void CPanelText::setPlainText(QLabel *label, const QString &text)
{
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
}

QString CPanelText::elided(const QLabel *label, const QString &text, int width)
{
    // The font comes from the style sheet, which applies at polish.
    label->ensurePolished();
    return label->fontMetrics().elidedText(text, Qt::ElideRight, width);
}
