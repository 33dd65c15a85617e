#pragma once

// SafeImageReader: decodes a picture that came from the network or from a
// device. Only the formats the service and the cameras send are decoded,
// JPEG and PNG, told from the first bytes; nothing else reaches a decoder.
// The size the header names is read first: a picture larger than any camera
// makes (a broken or hostile sender; a small compressed file can name
// billions of pixels) or one whose size cannot be read is refused before a
// pixel is allocated. What is decoded is bounded too: the memory it takes
// (shared by all decodes of the process, a decode waits its turn), the time
// it takes (a stream that inflates without end is cut off) and the size it
// comes out at (checked again). A failed allocation is a failed picture.
// Reentrant: any thread.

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
    // The longest a decode may take, its wait for memory included.
    static constexpr int kMaxDecodeMs = 1000;
    // That limit, for the decodes that start from now on (tests shorten it).
    static void SetDecodeLimitMs(int ms);
    // The memory all decodes of the process may hold at once (MiB): one
    // picture of kMaxSide x kMaxSide in 32 bits fits.
    static constexpr int kDecodeBudgetMiB = 288;
    // Longer files are refused unread.
    static constexpr int kMaxFileBytes = 64 * 1024 * 1024;

    enum Result {
        Decoded,
        NotAnImage,  // neither JPEG nor PNG
        UnknownSize, // the header does not tell a size
        TooLarge,    // wider or higher than kMaxSide, or more memory than the budget
        Broken,      // the size was fine, the data was not (or memory ran out)
        TimedOut     // decoding would take longer than kMaxDecodeMs
    };

    // The picture whole, or decoded straight at scaledSize when that is valid
    // (stretched to it, as a label with scaled contents shows it; a large
    // picture is shrunk a band at a time, never held whole in 32 bits). A
    // null image on any refusal; result, when given, says which. quality (0
    // to 100, -1 the decoder's default) trades smoothness of a scaled JPEG
    // for speed.
    static QImage read(const QByteArray& data, const QSize& scaledSize = QSize(), Result* result = nullptr,
                       int quality = -1);
    static QImage readFile(const QString& path, const QSize& scaledSize = QSize(), Result* result = nullptr,
                           int quality = -1);
    static QImage read(QIODevice* device, const QSize& scaledSize = QSize(), Result* result = nullptr,
                       int quality = -1);

    // The size the header names when it is within the bound; invalid otherwise.
    static QSize boundedSize(const QString& path);
    static QSize boundedSize(const QByteArray& data);
};
