/*
 * Picks one installed Chinese font and has Qt use it where the Windows families are asked for but
 * missing.
 */
#include "uifont.h"

#include <QFont>
#include <QFontDatabase>
#include <QStringList>

QString UiFont_Install()
{
    static QString installed;
    static bool done = false;
    if (done)
        return installed;
    // Set before the search so that an empty result is remembered too and the font database is
    // read only once.
    done = true;

    const QFontDatabase db;
    const QStringList families = db.families();
    static const char* const kPreferred[] = {"Noto Sans CJK SC", "Noto Sans SC", "WenQuanYi Micro Hei",
                                             "Droid Sans Fallback"};
    for (const char* name : kPreferred) {
        // The order of kPreferred decides, not that of the database; any family for Simplified
        // Chinese serves as the last resort.
        if (families.contains(QString::fromLatin1(name))) {
            installed = QString::fromLatin1(name);
            break;
        }
    }
    if (installed.isEmpty()) {
        const QStringList chinese = db.families(QFontDatabase::SimplifiedChinese);
        if (!chinese.isEmpty())
            installed = chinese.first();
    }
    // Leaves the Windows names without a substitute rather than mapping them to an empty family.
    if (installed.isEmpty())
        return installed;

    const QStringList windowsNames = {QStringLiteral("Microsoft YaHei"), QStringLiteral("微软雅黑"),
                                      QStringLiteral("Microsoft YaHei UI"), QStringLiteral("SimSun"),
                                      QStringLiteral("宋体")};
    for (const QString& name : windowsNames)
        QFont::insertSubstitution(name, installed);
    return installed;
}
