#pragma once

// CiphrelUserKey: the user's own key for the secrets the product keeps in its
// files (remembered passwords): 32 random bytes written as 64 hex digits,
// made on first use. Where the desktop runs a secret store (the Secret
// Service on the session bus) the key lives there; where none runs it lives
// in the file "userkey" of the product's settings folder (beside
// platform.ini), readable by the user only. A key file, once made, stays the
// key, so the two places never compete.
//
// The secret store is asked only on the application's thread and only when a
// session bus answers and names a Secret Service; each question gives up
// after a few seconds. The key built into the library (ciphrelDefaultKey) is
// never the user key: it only reads what earlier versions wrote.

#include "ciphrel.h"

#include <string>

class CIPHREL_EXPORT CiphrelUserKey
{
public:
    // The key text. With create false an empty text when the user has no key
    // yet; with create true one is made (empty only when neither the secret
    // store nor the key file could keep it, which is logged).
    static std::string key(bool create = true);
    // Path of the key file (made only when no secret store keeps the key).
    static std::string filePath();
    // Whether a Secret Service answers on the session bus.
    static bool secretServiceRuns();

    // A short text (up to 350 bytes of UTF-8) under a key text, as
    // EncryptByAES writes it; false on failure and for an empty key text.
    static bool encrypt(const std::string &plain, const std::string &keyText, std::string *stored);
    // The plain text of a stored text under a key text. The cipher has no
    // check of its own: a result that is not UTF-8 text without control
    // characters is refused too, so that a text stored under another key is
    // not taken for a text. An empty key text is the library's own key (for
    // texts of earlier versions).
    static bool decrypt(const std::string &stored, const std::string &keyText, std::string *plain);
};
