#pragma once

// SafeImageReader: decodes a picture that came from the network or from a
// device. The size its header names is read first: a picture larger than any
// camera makes (a broken or hostile sender; a small compressed file can name
// billions of pixels) or one whose size cannot be read is refused before a
// pixel is allocated. Reentrant: any thread.

#include <QImage>
#include <QSize>

class QByteArray;
class QIODevice;
class QString;

class SafeImageReader
{
public:
    // The longest side accepted, beyond the pictures of any camera.
    static constexpr int kMaxSide = 8192;

    enum Result {
        Decoded,
        NotAnImage,  // no format recognised
        UnknownSize, // the format does not tell its size before decoding
        TooLarge,    // wider or higher than kMaxSide
        Broken       // the size was fine, the data was not
    };

    // The picture whole, or decoded straight at scaledSize when that is valid
    // (stretched to it, as a label with scaled contents shows it). A null
    // image on any refusal; result, when given, says which. quality (0 to
    // 100, -1 the decoder's default) trades smoothness of a scaled picture
    // for speed.
    static QImage read(const QByteArray& data, const QSize& scaledSize = QSize(), Result* result = nullptr);
    static QImage readFile(const QString& path, const QSize& scaledSize = QSize(), Result* result = nullptr,
                           int quality = -1);
    static QImage read(QIODevice* device, const QSize& scaledSize = QSize(), Result* result = nullptr,
                       int quality = -1);

    // The size the header names when it is within the bound; invalid otherwise.
    static QSize boundedSize(const QString& path);
};
