#pragma once

// The flat JSON object of one request body, written in the two forms the
// platform requests use:
// - compact(): jsoncpp's one-line writer, every character above 0x7F escaped as
//   "\u" and four lower-case hex digits, cut after the last "}";
// - indented(): the layout of Qt's indented JSON writer (four blanks, ": ",
//   UTF-8 unescaped, final line break), except that integers keep all 64 bits
//   where Qt's writer would round them through a double.
// Members come out in ascending byte order of their names in both forms.
// A value type; any thread.

#include <QByteArray>
#include <QString>

#include <json/value.h>

#include <cstdint>
#include <string>
#include <vector>

class CJsonBody
{
public:
    void addInt(const char *name, int64_t value);
    void addText(const char *name, const QString &text);
    void addText8(const char *name, const std::string &utf8);
    void addIntArray(const char *name, const std::vector<int> &values);
    void addTextArray(const char *name, const std::vector<std::string> &utf8Values);
    // An array of objects; each element is a body of its own.
    void addObjectArray(const char *name, const std::vector<CJsonBody> &objects);

    QByteArray compact() const;
    QByteArray indented() const;

    const Json::Value &value() const { return m_root; }

private:
    Json::Value m_root {Json::objectValue};
};
