/*
 * Cuts strings by plain left-to-right searches, without trimming or unescaping.
 */
#include "cmdlinesplit.h"

std::vector<std::string> SplitString(const std::string& text, const std::string& separator)
{
    std::vector<std::string> pieces;
    // An empty separator is found at every start without moving it on, so the loop below would
    // never end.
    if (separator.empty()) {
        pieces.push_back(text);
        return pieces;
    }
    std::string::size_type start = 0;
    for (std::string::size_type at = text.find(separator); at != std::string::npos;
         at = text.find(separator, start)) {
        pieces.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
    // Text ending in a separator leaves start at its size, which substr accepts: "a," gives "a"
    // and "".
    pieces.push_back(text.substr(start));
    return pieces;
}

bool SplitKeyValue(const std::string& item, std::string& key, std::string& value)
{
    const std::string::size_type colon = item.find(':');
    if (colon == std::string::npos)
        return false;
    key = item.substr(0, colon);
    value = item.substr(colon + 1);
    return true;
}
