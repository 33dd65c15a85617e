// Writes Qt's qwebchannel.js, as Qt's web engine carries it in its resources
// (":/qtwebchannel/qwebchannel.js"), to the file named on the command line,
// so that the simulator serves Qt's own script without loading the engine.

#include <QFile>
#include <QWebEngineUrlScheme>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    // Keeps the engine's library, which registers the resource, linked in.
    (void)QWebEngineUrlScheme::schemeByName(QByteArray());
    QFile script(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!script.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "no :/qtwebchannel/qwebchannel.js in the resources\n");
        return 1;
    }
    QFile out(QString::fromLocal8Bit(argv[1]));
    if (!out.open(QIODevice::WriteOnly) || out.write(script.readAll()) <= 0 || !out.flush()) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
