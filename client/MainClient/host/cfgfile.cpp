/*
 * Reads and writes single keys by loading the document, stepping into its root and searching the
 * children there. Getters fall back to the caller's default; both setters end in WriteKey, which
 * saves the whole document.
 */
#include "cfgfile.h"

#include "xmldoc.h"

#include <climits>
#include <cstdlib>

namespace {

const char kRoot[] = "Configure";

// True with the document positioned inside "Configure".
bool EnterRoot(CXmlDoc& doc)
{
    return doc.FindElement(kRoot) && doc.IntoElement();
}

// True when the file was saved (a key with child elements keeps its content
// and the file is saved all the same).
bool WriteKey(CXmlDoc& doc, const std::string& path, const std::string& key, const std::string& value)
{
    // Must come first: the key search and the append both act at the position this leaves.
    if (!EnterRoot(doc))
        return false;
    if (doc.FindElement(key.c_str()))
        doc.SetData(value.c_str());
    else if (!doc.AddElement(key.c_str(), value.c_str()))
        return false;
    return doc.SaveToFile(path.c_str());
}

} // namespace

std::string GetCfgValue(const std::string& path, const std::string& key, const std::string& def)
{
    CXmlDoc doc;
    doc.LoadFromFile(path.c_str());
    if (!EnterRoot(doc) || !doc.FindElement(key.c_str()))
        return def;
    return doc.GetData();
}

int GetCfgIntValue(const std::string& path, const std::string& key, int def)
{
    CXmlDoc doc;
    doc.LoadFromFile(path.c_str());
    if (!EnterRoot(doc) || !doc.FindElement(key.c_str()))
        return def;
    // Clamped before narrowing, so with a 64-bit long 3000000000 yields 2147483647 instead of
    // wrapping.
    const long v = strtol(doc.GetData().c_str(), nullptr, 10);
    return v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : static_cast<int>(v));
}

bool SetCfgValue(const std::string& path, const std::string& key, const std::string& value)
{
    CXmlDoc doc;
    doc.LoadFromFile(path.c_str());
    return WriteKey(doc, path, key, value);
}

bool SetCfgIntValue(const std::string& path, const std::string& key, int value)
{
    CXmlDoc doc;
    // Stops before WriteKey, so a document that failed to load is not saved over the file.
    if (!doc.LoadFromFile(path.c_str()))
        return false;
    return WriteKey(doc, path, key, std::to_string(value));
}
