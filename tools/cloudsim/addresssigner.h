#pragma once

#include <QByteArray>
#include <QString>

// Addresses of pictures that the platform's storage serves to whoever holds
// them, without a token: the platform hands each one out with an expiry and
// a signature under the simulator's own key (drawn once per run) of what it
// names and the expiry, so that only whom it was handed to can fetch it, as
// it was handed out and until it expires. Any thread may call.
class AddressSigner
{
public:
    AddressSigner();

    // The signature of what and expires (seconds since the epoch), in hex.
    QByteArray signature(const QByteArray &what, const QByteArray &expires) const;
    // Whether the signature is the one of what and expires, and expires has
    // not passed at nowSecs.
    bool valid(const QByteArray &what, const QString &expires, const QString &signature, qint64 nowSecs) const;

private:
    QByteArray m_key;
};
