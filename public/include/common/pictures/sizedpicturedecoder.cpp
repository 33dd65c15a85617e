/*
 * Carries a request from the GUI thread to a decode lane and its picture back. For data, a
 * preparing step reads the header, settles the output size and prices the work, then a lane
 * decodes, and deliver queues the callback on the application object's thread. A file goes
 * straight to a lane, which reads its header too. The bytes travel in a shared HeldData, which
 * releases them once, however the work ends. A job that returns Outgrown or Dropped delivers
 * nothing and leaves the bytes held.
 */
#include "sizedpicturedecoder.h"

#include "decodegroup.h"
#include "pictureservice.h"
#include "safeimagereader.h"

#include <QCoreApplication>
#include <QPointer>

#include <mutex>

// A 4000 x 3000 picture in 200 x 200 comes out at 200 x 150 for both Fit and Shrink. One of 100 x
// 50 is enlarged to 200 x 100 by Fit and left alone by Shrink.
QSize CSizedPictureDecoder::outputSize(const QSize &pictureSize, const QSize &size, Scaling fit)
{
    if (!size.isValid() || size.isEmpty() || pictureSize.isEmpty())
        return pictureSize;
    switch (fit) {
    case Stretch:
        return size;
    case Shrink:
        if (pictureSize.width() <= size.width() && pictureSize.height() <= size.height())
            return pictureSize;
        break;
    case Fit:
        break;
    }
    // A very flat picture would lose a side to rounding: 8000 x 10 in 100 x 100 scales to 100 x 0,
    // which expandedTo lifts to 100 x 1.
    return pictureSize.scaled(size, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

namespace {

// The data of one decode, released once it is no longer needed: when the
// picture has decoded, or when its work is dropped.
class HeldData
{
public:
    HeldData(QByteArray data, std::function<void()> release)
        : m_data(std::move(data))
        , m_release(std::move(release))
    {
    }
    // Covers work dropped before it ran: when the last job holding this goes, the data goes too.
    // After an explicit let() it does nothing.
    ~HeldData() { let(); }
    HeldData(const HeldData &) = delete;
    HeldData &operator=(const HeldData &) = delete;
    const QByteArray &data() const { return m_data; }
    void let()
    {
        std::call_once(m_once, [this] {
            // The array goes before m_release runs, since it may wrap the very buffer that is
            // freed there. data() is empty from here on.
            m_data = QByteArray();
            if (m_release)
                m_release();
        });
    }

private:
    QByteArray m_data;
    std::function<void()> m_release;
    std::once_flag m_once;
};

// The size data is decoded at for size and fit: invalid for the picture
// whole; empty when its header refuses it.
QSize DecodedSize(const QSize &picture, const QSize &size, CSizedPictureDecoder::Scaling fit)
{
    if (!size.isValid() || size.isEmpty())
        return QSize();
    // Must come before the test of picture: for Stretch the callers skip the header and pass an
    // invalid picture size.
    if (fit == CSizedPictureDecoder::Stretch)
        return size;
    // 0 x 0 is valid but empty, which lets callers tell a refusal from QSize(), the whole picture.
    if (!picture.isValid())
        return QSize(0, 0);
    const QSize out = CSizedPictureDecoder::outputSize(picture, size, fit);
    return out == picture ? QSize() : out;
}

} // namespace

void CSizedPictureDecoder::deliver(const QPointer<QObject> &guard, Done done, const QImage &picture)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [guard, done = std::move(done), picture] {
            // Tested when the queued call runs, not when it is posted, as the receiver may be
            // destroyed in between.
            if (guard && done)
                done(picture);
        },
        Qt::QueuedConnection);
}

void CSizedPictureDecoder::decode(QByteArray data, QSize size, Scaling fit, QObject *receiver, Done done,
                                  std::function<void()> release)
{
    QPointer<QObject> guard(receiver);
    std::shared_ptr<DecodeGroup> group = DecodeGroup::Of(receiver);
    auto held = std::make_shared<HeldData>(std::move(data), std::move(release));
    PictureService::Prepare(group, [group, held, size, fit, guard, done = std::move(done)] {
        // The header says the shape and the plan, off the GUI thread.
        const bool whole = !size.isValid() || size.isEmpty() || fit == Stretch;
        const QSize out = DecodedSize(whole ? QSize() : SafeImageReader::boundedSize(held->data()), size, fit);
        if (out.isEmpty() && out.isValid()) {
            held->let();
            return deliver(guard, done, QImage());
        }
        bool large = false;
        // A header refused here (-1) still goes on to Run; the read in the lane then finds the
        // reason, and done gets its null image.
        const double share = SafeImageReader::planShare(held->data(), out, &large);
        PictureService::Run(
            group,
            [held, out, guard, done](const SafeImageReader::Terms &terms) {
                SafeImageReader::Result result = SafeImageReader::Broken;
                const QImage picture = SafeImageReader::read(held->data(), out, terms, &result);
                // An outgrown decode is still to be made in the large lane, so the bytes must stay
                // and done must not be called yet.
                if (result == SafeImageReader::Outgrown || result == SafeImageReader::Dropped)
                    return result;
                held->let();
                deliver(guard, done, picture);
                return result;
            },
            share, large);
    });
}

void CSizedPictureDecoder::decodeFile(QString path, QSize size, Scaling fit, QObject *receiver, Done done)
{
    QPointer<QObject> guard(receiver);
    // The job captures the path, not the bytes, so a repeated run opens the file afresh. No share
    // is passed, the header being unread until the job runs.
    PictureService::Run(DecodeGroup::Of(receiver), [path, size, fit, guard, done](const SafeImageReader::Terms &terms) {
        const bool whole = !size.isValid() || size.isEmpty() || fit == Stretch;
        const QSize out = DecodedSize(whole ? QSize() : SafeImageReader::boundedSize(path), size, fit);
        if (out.isEmpty() && out.isValid()) {
            deliver(guard, done, QImage());
            return SafeImageReader::TooLarge;
        }
        SafeImageReader::Result result = SafeImageReader::Broken;
        const QImage picture = SafeImageReader::readFile(path, out, terms, &result);
        if (result != SafeImageReader::Outgrown && result != SafeImageReader::Dropped)
            deliver(guard, done, picture);
        return result;
    });
}

bool CSizedPictureDecoder::waitForDone(int msecs)
{
    return PictureService::WaitForDone(msecs);
}
