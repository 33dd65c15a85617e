// tvsclip: makes a test clip in the stream format for scripts.
//   tvsclip --serial D12345678 --channel 1 --size 640x360 --fps 15 --seconds 10
//           [--start-ms N] OUTPUT.tvs

#include "clipmaker.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>

// Fills a ClipSpec from the options and leaves the range checks to ClipMaker::make. The exit code
// is 0 once the clip stands under its final name, 1 when opening, making or committing it fails,
// and 2 for a wrong number of output arguments.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Makes an H.264 test clip in the stream format."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("serial"), QStringLiteral("Device serial shown in the picture."), QStringLiteral("text"),
            QStringLiteral("D00000001")},
        {QStringLiteral("channel"), QStringLiteral("Channel number."), QStringLiteral("n"), QStringLiteral("1")},
        {QStringLiteral("size"), QStringLiteral("Picture size WxH."), QStringLiteral("WxH"),
            QStringLiteral("640x360")},
        {QStringLiteral("fps"), QStringLiteral("Frames per second."), QStringLiteral("n"), QStringLiteral("15")},
        {QStringLiteral("seconds"), QStringLiteral("Length."), QStringLiteral("n"), QStringLiteral("10")},
        {QStringLiteral("start-ms"), QStringLiteral("Time of the first record, ms since 1970 (default: now)."),
            QStringLiteral("ms")},
    });
    parser.addPositionalArgument(QStringLiteral("output"), QStringLiteral("Clip file to write."));
    // Ends the process itself after --help or on an unknown option, so the code below sees only a
    // command line that parsed.
    parser.process(app);
    // showHelp does not return, so first() further down has an element to take.
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);

    ClipSpec spec;
    spec.serial = parser.value(QStringLiteral("serial"));
    spec.channel = parser.value(QStringLiteral("channel")).toInt();
    // A missing or non-numeric part becomes 0, which is below the 16 that ClipSpec asks for: "640"
    // gives 640 by 0, and make refuses it.
    const QStringList size = parser.value(QStringLiteral("size")).split(QLatin1Char('x'));
    spec.width = size.value(0).toInt();
    spec.height = size.value(1).toInt();
    spec.fps = parser.value(QStringLiteral("fps")).toInt();
    spec.seconds = parser.value(QStringLiteral("seconds")).toInt();
    spec.startTimeMs = parser.isSet(QStringLiteral("start-ms")) ? parser.value(QStringLiteral("start-ms")).toLongLong()
                                                                 : QDateTime::currentMSecsSinceEpoch();

    // The bytes go to a temporary file that takes the output's name only in commit(). When make
    // fails, the file is dropped uncommitted and an earlier clip of that name stays as it was.
    QSaveFile file(parser.positionalArguments().first());
    if (!file.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "tvsclip: %s\n", qPrintable(file.errorString()));
        return 1;
    }
    QElapsedTimer timer;
    timer.start();
    QString error;
    if (!ClipMaker::make(spec, &file, &error) || !file.commit()) {
        // commit() does not touch error, so an empty one after a failure means that the reason is
        // in file.
        std::fprintf(stderr, "tvsclip: %s\n", qPrintable(error.isEmpty() ? file.errorString() : error));
        return 1;
    }
    std::printf("%s: %dx%d, %d fps, %d s, %lld bytes in %lld ms\n", qPrintable(file.fileName()), spec.width,
        spec.height, spec.fps, spec.seconds, static_cast<long long>(QFileInfo(file.fileName()).size()),
        static_cast<long long>(timer.elapsed()));
    return 0;
}
