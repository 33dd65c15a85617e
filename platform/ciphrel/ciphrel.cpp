/*
 * Turns short texts into base64 and back with AES-128-CBC. Under the base64 lies a random 16-byte
 * IV followed by the ciphertext: encryption builds that layout and decryption takes it apart. Both
 * directions derive the AES key from the key text in the same way, and both empty out first, so
 * that an early return leaves an empty text.
 */
#include "ciphrel.h"
#include "ciphrelsettings.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kBlock = 16;

// The first 16 bytes of the key text's SHA-256 become the key, so a text of any length fits.
// Changing this makes stored texts unreadable.
bool deriveKey(const char* key, int keyLen, unsigned char out[kBlock])
{
    std::string text;
    if (key && keyLen > 0)
        text.assign(key, size_t(keyLen));
    else
        text = ciphrelDefaultKey();
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    memcpy(out, digest, kBlock);
    return true;
}

void clearOut(char* out, int outSize)
{
    if (out && outSize > 0)
        memset(out, 0, size_t(outSize));
}

} // namespace

extern "C" int EncryptByAES(const char* in, int inLen, const char* key, int keyLen, int, int, char* out,
                            int outSize)
{
    // Zeroed before in is read, so the two buffers must not overlap.
    clearOut(out, outSize);
    if (!in || inLen < 0 || !out || outSize <= 0)
        return -1;
    unsigned char aesKey[kBlock];
    deriveKey(key, keyLen, aesKey);

    // The last block is room for padding: CBC adds 1 to 16 bytes, a whole block when inLen is a
    // multiple of 16.
    std::vector<unsigned char> blob(kBlock + size_t(inLen) + kBlock);
    if (RAND_bytes(blob.data(), kBlock) != 1)
        return -1;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len1 = 0, len2 = 0;
    const bool ok = ctx && EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, aesKey, blob.data()) == 1
        && EVP_EncryptUpdate(ctx, blob.data() + kBlock, &len1, reinterpret_cast<const unsigned char*>(in), inLen) == 1
        && EVP_EncryptFinal_ex(ctx, blob.data() + kBlock + len1, &len2) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok)
        return -1;
    const int blobLen = kBlock + len1 + len2;
    // Four characters per started group of three bytes, plus the terminator: 20 plain bytes give
    // 32 of ciphertext, a blob of 48 and needed = 65.
    const int needed = 4 * ((blobLen + 2) / 3) + 1;
    if (needed > outSize)
        return -1;
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out), blob.data(), blobLen);
    return 0;
}

extern "C" int DecryptByAES(const char* in, int inLen, const char* key, int keyLen, int, int, char* out,
                            int outSize)
{
    clearOut(out, outSize);
    if (!in || inLen <= 0 || !out || outSize <= 0 || inLen % 4 != 0)
        return -1;
    std::vector<unsigned char> blob(size_t(inLen / 4 * 3) + 1);
    int blobLen = EVP_DecodeBlock(blob.data(), reinterpret_cast<const unsigned char*>(in), inLen);
    if (blobLen < 0)
        return -1;
    // EVP_DecodeBlock keeps the bytes of '=' padding; drop them.
    if (inLen >= 1 && in[inLen - 1] == '=')
        --blobLen;
    if (inLen >= 2 && in[inLen - 2] == '=')
        --blobLen;
    // An empty text makes the smallest blob, the IV and one padding block: its 44 characters
    // decode to 33 bytes, and one '=' brings that to 32.
    if (blobLen < 2 * kBlock || blobLen % kBlock != 0)
        return -1;
    unsigned char aesKey[kBlock];
    deriveKey(key, keyLen, aesKey);

    std::vector<unsigned char> plain(static_cast<size_t>(blobLen));
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len1 = 0, len2 = 0;
    const bool ok = ctx && EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, aesKey, blob.data()) == 1
        && EVP_DecryptUpdate(ctx, plain.data(), &len1, blob.data() + kBlock, blobLen - kBlock) == 1
        && EVP_DecryptFinal_ex(ctx, plain.data() + len1, &len2) == 1;
    EVP_CIPHER_CTX_free(ctx);
    const int plainLen = len1 + len2;
    // The extra byte is the terminator: 15 plain bytes need an outSize of 16.
    if (!ok || plainLen + 1 > outSize)
        return -1;
    memcpy(out, plain.data(), size_t(plainLen));
    out[plainLen] = '\0';
    return 0;
}
