/*
 * Prefers the @2x file on dense screens and falls back to the plain name when it is missing or
 * unreadable.
 */
#include "namedpixmap.h"

#include <QFile>
#include <QGuiApplication>

QString NamedPixmap::twice(const QString &name)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= name.lastIndexOf(QLatin1Char('/')))
        return name + QStringLiteral("@2x");
    return name.left(dot) + QStringLiteral("@2x") + name.mid(dot);
}

QPixmap NamedPixmap::load(const QString &name, qreal ratio)
{
    if (ratio < 0)
        ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    if (ratio > 1.0 && qApp && qApp->testAttribute(Qt::AA_UseHighDpiPixmaps)) {
        const QString big = twice(name);
        if (QFile::exists(big)) {
            QPixmap out(big);
            if (!out.isNull()) {
                out.setDevicePixelRatio(2.0);
                return out;
            }
        }
    }
    return QPixmap(name);
}
