#include "cfgaccessor.h"

#include "xmldoc.h"

#include <QByteArray>
#include <QSaveFile>
#include <QString>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

const char kRoot[] = "Configure";

// Loads the file (a file that cannot be read leaves the document empty) and
// finds the key under the first top-level "Configure". XML errors do not stop
// the search: what the lenient parse made of the text is searched.
bool findKey(CXmlDoc &doc, const std::string &path, const std::string &key, bool *wellFormed = nullptr)
{
    const bool loaded = doc.LoadFromFile(path.c_str());
    if (wellFormed)
        *wellFormed = loaded;
    return doc.FindElement(kRoot) && doc.IntoElement() && doc.FindElement(key.c_str());
}

// The key's text, decoded; false when the file, "Configure" or the key is missing.
bool readKey(const std::string &path, const std::string &key, std::string *value)
{
    CXmlDoc doc;
    if (!findKey(doc, path, key))
        return false;
    *value = doc.GetData();
    return true;
}

long long toInteger(const std::string &text, long long low, long long high)
{
    errno = 0;
    const long long n = std::strtoll(text.c_str(), nullptr, 10);
    return n < low ? low : (n > high ? high : n);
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
    std::string value;
    return readKey(path, key, &value) ? value : def;
}

int CCfgAccessor::GetCfgIntValue(const std::string &path, const std::string &key, int def) const
{
    std::string value;
    return readKey(path, key, &value) ? int(toInteger(value, INT_MIN, INT_MAX)) : def;
}

long long CCfgAccessor::GetCfgInt64Value(const std::string &path, const std::string &key, long long def) const
{
    std::string value;
    return readKey(path, key, &value) ? toInteger(value, LLONG_MIN, LLONG_MAX) : def;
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
    CXmlDoc doc;
    bool wellFormed = false;
    if (!findKey(doc, path, key, &wellFormed) || (needWellFormed && !wellFormed))
        return false;
    // Refused for a key with child elements: the file is saved as it was.
    doc.SetData(value.c_str());
    return saveAtomically(path, QByteArray::fromStdString(doc.GetDocText()));
}
