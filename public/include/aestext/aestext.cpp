/*
 * Turns an encrypted base64 text into at most 16 characters: the key goes into a fixed buffer, one
 * block passes through OpenSSL, and both buffers are wiped before the text is trimmed and
 * returned.
 */
#include "aestext.h"

#include <QByteArray>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

std::string DecryptAesText(const std::string& cipherText, const std::string& key)
{
    if (cipherText.empty())
        return std::string();
    const QByteArray data = QByteArray::fromBase64(QByteArray::fromStdString(cipherText));
    // A text shorter than one block cannot be decrypted; reading on would run
    // past its end.
    if (data.size() < 16)
        return std::string();

    unsigned char keyBuf[32] = {0};
    // A longer key is cut to the buffer and a shorter one leaves zeros behind it; AES-128 reads
    // the first 16 bytes.
    memcpy(keyBuf, key.data(), std::min<size_t>(key.size(), sizeof keyBuf));
    unsigned char plain[17 + 16] = {0}; // room for EVP's one spare block
    int outLen = 0;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // With padding on, EVP would hold the block back for a final call and outLen would stay 0.
    const bool ok = ctx && EVP_DecryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, keyBuf, nullptr) == 1
        && EVP_CIPHER_CTX_set_padding(ctx, 0) == 1
        && EVP_DecryptUpdate(ctx, plain, &outLen, reinterpret_cast<const unsigned char*>(data.constData()), 16)
            == 1;
    EVP_CIPHER_CTX_free(ctx);
    OPENSSL_cleanse(keyBuf, sizeof keyBuf);
    std::string text;
    if (ok && outLen == 16) {
        plain[16] = 0;
        text.assign(reinterpret_cast<const char*>(plain), strnlen(reinterpret_cast<const char*>(plain), 16));
    }
    OPENSSL_cleanse(plain, sizeof plain);
    // Eight characters with eight 0x08 bytes, or six with ten 0x0A bytes, lose their PKCS#7 tail
    // here.
    size_t cut = text.find('\x08');
    if (cut == std::string::npos)
        cut = text.find('\n');
    if (cut != std::string::npos)
        text.erase(cut);
    return text;
}
