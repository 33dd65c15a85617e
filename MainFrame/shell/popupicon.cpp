/*
 * Maps an icon type to a style sheet; an unknown type yields an empty string, which lets the
 * caller leave its label alone.
 */
#include "popupicon.h"

QString PopupIconStyle(int iconType)
{
    switch (iconType) {
    case 0:
    case 1:
        return QStringLiteral("border:none;border-image:url(:/Image/TipWnd/icon_hint.png);");
    case 2:
        return QStringLiteral("border:none;border-image:url(:/Image/TipWnd/icon_error.png);");
    case 3:
        return QStringLiteral("border:none;border-image:url(:/Image/TipWnd/icon_correct.png);");
    default:
        return QString();
    }
}
