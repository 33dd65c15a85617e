#pragma once

// CJsonParse: the host's reply parsers. Stateless: callers make one on the
// stack per reply. Replies are read with jsoncpp; a "code" is compared as
// text (a JSON number in its decimal form). A member of an unexpected JSON
// type reads as empty text or 0 and never ends the program.
//
// The parsers that fill process-wide values (g_LoginRes, g_mapPermission)
// belong to the GUI thread; the others may run anywhere.

#include <string>

class CJsonParse
{
public:
    virtual ~CJsonParse() = default;

    // A token refresh reply. Stores its "code" and "msg" in g_LoginRes; on a
    // success code ("200", "10013", "50011") whose data holds a token and a
    // refresh token it takes the new session values (an empty one keeps the
    // value held) and returns true. Any other reply leaves the tokens as they
    // were.
    bool ParseRefreshTokenResult(const std::string& text);

    // "code" "200": true; *isFree takes data.isFree (0 when that member is
    // missing) when "data" is there, else keeps the caller's value.
    bool ParseGetMsgFreeResult(const std::string& text, int* isFree);
    bool ParseSetMsgFreeResult(const std::string& text);

    // "code" "200" with a "data" array: g_mapPermission is refilled (the
    // first element of an id wins) and true; otherwise the map is kept.
    bool ParsePermission(const std::string& text);

    // An unread-alarm list: true with *total = page.total when "data" is an
    // array and "page" is present.
    bool ParseUnReadMsgTotal(const std::string& text, int* total);

    // The body of an HTTP 401: true when its "code" is the JSON integer 401
    // (the account signed in elsewhere); *msg takes "msg" when it is a string.
    bool IsAnotherLogin(const std::string& text, std::string* msg);
};
