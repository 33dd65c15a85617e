#pragma once

// NamedPixmap: a picture of the resources loaded by its name as Qt loads an
// icon's: on a screen of more than one device pixel per pixel (and with
// Qt::AA_UseHighDpiPixmaps) the file beside it named name@2x.png, where there
// is one, at a device pixel ratio of 2. QIcon and the style sheets' images
// do this themselves; QPixmap(name), and so a form's pixmap property, does not.

#include <QPixmap>
#include <QString>

#if defined(UIFONT_LIBRARY)
#define NAMEDPIXMAP_EXPORT __attribute__((visibility("default")))
#else
#define NAMEDPIXMAP_EXPORT
#endif

class NAMEDPIXMAP_EXPORT NamedPixmap
{
public:
    // ratio: the device pixel ratio it is shown at; below 0, the application's.
    static QPixmap load(const QString &name, qreal ratio = -1);
    // name@2x.png for name.png.
    static QString twice(const QString &name);
};
