/*
 * Turns a device serial and channel number into the path of the channel's cover picture, and tells
 * from the size in a file's header whether it holds one.
 */
#include "coverimgfile.h"

#include "safeimagereader.h"
#include "writablepaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QMetaType>

QString CCoverImgFile::folder()
{
    return CWritablePaths::place(CWritablePaths::Kind::Data,
                                 QDir(QCoreApplication::applicationDirPath()).path() + QStringLiteral("/KVF/CoverImg"));
}

QString CCoverImgFile::safeSerial(const std::string &deviceSerial)
{
    static const char kHex[] = "0123456789ABCDEF";
    QString out;
    out.reserve(int(deviceSerial.size()));
    for (const char ch : deviceSerial) {
        // Made unsigned before the shift: a byte such as 0xE9 could be negative as a plain char
        // and index outside kHex. As it is, it gives 14 and 9, written %E9.
        const unsigned char c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') {
            out += QLatin1Char(char(c));
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(kHex[c >> 4]);
            out += QLatin1Char(kHex[c & 0x0f]);
        }
    }
    return out;
}

QString CCoverImgFile::filePath(const std::string &deviceSerial, int channelNo)
{
    // A '_' in the serial is %5F by now, so the one left is the separator: "A_1" with channel 2
    // gives A%5F1_2.jpg.
    return folder() + QLatin1Char('/') + safeSerial(deviceSerial) + QLatin1Char('_') + QString::number(channelNo)
        + QStringLiteral(".jpg");
}

bool CCoverImgFile::holdsPicture(const QString &path)
{
    return SafeImageReader::boundedSize(path).isValid();
}

void CCoverImgFile::registerMetaTypes()
{
    static const int id = qRegisterMetaType<std::string>("string");
    static const int stdId = qRegisterMetaType<std::string>("std::string");
    Q_UNUSED(id);
    Q_UNUSED(stdId);
}
