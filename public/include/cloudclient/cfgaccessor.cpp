#include "cfgaccessor.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QString>
#include <QXmlStreamReader>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

const char kRoot[] = "Configure";
const QByteArray kBom("\xEF\xBB\xBF");

bool readFile(const std::string &path, QByteArray *bytes)
{
    QFile file(QString::fromLocal8Bit(path.c_str()));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *bytes = file.readAll();
    return file.error() == QFileDevice::NoError;
}

// Where the key element sits in the file's bytes: the first child element
// named key of the first top-level element "Configure".
struct KeyPlace
{
    bool configureFound = false;
    bool keyFound = false;
    bool keyEnded = false;
    bool selfClosing = false;  // <key/>: "/>" ends at contentStart
    bool hasChildElements = false;
    bool wellFormed = false;
    int contentStart = 0;
    int contentEnd = 0;
};

KeyPlace locateKey(const QByteArray &bytes, const std::string &key)
{
    // Latin-1 maps each byte to one character, so the reader's character
    // offsets are byte offsets.
    const int base = bytes.startsWith(kBom) ? kBom.size() : 0;
    QXmlStreamReader reader(QString::fromLatin1(bytes.constData() + base, bytes.size() - base));
    const QString keyName = QString::fromLatin1(key.c_str());
    KeyPlace place;
    int depth = 0;
    bool inConfigure = false;
    bool inKey = false;
    QXmlStreamReader::TokenType previous = QXmlStreamReader::NoToken;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        const int offset = int(reader.characterOffset()) + base;
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (depth == 1 && !place.configureFound && reader.qualifiedName() == QLatin1String(kRoot)) {
                place.configureFound = true;
                inConfigure = true;
            } else if (depth == 2 && inConfigure && !place.keyFound && reader.qualifiedName() == keyName) {
                place.keyFound = true;
                inKey = true;
                place.contentStart = offset;
            } else if (depth == 3 && inKey) {
                place.hasChildElements = true;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (depth == 2 && inKey) {
                inKey = false;
                place.keyEnded = true;
                if (previous == QXmlStreamReader::StartElement && offset == place.contentStart) {
                    place.selfClosing = true;
                    place.contentEnd = place.contentStart;
                } else {
                    place.contentEnd = bytes.lastIndexOf("</", offset - 1);
                }
            }
            if (depth == 1)
                inConfigure = false;
            --depth;
        }
        previous = token;
    }
    place.wellFormed = !reader.hasError();
    return place;
}

// The key's text, decoded; false when the file, "Configure" or the key is missing.
bool readKey(const QByteArray &bytes, const std::string &key, std::string *value)
{
    QXmlStreamReader reader(bytes);
    const QString keyName = QString::fromUtf8(key.c_str());
    int depth = 0;
    bool inConfigure = false;
    bool configureSeen = false;
    bool inKey = false;
    bool hasChild = false;
    QString text;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (depth == 1 && !configureSeen && reader.qualifiedName() == QLatin1String(kRoot)) {
                configureSeen = true;
                inConfigure = true;
            } else if (depth == 2 && inConfigure && reader.qualifiedName() == keyName) {
                inKey = true;
            } else if (inKey) {
                hasChild = true;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (depth == 2 && inKey)
                break;
            if (depth == 1 && inConfigure)
                return false;
            --depth;
        } else if (token == QXmlStreamReader::Characters && inKey && depth == 2) {
            text += reader.text();
        }
    }
    if (!inKey)
        return false;
    *value = hasChild ? std::string() : text.toUtf8().toStdString();
    return true;
}

long long toInteger(const std::string &text, long long low, long long high)
{
    errno = 0;
    const long long n = std::strtoll(text.c_str(), nullptr, 10);
    return n < low ? low : (n > high ? high : n);
}

QByteArray escaped(const std::string &value)
{
    QByteArray out;
    out.reserve(int(value.size()));
    for (const char c : value) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '&': out += "&amp;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

bool saveAtomically(const std::string &path, const QByteArray &bytes)
{
    QSaveFile file(QString::fromLocal8Bit(path.c_str()));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // commit() does not notice a failing final flush, so flush first.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        file.cancelWriting();
        file.commit();
        return false;
    }
    return file.commit();
}

} // namespace

CCfgAccessor *CCfgAccessor::Instance()
{
    static CCfgAccessor instance;
    return &instance;
}

std::string CCfgAccessor::GetCfgValue(const std::string &path, const std::string &key, const std::string &def) const
{
    QByteArray bytes;
    std::string value;
    if (!readFile(path, &bytes) || !readKey(bytes, key, &value))
        return def;
    return value;
}

int CCfgAccessor::GetCfgIntValue(const std::string &path, const std::string &key, int def) const
{
    QByteArray bytes;
    std::string value;
    if (!readFile(path, &bytes) || !readKey(bytes, key, &value))
        return def;
    return int(toInteger(value, INT_MIN, INT_MAX));
}

long long CCfgAccessor::GetCfgInt64Value(const std::string &path, const std::string &key, long long def) const
{
    QByteArray bytes;
    std::string value;
    if (!readFile(path, &bytes) || !readKey(bytes, key, &value))
        return def;
    return toInteger(value, LLONG_MIN, LLONG_MAX);
}

bool CCfgAccessor::SetCfgValue(const std::string &path, const std::string &key, const std::string &value) const
{
    return setText(path, key, value, false);
}

bool CCfgAccessor::SetCfgIntValue(const std::string &path, const std::string &key, int value) const
{
    return setText(path, key, std::to_string(value), true);
}

bool CCfgAccessor::SetCfgInt64Value(const std::string &path, const std::string &key, long long value) const
{
    return setText(path, key, std::to_string(value), true);
}

bool CCfgAccessor::SetIntValue(const std::string &fileName, const std::string &key, long long value) const
{
    const size_t dot = fileName.rfind('.');
    if (dot == std::string::npos || fileName.compare(dot, std::string::npos, ".cfg") != 0)
        return false;
    return SetCfgInt64Value(m_strBaseDir + fileName, key, value);
}

bool CCfgAccessor::setText(const std::string &path, const std::string &key, const std::string &value,
                           bool needWellFormed) const
{
    QByteArray bytes;
    if (!readFile(path, &bytes))
        return false;
    const KeyPlace place = locateKey(bytes, key);
    if ((needWellFormed && !place.wellFormed) || !place.configureFound || !place.keyFound || !place.keyEnded)
        return false;
    if (!place.hasChildElements) {
        const QByteArray text = escaped(value);
        if (place.selfClosing) {
            // <key/> becomes <key>value</key>
            bytes.replace(place.contentStart - 2, 2, ">" + text + "</" + QByteArray::fromStdString(key) + ">");
        } else {
            bytes.replace(place.contentStart, place.contentEnd - place.contentStart, text);
        }
    }
    return saveAtomically(path, bytes);
}
