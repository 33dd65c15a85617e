#pragma once

// Encryption of short texts kept in the product's own files (login history,
// state files). Any thread may call.
//
// EncryptByAES: encrypts inLen bytes of in under the key text (key, keyLen);
// a null key or keyLen 0 uses the library's own key, which comes from the
// setting "Ciphrel/DefaultKey" (see ciphrelDefaultKey()). The output is a
// printable, zero-terminated text (base64) written into out (outSize bytes).
// DecryptByAES: the reverse; its output is the plain bytes, zero-terminated.
// The two reserved arguments must be 0. Both return 0 on success and -1 on any
// failure (bad arguments, output too small, wrong key, damaged text); on
// failure out holds an empty text.

#if defined(CIPHREL_LIBRARY)
#define CIPHREL_EXPORT __attribute__((visibility("default")))
#else
#define CIPHREL_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

CIPHREL_EXPORT int EncryptByAES(const char* in, int inLen, const char* key, int keyLen, int reserved1,
                                int reserved2, char* out, int outSize);
CIPHREL_EXPORT int DecryptByAES(const char* in, int inLen, const char* key, int keyLen, int reserved1,
                                int reserved2, char* out, int outSize);

#ifdef __cplusplus
}
#endif
