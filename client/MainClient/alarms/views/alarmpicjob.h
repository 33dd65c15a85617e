#pragma once

// CAlarmPicJob: fetches and decrypts one encrypted alarm picture through the
// cloud-video SDK on the library's picture pool (at most 8 threads). Its
// inputs are copies taken when the row starts it; its result goes back to the
// row on the GUI thread through a guarded pointer together with the row's
// load generation, or is dropped when the row is gone. The SDK's buffer is
// held by an owning wrapper, so it is freed exactly once whichever way the
// result goes. Nothing waits for a job.

#include "alarmviewsglobals.h"
#include <QImage>
#include <QPointer>
#include <QRunnable>

#include <functional>
#include <memory>
#include <string>

class CAlarmMsgWnd;
class QThreadPool;

// A picture buffer handed out by the SDK; freed with the SDK when the last
// owner lets go.
class ALARMVIEWS_EXPORT CSdkPicture
{
public:
    CSdkPicture(char* data, int length);
    ~CSdkPicture();
    CSdkPicture(const CSdkPicture&) = delete;
    CSdkPicture& operator=(const CSdkPicture&) = delete;
    const char* data() const { return m_data; }
    int length() const { return m_length; }

    // Buffers alive now and buffers freed so far (tests).
    static int Alive();
    static int Freed();

private:
    char* m_data;
    int m_length;
};

struct AlarmPicOutcome
{
    int result = -1;        // DecryptPicture's result; -1 also when nothing was asked
    int errorCode = 0;      // the SDK's last error code, read right after the call; 0 when not asked
    bool asked = false;     // the SDK was called
    bool noCode = false;    // no code and a stored code too short to hold one
    std::string code;       // the code tried
    std::shared_ptr<CSdkPicture> picture; // the decrypted file (released once decoded by a job)
    bool decoded = false;   // the job decoded the file: image holds it (null: no picture in it)
    QImage image;
    QImage thumbnail;       // image scaled to the input's thumbSize (null when none was asked)
};

class ALARMVIEWS_EXPORT CAlarmPicJob : public QRunnable
{
public:
    struct Input
    {
        std::string accessToken;
        std::string picUrl;
        std::string deviceSerial;
        std::string code;            // typed or decrypted earlier; may be empty
        std::string ipcValidateCode; // the message's stored code (AES text)
        std::string aesKey;
        QSize thumbSize; // the card's thumbnail in device pixels; empty: none made
    };

    CAlarmPicJob(CAlarmMsgWnd* row, quint64 generation, Input input);
    void run() override;

    // The pool of picture jobs (at most 8 threads).
    static QThreadPool* Pool();
    // Decodes a downloaded picture on the pool and hands the image and its
    // thumbnail (see Thumbnail) to done on context's thread, unless context
    // has gone.
    static void DecodeOnPool(QByteArray data, QSize thumbSize, QObject* context,
                             std::function<void(QImage, QImage)> done);
    // The picture scaled to size as a label with scaled contents would scale
    // it when painted; null when size is empty or there is no picture. Any
    // thread: the GUI thread then paints it as it is.
    static QImage Thumbnail(const QImage& image, const QSize& size);
    // Runs the SDK step of a job on the calling thread (the benchmark and
    // the jobs use the same step).
    static AlarmPicOutcome Decrypt(const Input& input);
    // Decrypts and decodes one picture on the pool (no thumbnail unless the
    // input asks for one) and hands the outcome to done on context's thread,
    // unless context has gone. The SDK's buffer is freed on the pool.
    static void DecryptOnPool(Input input, QObject* context, std::function<void(AlarmPicOutcome)> done);

private:
    QPointer<CAlarmMsgWnd> m_row;
    quint64 m_generation;
    Input m_input;
};
