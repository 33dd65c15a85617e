#include "rowtext.h"

#include <QFontMetrics>

namespace RowText {

QString counts(int nOnline, int nTotal)
{
    return QString::fromUtf8("（") + QString::number(nOnline) + "/" + QString::number(nTotal) + ")";
}

QFont measureFont()
{
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPointSize(12);
    return font;
}

QString elide(const QString &strName, int nRoom, const QFontMetrics &fm, bool *pCut)
{
    if (pCut)
        *pCut = false;
    if (fm.horizontalAdvance(strName) <= nRoom)
        return strName;
    if (pCut)
        *pCut = true;
    // The first cut already drops two characters; an empty kept part ends the loop.
    int n = strName.size() - 1;
    QString shown;
    do {
        n = qMax(0, n - 1);
        shown = strName.left(n) + "...";
    } while (n > 0 && fm.horizontalAdvance(shown) > nRoom);
    return shown;
}

} // namespace RowText
