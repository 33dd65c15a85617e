#pragma once

// CAlarmPicJob: fetches and decrypts one encrypted alarm picture through the
// cloud-video SDK on the library's picture pool (CAlarmPicDecoder). Its
// inputs are copies taken when the row starts it; its result goes back to the
// row on the GUI thread through a guarded pointer together with the row's
// load generation, or is dropped when the row is gone: a job whose row has
// gone before it starts does nothing, and its decode stops where it runs. The SDK's buffer is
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
class DecodeGroup;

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
    bool decoded = false;   // the job decoded the file: file holds a copy, thumbnail the picture
    QByteArray file;        // the decrypted picture file, for the views that show it larger
    QImage thumbnail;       // the picture at the input's thumbSize (null: no picture in it, or none asked)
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
        QSize thumbSize; // the size the picture is shown at, in device pixels; empty: not decoded
    };

    CAlarmPicJob(CAlarmMsgWnd* row, quint64 generation, Input input);
    void run() override;

    // Runs the SDK step of a job on the calling thread (the benchmark and
    // the jobs use the same step).
    static AlarmPicOutcome Decrypt(const Input& input);
    // Decrypts and decodes one picture on the pool at the input's thumbSize and hands the outcome to done on context's thread,
    // unless context has gone. The SDK's buffer is freed on the pool.
    static void DecryptOnPool(Input input, QObject* context, std::function<void(AlarmPicOutcome)> done);

private:
    // Decodes the outcome's picture at size for group, here or, for a
    // picture that outgrows the usual lane, on the large pictures' lane,
    // and hands the outcome to deliver there; nothing once group has ended.
    static void DecodeAndDeliver(AlarmPicOutcome outcome, const QSize& size, std::shared_ptr<DecodeGroup> group,
                                 std::function<void(AlarmPicOutcome)> deliver);

    QPointer<CAlarmMsgWnd> m_row;
    std::shared_ptr<DecodeGroup> m_group; // the row's decodes
    quint64 m_generation;
    Input m_input;
};
