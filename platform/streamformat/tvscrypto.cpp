/*
 * Turns a verification code into a key and a separate check value, each the first half of a
 * SHA-256 digest over differently prefixed text, and runs AES-128-CTR over payloads.
 */
#include "tvscrypto.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstring>

namespace tvs {

void streamKey(const std::string& code, uint8_t key[16])
{
    const std::string salted = "tvs-stream-key:" + code;
    uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const uint8_t*>(salted.data()), salted.size(), digest);
    std::memcpy(key, digest, 16);
}

void keyCheckValue(const std::string& code, uint8_t check[16])
{
    const std::string salted = "tvs-key-check:" + code;
    uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const uint8_t*>(salted.data()), salted.size(), digest);
    std::memcpy(check, digest, 16);
}

bool keyMatches(const std::string& code, const uint8_t check[16])
{
    uint8_t mine[16];
    keyCheckValue(code, mine);
    return std::memcmp(mine, check, 16) == 0;
}

bool cryptPayload(const uint8_t key[16], uint64_t timestampMs, uint32_t sequence, uint8_t* data, size_t len)
{
    if (len == 0)
        return true;
    // The shifts give little-endian bytes on any host: sequence 258 puts 2 in iv[8] and 1 in
    // iv[9]. The last four bytes start at zero, and CTR counts the 16-byte blocks there.
    uint8_t iv[16] = {0};
    for (int i = 0; i < 8; ++i)
        iv[i] = uint8_t(timestampMs >> (8 * i));
    for (int i = 0; i < 4; ++i)
        iv[8 + i] = uint8_t(sequence >> (8 * i));
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int outLen = 0;
    // CTR keeps the length, so the output can overwrite the input without padding or a final call.
    const bool ok = ctx && EVP_EncryptInit_ex(ctx, EVP_aes_128_ctr(), nullptr, key, iv) == 1
        && EVP_EncryptUpdate(ctx, data, &outLen, data, int(len)) == 1;
    EVP_CIPHER_CTX_free(ctx);
    return ok && size_t(outLen) == len;
}

} // namespace tvs
