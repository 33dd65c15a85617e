/*
 * Signs a name joined with its expiry by HMAC-SHA256 under a random 32-byte key and checks a
 * signature by computing it anew, so no list of issued signatures is kept.
 */
#include "addresssigner.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

AddressSigner::AddressSigner()
    : m_key(32, Qt::Uninitialized)
{
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(m_key.data()), m_key.size() / 4);
}

QByteArray AddressSigner::signature(const QByteArray &what, const QByteArray &expires) const
{
    return QMessageAuthenticationCode::hash(what + ':' + expires, m_key, QCryptographicHash::Sha256).toHex();
}

bool AddressSigner::valid(const QByteArray &what, const QString &expires, const QString &signature,
                          qint64 nowSecs) const
{
    bool ok = false;
    const qint64 until = expires.toLongLong(&ok);
    // An expiry equal to nowSecs still passes.
    if (!ok || until < nowSecs)
        return false;
    // The expiry is signed as text: "0100" does not match a signature made for "100".
    const QByteArray expected = this->signature(what, expires.toLatin1());
    const QByteArray given = signature.toLatin1();
    if (given.size() != expected.size())
        return false;
    unsigned char differ = 0; // the same time for every wrong signature
    for (int i = 0; i < given.size(); ++i)
        differ |= static_cast<unsigned char>(given.at(i) ^ expected.at(i));
    return differ == 0;
}
