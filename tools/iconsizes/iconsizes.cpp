// iconsizes: the program's icon at the sizes of the desktop's icon theme.
//
//   iconsizes <icon file> <name> <output folder> <size>...
//
// writes <output folder>/<size>x<size>/apps/<name>.png for each size from the
// icon's largest picture scaled smoothly (a picture of the very size is taken
// as it is).
// Exits non-zero when the icon cannot be read or a picture not written.

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QImageReader>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5) {
        std::fprintf(stderr, "usage: iconsizes <icon file> <name> <output folder> <size>...\n");
        return 2;
    }
    QImageReader reader(args.at(1));
    QList<QImage> pictures;
    do {
        const QImage picture = reader.read();
        if (!picture.isNull())
            pictures << picture.convertToFormat(QImage::Format_ARGB32);
    } while (reader.jumpToNextImage());
    if (pictures.isEmpty()) {
        std::fprintf(stderr, "iconsizes: cannot read %s: %s\n", qPrintable(args.at(1)),
                     qPrintable(reader.errorString()));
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
        QImage best = pictures.first();
        for (const QImage &picture : qAsConst(pictures))
            if (picture.width() == size || (best.width() != size && picture.width() > best.width()))
                best = picture;
        if (best.size() != QSize(size, size))
            best = best.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(args.at(3)).arg(size);
        if (!QDir().mkpath(folder) || !best.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"))) {
            std::fprintf(stderr, "iconsizes: cannot write into %s\n", qPrintable(folder));
            return 1;
        }
    }
    return 0;
}
