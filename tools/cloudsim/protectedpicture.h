#pragma once

// A picture of an encrypted camera as the service hands it out: the SDK's
// picture container (vistreawire.h), its body encrypted under the camera's
// verification code. Only a reader that holds the code gets the picture back;
// to anyone else the body is not a picture at all.

#include <QByteArray>
#include <QString>

#include <string>

class ProtectedPicture
{
public:
    // The container round plain (any bytes), under code.
    static std::string seal(const QByteArray &plain, const QString &code);
};
