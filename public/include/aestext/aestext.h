#pragma once

// Decryption of the short texts the platform delivers encrypted (a camera's
// verification code in alarms and camera records), on OpenSSL's libcrypto.
// Stateless: any thread may call.

#include <string>

// Decrypts the first AES-128 block of a base64 text with the key text (its
// first 16 bytes, zero-padded); the result is cut at the first backspace, or
// failing that at the first line feed. Empty for an empty text and for input
// that decodes to less than one block.
std::string DecryptAesText(const std::string& cipherText, const std::string& key);
