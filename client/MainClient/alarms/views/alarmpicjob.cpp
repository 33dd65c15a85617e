#include "alarmpicjob.h"

#include "aestext.h"
#include "alarmmsgwnd.h"
#include "safeimagereader.h"
#include "tavlovistrea.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <atomic>

namespace {
std::atomic<int> g_alive{0};
std::atomic<int> g_freed{0};
constexpr size_t kMaxCodeLength = 32; // the SDK wrapper refuses codes this long
} // namespace

CSdkPicture::CSdkPicture(char* data, int length)
    : m_data(data)
    , m_length(length)
{
    if (m_data)
        ++g_alive;
}

CSdkPicture::~CSdkPicture()
{
    if (m_data) {
        TavloVistrea::GetInstance()->Data_Free(m_data);
        --g_alive;
        ++g_freed;
    }
}

int CSdkPicture::Alive() { return g_alive.load(); }
int CSdkPicture::Freed() { return g_freed.load(); }

CAlarmPicJob::CAlarmPicJob(CAlarmMsgWnd* row, quint64 generation, Input input)
    : m_row(row)
    , m_generation(generation)
    , m_input(std::move(input))
{
    setAutoDelete(true);
}

QThreadPool* CAlarmPicJob::Pool()
{
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(8);
        p->setExpiryTimeout(30000);
        return p;
    }();
    return pool;
}

AlarmPicOutcome CAlarmPicJob::Decrypt(const Input& input)
{
    AlarmPicOutcome out;
    out.code = input.code;
    if (out.code.empty()) {
        if (input.ipcValidateCode.size() <= 6) {
            out.noCode = true;
            return out;
        }
        out.code = DecryptAesText(input.ipcValidateCode, input.aesKey);
    }
    // The wrapper's own refusals (no text, a code too long) come without an
    // SDK error code: they count as any other failure.
    if (out.code.size() >= kMaxCodeLength)
        return out;
    char* buffer = nullptr;
    int length = 0;
    TavloVistrea* sdk = TavloVistrea::GetInstance();
    out.result = sdk->DecryptPicture(input.accessToken.c_str(), input.picUrl.c_str(), input.deviceSerial.c_str(),
                                     out.code.c_str(), &buffer, &length);
    out.asked = true;
    if (out.result != 0)
        out.errorCode = sdk->GetLastErrorCode();
    if (buffer)
        out.picture = std::make_shared<CSdkPicture>(buffer, length);
    return out;
}

QImage CAlarmPicJob::Thumbnail(const QImage& image, const QSize& size)
{
    if (image.isNull() || size.isEmpty())
        return QImage();
    // In the format a pixmap of the picture holds, so that the result is the
    // label's own.
    const QImage source = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                        : QImage::Format_RGB32);
    return source.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void CAlarmPicJob::DecodeOnPool(QByteArray data, QSize thumbSize, QObject* context,
                                std::function<void(QImage, QImage)> done)
{
    QPointer<QObject> guard = context;
    Pool()->start(QRunnable::create([data = std::move(data), thumbSize, guard, done = std::move(done)] {
        // The row keeps the whole picture for the detail page: it is scaled
        // for the thumbnail, not decoded twice.
        const QImage image = SafeImageReader::read(data);
        const QImage thumbnail = Thumbnail(image, thumbSize);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, done, image, thumbnail] {
                if (guard)
                    done(image, thumbnail);
            },
            Qt::QueuedConnection);
    }));
}

void CAlarmPicJob::DecryptOnPool(Input input, QObject* context, std::function<void(AlarmPicOutcome)> done)
{
    QPointer<QObject> guard = context;
    Pool()->start(QRunnable::create([input = std::move(input), guard, done = std::move(done)] {
        AlarmPicOutcome outcome = Decrypt(input);
        if (outcome.result == 0 && outcome.picture && outcome.picture->data()) {
            outcome.decoded = true;
            outcome.image = SafeImageReader::read(QByteArray::fromRawData(outcome.picture->data(),
                                                                          outcome.picture->length()));
            outcome.picture.reset();
            outcome.thumbnail = Thumbnail(outcome.image, input.thumbSize);
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, done, outcome] {
                if (guard)
                    done(outcome);
            },
            Qt::QueuedConnection);
    }));
}

void CAlarmPicJob::run()
{
    AlarmPicOutcome outcome = Decrypt(m_input);
    // Decoded here, off the GUI thread; the SDK's buffer goes at once.
    if (outcome.result == 0 && outcome.picture && outcome.picture->data()) {
        outcome.decoded = true;
        outcome.image =
            SafeImageReader::read(QByteArray::fromRawData(outcome.picture->data(), outcome.picture->length()));
        outcome.picture.reset();
        outcome.thumbnail = Thumbnail(outcome.image, m_input.thumbSize);
    }
    const QPointer<CAlarmMsgWnd> row = m_row;
    const quint64 generation = m_generation;
    // Delivered on the GUI thread; dropped (and the buffer freed) when the row
    // has gone or the application quits first.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [row, generation, outcome] {
            if (row)
                row->OnPicJobDone(generation, outcome);
        },
        Qt::QueuedConnection);
}
