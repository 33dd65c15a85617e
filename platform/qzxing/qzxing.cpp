/*
 * Turns a text into a picture in two steps: libqrencode works out the grid of modules, then
 * QPainter draws each dark one as a square on a white image. The grid's size follows from the text
 * and the correction level, so the scale is worked out only after encoding. No state is kept
 * between calls.
 */
#include "qzxing.h"

#include <QPainter>

#include <qrencode.h>

#include <memory>

namespace {

const int kQuietModules = 2;

QRecLevel recLevel(QZXing::EncodeErrorCorrectionLevel level)
{
    switch (level) {
    case QZXing::EncodeErrorCorrectionLevel_M:
        return QR_ECLEVEL_M;
    case QZXing::EncodeErrorCorrectionLevel_Q:
        return QR_ECLEVEL_Q;
    case QZXing::EncodeErrorCorrectionLevel_H:
        return QR_ECLEVEL_H;
    default:
        return QR_ECLEVEL_L;
    }
}

} // namespace

QImage QZXing::encodeData(const QString &data, EncoderFormat encoderFormat, QSize encoderImageSize,
                          EncodeErrorCorrectionLevel errorCorrectionLevel, const QImage &)
{
    if (data.isEmpty() || encoderFormat != EncoderFormat_QR_CODE || encoderImageSize.isEmpty())
        return QImage();
    const QByteArray bytes = data.toUtf8();
    // Version 0 lets libqrencode pick the smallest code that fits; the pointer frees it on every
    // return.
    std::unique_ptr<QRcode, void (*)(QRcode *)> code(
        QRcode_encodeData(bytes.size(), reinterpret_cast<const unsigned char *>(bytes.constData()), 0,
                          recLevel(errorCorrectionLevel)),
        QRcode_free);
    if (!code)
        return QImage();

    const int modules = code->width;
    const int side = qMin(encoderImageSize.width(), encoderImageSize.height());
    // Whole pixels per module keep the edges sharp for a scanner; a size too
    // small for that gets fractional modules rather than nothing.
    const int withQuiet = modules + 2 * kQuietModules;
    // A 21-module code in 240x240 gives 240 / 25 = 9 pixels a module, 189 drawn; with a side of 20
    // the scale is 0.8.
    const qreal scale = side >= withQuiet ? qreal(side / withQuiet) : qreal(side) / withQuiet;
    const qreal drawn = scale * modules;
    const QPointF origin((encoderImageSize.width() - drawn) / 2.0, (encoderImageSize.height() - drawn) / 2.0);

    QImage image(encoderImageSize, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    for (int y = 0; y < modules; ++y) {
        for (int x = 0; x < modules; ++x) {
            // Only the lowest bit says dark or light; the others describe the module's role.
            if (code->data[y * modules + x] & 1)
                painter.drawRect(QRectF(origin.x() + x * scale, origin.y() + y * scale, scale, scale));
        }
    }
    return image;
}
