/*
 * Encrypts a copy of the picture and puts a head before it with a check value of the code, the
 * nonce and the length.
 */
#include "protectedpicture.h"

#include "tvscrypto.h"
#include "vistreawire.h"

#include <QRandomGenerator>

#include <cstring>

std::string ProtectedPicture::seal(const QByteArray &plain, const QString &code)
{
    QByteArray data = plain;
    const std::string key = code.toStdString();
    vistreawire::PictureHead head {};
    head.magic = vistreawire::kPictureMagic;
    head.version = 1;
    tvs::keyCheckValue(key, head.keyCheck);
    // Drawn anew for each call, so one picture sealed twice gives different bodies.
    head.nonce = QRandomGenerator::global()->generate64();
    head.length = uint32_t(data.size());
    uint8_t streamKey[16];
    tvs::streamKey(key, streamKey);
    tvs::cryptPayload(streamKey, head.nonce, 0, reinterpret_cast<uint8_t *>(data.data()), size_t(data.size()));
    std::string body(sizeof head, '\0');
    std::memcpy(&body[0], &head, sizeof head);
    body.append(data.constData(), size_t(data.size()));
    return body;
}
