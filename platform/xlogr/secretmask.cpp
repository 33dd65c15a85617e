/*
 * Copies a text and puts a length mark in place of values whose field name looks secret.
 * maskSecrets walks the text once from left to right and knows two shapes: a quoted JSON name
 * followed by a colon, and a bare word followed by '='. isSecretKey judges the name, and
 * xlogr::masked makes the replacement.
 */
#include "xlogr.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace {

// Field names whose values must never reach a log.
bool isSecretKey(std::string key)
{
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    static const char* const kWords[] = {"token", "passw", "psswd", "pwd", "secret", "key",
                                         "validatecode", "verifycode", "verificationcode", "validcode",
                                         "authorization", "captcha"};
    // A match anywhere in the lowercased name counts: "apiKey" is caught by "key", and so is
    // "keyboard".
    for (const char* word : kWords) {
        if (key.find(word) != std::string::npos)
            return true;
    }
    return false;
}

bool isKeyChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
}

} // namespace

std::string xlogr::maskSecrets(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const char c = text[i];
        // JSON member: "key" : "value" or "key": value
        if (c == '"') {
            const size_t close = text.find('"', i + 1);
            if (close == std::string::npos) {
                out.append(text, i, std::string::npos);
                break;
            }
            const std::string key = text.substr(i + 1, close - i - 1);
            size_t j = close + 1;
            while (j < n && std::isspace(static_cast<unsigned char>(text[j])))
                ++j;
            out.append(text, i, close + 1 - i);
            // Only the quoted name is consumed here. Unless a value is masked below, the blanks
            // and the colon are copied by the next rounds of the loop.
            i = close + 1;
            if (j < n && text[j] == ':' && isSecretKey(key)) {
                size_t v = j + 1;
                while (v < n && std::isspace(static_cast<unsigned char>(text[v])))
                    ++v;
                if (v < n && text[v] == '"') {
                    size_t e = v + 1;
                    while (e < n && text[e] != '"') {
                        // Steps over the escaped character, so that \" inside the value does not
                        // end it.
                        if (text[e] == '\\' && e + 1 < n)
                            ++e;
                        ++e;
                    }
                    const std::string value = text.substr(v + 1, (e < n ? e : n) - v - 1);
                    out.append(text, i, v - i);
                    out += '"' + masked(value) + '"';
                    // A value cut off before its closing quote is masked up to the end of the
                    // text.
                    i = e < n ? e + 1 : n;
                } else if (v < n && text[v] != '{' && text[v] != '[') {
                    // A bare value runs up to ',', '}' or ']': "key":1234} becomes
                    // "key":<masked:4>}.
                    size_t e = v;
                    while (e < n && text[e] != ',' && text[e] != '}' && text[e] != ']')
                        ++e;
                    out.append(text, i, v - i);
                    out += masked(text.substr(v, e - v));
                    i = e;
                }
            }
            continue;
        }
        // Form or query item: key=value up to '&', blank or end.
        if (isKeyChar(c) && (i == 0 || !isKeyChar(text[i - 1]))) {
            // Takes the whole word, so that the full name is judged: token=abc&x=1 becomes
            // token=<masked:3>&x=1.
            size_t e = i;
            while (e < n && isKeyChar(text[e]))
                ++e;
            if (e < n && text[e] == '=' && isSecretKey(text.substr(i, e - i))) {
                size_t v = e + 1;
                size_t end = v;
                while (end < n && text[end] != '&' && text[end] != ' ' && text[end] != '\n' && text[end] != '\r')
                    ++end;
                out.append(text, i, v - i);
                out += masked(text.substr(v, end - v));
                i = end;
                continue;
            }
            // Copies the word alone; a following '=' and its value go through the loop again.
            out.append(text, i, e - i);
            i = e;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}
