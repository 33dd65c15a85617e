#pragma once

// CAlarmPicJob: the alarm card's picture job, a worker that lives on the
// card's own thread. It turns an alarm's encrypted verification code into the
// camera's code and has the cloud-video SDK fetch and decrypt the picture.
// Each run carries a ticket and the alarm id, and every result names both,
// so the card can drop results it no longer wants (it still frees their
// buffers). The job touches no widget. Once abandoned (its card has gone
// while a picture was on its way), it hands no picture on and frees the
// SDK's buffer itself.

#include <QObject>
#include <QString>

#include <mutex>

class CAlarmPicJob : public QObject
{
    Q_OBJECT
public:
    struct Input
    {
        qint64 alarmId = 0;
        QString picUrl;
        QString deviceSerial;
        QString validateCode;   // encrypted with the secret key, base64
        QString accessToken;
        QString secretKey;
    };

    // Any thread (the card's, as it goes): from now on no picture is handed
    // on. A picture handed on before is already queued for the card.
    void abandon();

public slots:
    void run(quint64 ticket, const CAlarmPicJob::Input &input);

signals:
    // The decrypted picture, a buffer of the SDK that the receiver frees with Data_Free.
    void UpdatePicSignal(quint64 ticket, qint64 alarmId, void *puf, int len);
    // The alarm should leave the screen (no usable code, or the token is no longer valid).
    void sigDismiss(quint64 ticket, qint64 alarmId);
    void sigDone(quint64 ticket);

private:
    std::mutex m_handOverMutex;
    bool m_bAbandoned = false; // guarded by m_handOverMutex
};

Q_DECLARE_METATYPE(CAlarmPicJob::Input)
