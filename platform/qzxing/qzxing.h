#pragma once

// QZXing: the QR-code image of a text. Any thread may call.
//
// encodeData: the text (as UTF-8) as a QR code drawn black on white into an
// image of the given size (RGB32), centred with a quiet zone of two modules
// where the size allows. Returns a null image for an empty text, an invalid
// format or size, or a text too long for a QR code. The last argument is
// reserved: callers pass an empty image.

#include <QImage>
#include <QSize>
#include <QString>

#if defined(QZXING_LIBRARY)
#define QZXING_EXPORT __attribute__((visibility("default")))
#else
#define QZXING_EXPORT
#endif

class QZXING_EXPORT QZXing
{
public:
    enum EncoderFormat { EncoderFormat_INVALID, EncoderFormat_QR_CODE };
    enum EncodeErrorCorrectionLevel {
        EncodeErrorCorrectionLevel_L,
        EncodeErrorCorrectionLevel_M,
        EncodeErrorCorrectionLevel_Q,
        EncodeErrorCorrectionLevel_H
    };

    QZXing() = delete;

    static QImage encodeData(const QString &data, EncoderFormat encoderFormat = EncoderFormat_QR_CODE,
                             QSize encoderImageSize = QSize(240, 240),
                             EncodeErrorCorrectionLevel errorCorrectionLevel = EncodeErrorCorrectionLevel_L,
                             const QImage &reserved = QImage());
};
