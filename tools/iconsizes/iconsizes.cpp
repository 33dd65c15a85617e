// iconsizes: the program's icon at the sizes of the desktop's icon theme.
//
//   iconsizes <icon.svg> <name> <output folder> <size>...
//
// writes <output folder>/<size>x<size>/apps/<name>.png for each size, drawn
// from the vector picture at that very size (no picture is enlarged).
// Exits non-zero when the picture cannot be read or a file not written.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char *argv[])
{
    // No display is needed to draw.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5) {
        std::fprintf(stderr, "usage: iconsizes <icon.svg> <name> <output folder> <size>...\n");
        return 2;
    }
    QSvgRenderer picture(args.at(1));
    if (!picture.isValid()) {
        std::fprintf(stderr, "iconsizes: cannot read %s\n", qPrintable(args.at(1)));
        return 1;
    }
    const QString name = args.at(2);
    for (int i = 4; i < args.size(); ++i) {
        bool ok = false;
        const int size = args.at(i).toInt(&ok);
        if (!ok || size <= 0 || size > 1024) {
            std::fprintf(stderr, "iconsizes: bad size %s\n", qPrintable(args.at(i)));
            return 2;
        }
        QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
        icon.fill(Qt::transparent);
        {
            QPainter painter(&icon);
            painter.setRenderHint(QPainter::Antialiasing);
            picture.render(&painter, QRectF(0, 0, size, size));
        }
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(args.at(3)).arg(size);
        if (!QDir().mkpath(folder)
            || !icon.convertToFormat(QImage::Format_ARGB32).save(folder + QLatin1Char('/') + name + QStringLiteral(".png"))) {
            std::fprintf(stderr, "iconsizes: cannot write into %s\n", qPrintable(folder));
            return 1;
        }
    }
    return 0;
}
