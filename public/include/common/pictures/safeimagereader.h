#pragma once

// SafeImageReader: decodes a picture that came from the network or from a
// device. Only the formats the service and the cameras send are decoded,
// JPEG and PNG, told from the first bytes; nothing else reaches a decoder.
// Everything after them is read by libjpeg or libpng, and only by them: the
// size their header names, the scans and chunks they take. A picture
// larger than any camera makes (a broken or hostile sender; a small
// compressed file can name billions of pixels) or one whose size cannot be
// read is refused before a pixel is allocated. The decoders (JpegDecoder,
// PngDecoder) then bound what they do, whatever the file's layout, and
// refuse what cannot be decoded within those bounds at the size asked, and
// nothing else: the memory they allocate is their share of the process's
// budget (DecodeBudget; a decode on the GUI thread does not wait for it),
// the time is the decoding thread's CPU time (DecodeClock), a JPEG's scans
// walk its blocks no more often than any encoder's do (DecodeCost), what
// a decode pays is counted as it pays it against its plan, its lane and
// its receiver's page (DecodeAccount, DecodeGroup), and a picture shown
// smaller is decoded smaller, never held whole. A failed
// allocation is a failed picture. A decode of a large picture
// (kLargeDecodePixels) belongs on a worker thread: the test build aborts
// one made on the GUI thread. The program's pictures from outside are
// decoded in PictureService's lanes, which give the terms. Reentrant: any
// thread.

#include <QImage>
#include <QSize>

#include <memory>

class DecodeGroup;
class QByteArray;
class QIODevice;
class QString;

class SafeImageReader
{
public:
    // The longest side accepted, beyond the pictures of any camera.
    static constexpr int kMaxSide = 8192;
    // The CPU time a decode may take (a progressive, arithmetic-coded 8K
    // picture takes a few seconds); on the clock it may take at most
    // DecodeClock::kWallFactor times that, its wait for memory included.
    static constexpr int kMaxDecodeMs = 5000;
    // That limit, for the decodes that start from now on (tests shorten it).
    static void SetDecodeLimitMs(int ms);
    // The memory all decodes of the process may hold at once (MiB); the
    // large ones share part of it (DecodeBudget).
    static constexpr int kDecodeBudgetMiB = 352;
    // Pictures of more pixels than a 1080p camera's are decoded off the GUI
    // thread only.
    static constexpr qint64 kLargeDecodePixels = 1920 * 1088;
    // Longer files are refused unread.
    static constexpr int kMaxFileBytes = 64 * 1024 * 1024;

    enum Result {
        Decoded,
        NotAnImage,  // neither JPEG nor PNG
        UnknownSize, // the header does not tell a size
        TooLarge,    // wider or higher than kMaxSide, more memory than its share of the budget, or
                     // scans that walk the picture more often than any encoder's
        Broken,      // the size was fine, the data was not (or memory ran out)
        TimedOut,    // decoding would take longer than kMaxDecodeMs, or (outside the usual lane) its page has
                     // no CPU time left just now
        Busy,        // on the GUI thread, which does not wait: the budget it needs is held by other decodes
        Outgrown,    // in the usual lane, planned or come to more than a camera's largest picture at that size:
                     // to be decoded in the large pictures' lane
        Dropped      // its receiver has gone (DecodeGroup)
    };

    // Where a decode runs (DecodeAccount). AnyLane: wherever the caller
    // runs it, bounded by its plan and the limits alone.
    enum Lane { AnyLane, UsualLane, LargeLane };
    struct Terms
    {
        Lane lane = AnyLane;
        std::shared_ptr<DecodeGroup> group; // none: no receiver to lose, no page's account
        int quality = -1;
    };

    // The picture whole, or decoded straight at scaledSize when that is valid
    // (stretched to it, as a label with scaled contents shows it; a large
    // picture is shrunk a few rows at a time as they are decoded, never
    // held whole). A
    // null image on any refusal; result, when given, says which. quality (0
    // to 100, -1 the decoder's default) trades smoothness of a scaled JPEG
    // for speed.
    static QImage read(const QByteArray& data, const QSize& scaledSize = QSize(), Result* result = nullptr,
                       int quality = -1);
    static QImage readFile(const QString& path, const QSize& scaledSize = QSize(), Result* result = nullptr,
                           int quality = -1);
    static QImage read(QIODevice* device, const QSize& scaledSize = QSize(), Result* result = nullptr,
                       int quality = -1);
    // The same, within terms.
    static QImage read(const QByteArray& data, const QSize& scaledSize, const Terms& terms, Result* result);
    static QImage readFile(const QString& path, const QSize& scaledSize, const Terms& terms, Result* result);

    // Whether decoding data at scaledSize (invalid: whole) is what the budget
    // calls large: costlier than a camera's largest picture shown at that
    // size, or more memory than a usual picture. From the header the decoder
    // reads; a picture refused from it is not. A walk of the file: off the
    // GUI thread (the test build aborts one made on it); a decode in the
    // usual lane finds it out as it goes.
    static bool isLarge(const QByteArray& data, const QSize& scaledSize = QSize());
    // What decoding data at scaledSize is planned to cost, as a share of
    // what the usual lane takes (a camera's largest picture at that size),
    // and in large whether it is large (as isLarge); -1 when the header
    // refuses it. A walk of the header, off the GUI thread as isLarge.
    static double planShare(const QByteArray& data, const QSize& scaledSize, bool* large);

    // The size the header names when it is within the bound; invalid
    // otherwise. The file's is read off the GUI thread only (the test build
    // aborts a read on it).
    static QSize boundedSize(const QString& path);
    static QSize boundedSize(const QByteArray& data);
};
