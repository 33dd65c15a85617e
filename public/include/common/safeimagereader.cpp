#include "safeimagereader.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImageReader>
#include <QString>

namespace {

bool WithinBound(const QSize& size)
{
    return size.width() > 0 && size.height() > 0 && size.width() <= SafeImageReader::kMaxSide
        && size.height() <= SafeImageReader::kMaxSide;
}

// Checks the reader's format and size; Decoded when decoding may go on.
SafeImageReader::Result Check(QImageReader& reader)
{
    if (!reader.canRead())
        return SafeImageReader::NotAnImage;
    // Without an option to read the size first, the decoder alone would know
    // how much it allocates.
    if (!reader.supportsOption(QImageIOHandler::Size))
        return SafeImageReader::UnknownSize;
    const QSize size = reader.size();
    if (!size.isValid())
        return SafeImageReader::UnknownSize;
    return WithinBound(size) ? SafeImageReader::Decoded : SafeImageReader::TooLarge;
}

} // namespace

QImage SafeImageReader::read(QIODevice* device, const QSize& scaledSize, Result* result, int quality)
{
    QImageReader reader(device);
    reader.setDecideFormatFromContent(true);
    Result r = Check(reader);
    QImage image;
    if (r == Decoded) {
        if (scaledSize.isValid() && !scaledSize.isEmpty())
            reader.setScaledSize(scaledSize);
        if (quality >= 0)
            reader.setQuality(quality);
        image = reader.read();
        if (image.isNull())
            r = Broken;
    }
    if (result)
        *result = r;
    return image;
}

QImage SafeImageReader::read(const QByteArray& data, const QSize& scaledSize, Result* result)
{
    QByteArray copy = data; // shared, not copied: the buffer only reads it
    QBuffer buffer(&copy);
    if (!buffer.open(QIODevice::ReadOnly)) {
        if (result)
            *result = NotAnImage;
        return QImage();
    }
    return read(&buffer, scaledSize, result);
}

QImage SafeImageReader::readFile(const QString& path, const QSize& scaledSize, Result* result, int quality)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (result)
            *result = NotAnImage;
        return QImage();
    }
    return read(&file, scaledSize, result, quality);
}

QSize SafeImageReader::boundedSize(const QString& path)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    return Check(reader) == Decoded ? reader.size() : QSize();
}
