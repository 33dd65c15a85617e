#pragma once

#include "addresssigner.h"
#include "guesslimiter.h"

#include <QJsonObject>
#include <QString>

class SimClock;

// The addresses of recording fragments' cover pictures as the fragment query
// hands them out ("coverPic"): the camera channel, the instant and the user
// they were handed to, with an expiry and a signature over these and the
// camera's company. Clients fetch them as they are, without a token, adding
// the width and, for an encrypted camera, its verification code; wrong codes
// are limited per camera and user, as the service limits them, and per
// camera whoever guesses, so that many accounts guessing one camera's code
// together get no more tries than a few. Times come from the simulator's
// clock. Any thread may call.
class CoverAddresses
{
public:
    static constexpr qint64 kLifeSecs = 24 * 3600;
    static constexpr int kWrongCodesAllowed = 5; // a minute, per camera and user
    static constexpr int kWrongCameraCodesAllowed = 10; // a minute, per camera, all users together
    static constexpr qint64 kWrongCodesWindowMs = 60 * 1000;

    explicit CoverAddresses(const SimClock &clock);

    // The address of the camera record's picture at timeMs, handed to userId.
    QString address(const QString &baseUrl, const QJsonObject &camera, qint64 timeMs, int userId) const;
    // Whether the query items are those of an address handed out for this
    // camera record, in its company now, and not expired.
    bool handedOut(const QJsonObject &camera, const QString &time, const QString &user, const QString &expires,
                   const QString &signature) const;

    enum class Code { Right, Wrong, Refused };
    // A verification code given for the camera by the user: refused while
    // the user's wrong codes for the camera, or the camera's wrong codes of
    // all users, are used up, whether right or not.
    Code checkCode(const QJsonObject &camera, const QString &user, const QString &given, const QString &code);

private:
    static QByteArray named(const QJsonObject &camera, const QString &time, const QString &user);

    const SimClock &m_clock;
    AddressSigner m_signer;
    GuessLimiter m_wrongCodes{kWrongCodesAllowed, kWrongCodesWindowMs};
    GuessLimiter m_wrongCameraCodes{kWrongCameraCodesAllowed, kWrongCodesWindowMs};
};
