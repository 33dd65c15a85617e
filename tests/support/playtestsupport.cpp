/*
 * Starts the simulator for the play-window tests, prepares what the program under test reads, and
 * observes or drives the result. startSimulator fills the Service whose process setKnobs and
 * streams then talk to over its /__admin paths, so it has to succeed first. The remaining helpers
 * keep no state between calls; dragOnto and waitFor run the event loop while they work.
 */
#include "playtestsupport.h"

#include "rendx.h"

#include <QDrag>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

namespace PlayTestSupport {

bool startSimulator(Service* service, QString* url)
{
    // A process from an earlier call is destroyed here; url and the variable below are set only
    // once the new one runs.
    service->sim.reset(new CloudSimProcess);
    if (!service->sim->start()) {
        service->error = service->sim->errorString();
        return false;
    }
    *url = service->sim->httpUrl().toString(QUrl::StripTrailingSlash);
    qputenv("VISTREA_SERVER", url->toUtf8());
    return true;
}

std::string encryptCode(const std::string& plain, const char* aesKey)
{
    // Bytes of aesKey beyond 16 are ignored and a shorter key is filled up with zeros.
    unsigned char key[16] = {0};
    std::memcpy(key, aesKey, std::min<size_t>(std::strlen(aesKey), 16));
    // PKCS#7 padding of a code under 16 bytes is line feeds and below: the
    // decryption cuts there.
    QByteArray block = QByteArray::fromStdString(plain);
    // A 6-character code gets ten bytes of value 10; one of exactly 16 gets a whole further block
    // of 16s.
    const int pad = 16 - block.size() % 16;
    block += QByteArray(pad, char(pad));
    QByteArray out(block.size() + 16, '\0');
    int len = 0;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key, nullptr);
    // The block is already padded, so the cipher's own padding is off: EncryptUpdate then writes
    // every whole block and no final call is needed. Six characters become 16 bytes, 24 in base64.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                      reinterpret_cast<const unsigned char*>(block.constData()), block.size());
    EVP_CIPHER_CTX_free(ctx);
    out.resize(len);
    return out.toBase64().toStdString();
}

QString writeCfg(const QTemporaryDir& dir, const QString& moreSettings)
{
    const QString path = dir.filePath(QStringLiteral("global_cfg.cfg"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    // moreSettings goes in unescaped, so it must be well-formed XML elements.
    file.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configure>\n"
                              "<snap_folder>%1</snap_folder>\n<rec_folder>%2</rec_folder>\n"
                              "%3<open_ai>0</open_ai>\n</Configure>\n")
                   .arg(dir.filePath(QStringLiteral("snap")), dir.filePath(QStringLiteral("rec")), moreSettings)
                   .toUtf8());
    return path;
}

bool setKnobs(CloudSimProcess* sim, const QString& serial, int channelNo, const QJsonObject& knobs)
{
    // The serial and channel replace entries of the same name in knobs.
    QJsonObject body = knobs;
    body.insert(QStringLiteral("deviceSerial"), serial);
    body.insert(QStringLiteral("channelNo"), channelNo);
    return sim->post(QStringLiteral("/__admin/camera"), QJsonDocument(body).toJson()).status == 200;
}

QJsonArray streams(CloudSimProcess* sim, const QString& kind, bool takenOnly)
{
    // A reply without a data array reads as no streams.
    const QJsonArray all =
        sim->get(QStringLiteral("/__admin/video/streams")).json().value(QLatin1String("data")).toArray();
    QJsonArray out;
    for (const QJsonValue& s : all) {
        const QJsonObject stream = s.toObject();
        if (stream.value(QLatin1String("kind")).toString() != kind)
            continue;
        if (!takenOnly || stream.value(QLatin1String("taken")).toBool())
            out.append(s);
    }
    return out;
}

int nextFreePort()
{
    // Takes a port and gives it straight back, so the number holds only until something else takes
    // one.
    int port = -1;
    if (!Rendx_GetPort(&port))
        return -1;
    Rendx_FreePort(port);
    return port;
}

QImage grabXWindow(unsigned long window)
{
    // A connection of its own, closed before returning; the image stays null when the attributes
    // or the pixels cannot be had.
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return QImage();
    XWindowAttributes attributes;
    QImage out;
    if (XGetWindowAttributes(display, window, &attributes)) {
        XImage* image = XGetImage(display, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                                  AllPlanes, ZPixmap);
        if (image) {
            out = QImage(attributes.width, attributes.height, QImage::Format_RGB32);
            for (int y = 0; y < attributes.height; ++y)
                for (int x = 0; x < attributes.width; ++x)
                    out.setPixel(x, y, 0xFF000000u | uint32_t(XGetPixel(image, x, y)));
            XDestroyImage(image);
        }
    }
    XCloseDisplay(display);
    return out;
}

void dragOnto(QWidget* source, QMimeData* mime, QWidget* target)
{
    // The window handle exists only once the target's window has been created natively, so show it
    // first.
    QWindow* handle = target->window()->windowHandle();
    const QPoint inWindow = target->mapTo(target->window(), target->rect().center());
    // Queued before exec, which blocks in its nested loop until the release ends the drag. The
    // first move stops 3 pixels short so that the second is a real movement.
    QTimer::singleShot(150, [handle, inWindow] {
        QTest::mouseMove(handle, inWindow - QPoint(3, 3));
        QTest::qWait(50);
        QTest::mouseMove(handle, inWindow);
        QTest::qWait(50);
        QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, inWindow);
    });
    auto* drag = new QDrag(source);
    drag->setMimeData(mime);
    drag->exec(Qt::MoveAction);
}

bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QTest::qWait(20);
    // Asked once more, so a condition that came true during the last wait still counts.
    return done();
}

} // namespace PlayTestSupport
