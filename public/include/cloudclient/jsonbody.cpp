/*
 * Builds one JSON object in m_root and turns it into request text in either of two forms. The add
 * methods each assign a member by name, so adding a name twice keeps the later value. compact()
 * leaves the writing to jsoncpp, while indented() walks the tree with writeIndented, which calls
 * itself through writeMembers and writeElements for nested values. Both are const, so a body can
 * be written repeatedly, or extended between writes.
 */
#include "jsonbody.h"

#include <QLocale>
#include <QString>

#include <json/writer.h>

namespace {

void appendEscaped(QByteArray &out, const std::string &utf8)
{
    // The escaping of Qt's JSON writer: quote, backslash and control characters
    // escaped, everything else as UTF-8.
    static const char hex[] = "0123456789abcdef";
    // The detour through QString replaces malformed UTF-8 with the replacement character, so the
    // bytes written are valid UTF-8 whatever the input was.
    const QByteArray text = QString::fromUtf8(utf8.data(), int(utf8.size())).toUtf8();
    for (const char ch : text) {
        // Where char is signed, the bytes of a multi-byte character are negative; unsigned, they
        // pass the test below and are copied unchanged.
        const unsigned char u = static_cast<unsigned char>(ch);
        if (u >= 0x20 && u != '"' && u != '\\') {
            out += ch;
            continue;
        }
        out += '\\';
        switch (u) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case 0x08: out += 'b'; break;
        case 0x0c: out += 'f'; break;
        case 0x0a: out += 'n'; break;
        case 0x0d: out += 'r'; break;
        case 0x09: out += 't'; break;
        default:
            out += "u00";
            out += hex[u >> 4];
            out += hex[u & 0xf];
        }
    }
}

void writeIndented(QByteArray &out, const Json::Value &value, int indent);

void writeMembers(QByteArray &out, const Json::Value &object, int indent)
{
    const QByteArray pad(4 * indent, ' ');
    const Json::Value::Members names = object.getMemberNames(); // sorted
    for (size_t i = 0; i < names.size(); ++i) {
        out += pad;
        out += '"';
        appendEscaped(out, names[i]);
        out += "\": ";
        writeIndented(out, object[names[i]], indent);
        out += i + 1 < names.size() ? ",\n" : "\n";
    }
}

void writeElements(QByteArray &out, const Json::Value &array, int indent)
{
    const QByteArray pad(4 * indent, ' ');
    for (Json::ArrayIndex i = 0; i < array.size(); ++i) {
        out += pad;
        writeIndented(out, array[i], indent);
        out += i + 1 < array.size() ? ",\n" : "\n";
    }
}

// Writes no indentation before the value, since the caller has already placed the cursor; indent
// is the depth of the line holding the value and serves its closing bracket. For {"a":[1]} at
// indent 0, the member gets 4 blanks, the element 8, the "]" 4 and the last "}" none.
void writeIndented(QByteArray &out, const Json::Value &value, int indent)
{
    switch (value.type()) {
    case Json::intValue:
        out += QByteArray::number(qlonglong(value.asInt64()));
        break;
    case Json::uintValue:
        out += QByteArray::number(qulonglong(value.asUInt64()));
        break;
    case Json::realValue:
        // The shortest digits that read back as the same double, so 0.1 is written as 0.1.
        out += QByteArray::number(value.asDouble(), 'g', QLocale::FloatingPointShortest);
        break;
    case Json::booleanValue:
        out += value.asBool() ? "true" : "false";
        break;
    case Json::stringValue:
        out += '"';
        appendEscaped(out, value.asString());
        out += '"';
        break;
    case Json::arrayValue:
        out += "[\n";
        writeElements(out, value, indent + 1);
        out += QByteArray(4 * indent, ' ');
        out += ']';
        break;
    case Json::objectValue:
        out += "{\n";
        writeMembers(out, value, indent + 1);
        out += QByteArray(4 * indent, ' ');
        out += '}';
        break;
    case Json::nullValue:
        out += "null";
        break;
    }
}

} // namespace

void CJsonBody::addInt(const char *name, int64_t value)
{
    m_root[name] = Json::Value(Json::Int64(value));
}

void CJsonBody::addText(const char *name, const QString &text)
{
    m_root[name] = Json::Value(text.toUtf8().toStdString());
}

void CJsonBody::addText8(const char *name, const std::string &utf8)
{
    m_root[name] = Json::Value(utf8);
}

void CJsonBody::addIntArray(const char *name, const std::vector<int> &values)
{
    // Typed as an array from the start, so an empty vector is written as an empty array and not as
    // null.
    Json::Value array(Json::arrayValue);
    for (int v : values)
        array.append(Json::Value(v));
    m_root[name] = array;
}

void CJsonBody::addTextArray(const char *name, const std::vector<std::string> &utf8Values)
{
    Json::Value array(Json::arrayValue);
    for (const std::string &v : utf8Values)
        array.append(Json::Value(v));
    m_root[name] = array;
}

void CJsonBody::addObjectArray(const char *name, const std::vector<CJsonBody> &objects)
{
    Json::Value array(Json::arrayValue);
    for (const CJsonBody &o : objects)
        array.append(o.m_root);
    m_root[name] = array;
}

QByteArray CJsonBody::compact() const
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Json::FastWriter writer;
    const std::string text = writer.write(m_root);
#pragma GCC diagnostic pop
    QByteArray out = QByteArray::fromStdString(text);
    // FastWriter ends its text with a line break. The root is an object, so the last "}" closes
    // it, even if a text value contains braces, and the cut drops only what follows.
    const int lastBrace = out.lastIndexOf('}');
    if (lastBrace >= 0)
        out.truncate(lastBrace + 1);
    return out;
}

QByteArray CJsonBody::indented() const
{
    QByteArray out;
    writeIndented(out, m_root, 0);
    out += '\n';
    return out;
}
