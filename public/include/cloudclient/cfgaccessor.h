#pragma once

// CCfgAccessor: the module libraries' reader and writer of the settings file
// global_cfg.cfg (XML, root element "Configure", one child element per key).
// Nothing is cached: every call loads and parses the file anew, so a change by
// any process is seen by the next read. The file is parsed with the lenient
// CXmlDoc, as the host does: an XML error elsewhere does not hide a key. The
// setters change only keys that are already in the file, leave every other
// byte as it was, never create the file, and replace it atomically (a failed
// save leaves the old file and returns false). Texts and paths are 8-bit
// (UTF-8) strings.
//
// Any thread may call (play engines read the folders on their workers): each
// call works on its own copy of the file.

#include <string>

class CCfgAccessor
{
public:
    // The library's one accessor, created on first use (thread-safe), destroyed
    // when the library is unloaded.
    static CCfgAccessor *Instance();

    // The key's text (entities decoded, not trimmed), or def when the file,
    // "Configure" or the key is missing.
    std::string GetCfgValue(const std::string &path, const std::string &key, const std::string &def) const;
    // The key's text as the C library reads a decimal number (0 without
    // digits), or def when the key is missing.
    int GetCfgIntValue(const std::string &path, const std::string &key, int def) const;
    long long GetCfgInt64Value(const std::string &path, const std::string &key, long long def) const;

    // True when the key was found and the file saved. SetCfgIntValue and
    // SetCfgInt64Value also need a well-formed file.
    bool SetCfgValue(const std::string &path, const std::string &key, const std::string &value) const;
    bool SetCfgIntValue(const std::string &path, const std::string &key, int value) const;
    bool SetCfgInt64Value(const std::string &path, const std::string &key, long long value) const;

    // Base directory + fileName, served only for a name ending in ".cfg" (the
    // text from its last "."). Plan ids keep all 64 bits.
    bool SetIntValue(const std::string &fileName, const std::string &key, long long value) const;

private:
    CCfgAccessor() = default;
    bool setText(const std::string &path, const std::string &key, const std::string &value,
                 bool needWellFormed) const;

    const std::string m_strBaseDir; // empty: callers pass full paths
};
