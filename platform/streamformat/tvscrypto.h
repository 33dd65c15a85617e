#pragma once

// Key derivation and payload cipher of the stream format (tvsstream.h). Built
// into the simulator (encrypting), the SDK layer and the decoder (checking and
// decrypting). Thread-safe, no state.

#include <cstddef>
#include <cstdint>
#include <string>

namespace tvs {

// 16-byte AES key from a camera's verification code.
void streamKey(const std::string& code, uint8_t key[16]);
// Check value stored in the header of an encrypted stream.
void keyCheckValue(const std::string& code, uint8_t check[16]);
bool keyMatches(const std::string& code, const uint8_t check[16]);
// En- and decrypts (CTR is symmetric) a video payload in place.
bool cryptPayload(const uint8_t key[16], uint64_t timestampMs, uint32_t sequence, uint8_t* data, size_t len);

} // namespace tvs
