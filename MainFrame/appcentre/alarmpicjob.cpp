/*
 * Fetches one alarm picture per run through the SDK and reports the outcome by signals. The
 * picture's buffer belongs to this job until UpdatePicSignal passes it on. A run ends with
 * sigDone, after its other signals, unless the card was abandoned while a picture was being
 * fetched.
 */
#include "alarmpicjob.h"

#include "globalparam.h"
#include "shelllog.h"
#include "tavlovistrea.h"

namespace {
const int kTokenInvalid = 310002;
}

void CAlarmPicJob::abandon()
{
    std::lock_guard<std::mutex> lock(m_handOverMutex);
    m_bAbandoned = true;
}

void CAlarmPicJob::run(quint64 ticket, const CAlarmPicJob::Input &input)
{
    if (input.validateCode.size() <= 6) {
        MF_LOG(4, "CAlarmPicJob::run", "alarm %lld: no usable verification code", input.alarmId);
        emit sigDismiss(ticket, input.alarmId);
        emit sigDone(ticket);
        return;
    }
    const QByteArray code = CGlobalParam::aesDecrypt(input.validateCode, input.secretKey);
    TavloVistrea *sdk = TavloVistrea::getInstance();
    char *buffer = nullptr;
    int length = 0;
    const int result = sdk->DecryptPicture(input.accessToken.toUtf8().constData(), input.picUrl.toUtf8().constData(),
                                           input.deviceSerial.toUtf8().constData(), code.constData(), &buffer, &length);
    if (result == 0 && buffer) {
        // The lock spans both the check and the emit, so once abandon has returned no further
        // picture can be handed on.
        std::lock_guard<std::mutex> lock(m_handOverMutex);
        if (m_bAbandoned) {
            sdk->Data_Free(buffer);
            return;
        }
        MF_LOG(3, "CAlarmPicJob::run", "UpdatePicSignal");
        emit UpdatePicSignal(ticket, input.alarmId, buffer, length);
    } else {
        // A failed call may still have left a buffer, and nobody else would free it.
        if (buffer)
            sdk->Data_Free(buffer);
        const int error = sdk->GetLastErrorCode();
        const std::string text = sdk->GetLastErrorDesc();
        MF_LOG(5, "CAlarmPicJob::run", "decoded image error=%d,msg=%s", error, text.c_str());
        // Other errors leave the alarm on the screen, without a picture.
        if (error == kTokenInvalid)
            emit sigDismiss(ticket, input.alarmId);
    }
    emit sigDone(ticket);
}
