/*
 * Turns an encrypted picture's address and code into a decoded thumbnail on pool threads. A row's
 * job and DecryptOnPool share one path: Decrypt asks the SDK, DecodeAndDeliver copies the file out
 * and decodes it, and a queued call hands the outcome to the GUI thread. There a guarded pointer
 * decides whether anyone still receives it.
 */
#include "alarmpicjob.h"

#include "aestext.h"
#include "alarmpicdecoder.h"
#include "alarmmsgwnd.h"
#include "decodegroup.h"
#include "pictureservice.h"
#include "safeimagereader.h"
#include "tavlovistrea.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <atomic>

namespace {
// Atomic because the buffers are made and freed on pool threads, several at a time.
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

// The group is taken from the row here, so that run() can ask whether it has ended without
// touching the row.
CAlarmPicJob::CAlarmPicJob(CAlarmMsgWnd* row, quint64 generation, Input input)
    : m_row(row)
    , m_group(DecodeGroup::Of(row))
    , m_generation(generation)
    , m_input(std::move(input))
{
    // The pool deletes the job once run() returns, so whoever starts it must not keep the pointer.
    setAutoDelete(true);
}

AlarmPicOutcome CAlarmPicJob::Decrypt(const Input& input)
{
    AlarmPicOutcome out;
    out.code = input.code;
    if (out.code.empty()) {
        // A code already given wins over the stored one. A stored text of 6 characters ends here
        // with noCode set; one of 7 goes on to decryption.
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
    // A code of 31 characters gets here; one of 32 has already returned with result -1 and asked
    // false.
    char* buffer = nullptr;
    int length = 0;
    TavloVistrea* sdk = TavloVistrea::GetInstance();
    out.result = sdk->DecryptPicture(input.accessToken.c_str(), input.picUrl.c_str(), input.deviceSerial.c_str(),
                                     out.code.c_str(), &buffer, &length);
    out.asked = true;
    if (out.result != 0)
        out.errorCode = sdk->GetLastErrorCode();
    // Wrapped whatever the result is, so a buffer that comes with a failure is freed too.
    if (buffer)
        out.picture = std::make_shared<CSdkPicture>(buffer, length);
    return out;
}

// The decrypted file is copied and the SDK's buffer freed at once; the
// picture is decoded at the size it is shown at only.
void CAlarmPicJob::DecodeAndDeliver(AlarmPicOutcome outcome, const QSize& size, std::shared_ptr<DecodeGroup> group,
                                    std::function<void(AlarmPicOutcome)> deliver)
{
    if (outcome.result == 0 && outcome.picture && outcome.picture->data()) {
        outcome.decoded = true;
        outcome.file = QByteArray(outcome.picture->data(), outcome.picture->length());
        // Drops this owner before the decode starts, so the SDK's buffer is not held in memory
        // beside the copy and the decoded picture.
        outcome.picture.reset();
    }
    if (!outcome.decoded || size.isEmpty()) {
        deliver(std::move(outcome));
        return;
    }
    // A shared copy taken first: the lambda below moves outcome away, and the order in which a
    // call's arguments are evaluated is not fixed.
    const QByteArray file = outcome.file;
    CAlarmPicDecoder::DecodeHere(file, size, std::move(group),
                                 [outcome = std::move(outcome), deliver = std::move(deliver)](QImage thumbnail) mutable {
                                     outcome.thumbnail = std::move(thumbnail);
                                     deliver(std::move(outcome));
                                 });
}

void CAlarmPicJob::DecryptOnPool(Input input, QObject* context, std::function<void(AlarmPicOutcome)> done)
{
    QPointer<QObject> guard = context;
    std::shared_ptr<DecodeGroup> group = DecodeGroup::Of(context);
    PictureService::Prepare(group, [input = std::move(input), guard, group, done = std::move(done)] {
        DecodeAndDeliver(Decrypt(input), input.thumbSize, group, [guard, done](AlarmPicOutcome outcome) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [guard, done, outcome] {
                    if (guard)
                        done(outcome);
                },
                Qt::QueuedConnection);
        });
    });
}

void CAlarmPicJob::run()
{
    // The lambda captures these locals and not this: the job may be deleted before a delivery from
    // the large lane or the GUI thread's turn comes.
    const QPointer<CAlarmMsgWnd> row = m_row;
    const quint64 generation = m_generation;
    // Decoded off the GUI thread. Delivered on the GUI thread; dropped (and
    // the buffer freed) when the row has gone or the application quits first.
    if (m_group->ended())
        return;
    DecodeAndDeliver(Decrypt(m_input), m_input.thumbSize, m_group, [row, generation](AlarmPicOutcome outcome) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [row, generation, outcome] {
                // The row compares the generation with its current load, so a late result cannot
                // replace a newer picture.
                if (row)
                    row->OnPicJobDone(generation, outcome);
            },
            Qt::QueuedConnection);
    });
}
