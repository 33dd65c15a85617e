/*
 * Derives a repeatable text of 32 uppercase hex digits from the first identity it can read: two id
 * files in turn, then the host name. That identity is salted and hashed with SHA-256, and the
 * first 16 digest bytes are written out.
 */
#include "boardmark.h"

#include <openssl/sha.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

std::string readFirstLine(const char* path)
{
    FILE* f = fopen(path, "r");
    if (!f)
        return std::string();
    char line[256] = {0};
    const bool ok = fgets(line, sizeof line, f) != nullptr;
    fclose(f);
    if (!ok)
        return std::string();
    std::string text(line);
    // A trailing line end would change the hash, so it must go.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

} // namespace

extern "C" int HD_GetHDSign(char* buffer, int bufferSize)
{
    // 32 hex digits + terminator.
    if (!buffer || bufferSize < 33)
        return -1;
    std::string id = readFirstLine("/etc/machine-id");
    if (id.empty())
        id = readFirstLine("/var/lib/dbus/machine-id");
    if (id.empty()) {
        // gethostname may leave a truncated name unterminated; the zeroed last byte, held back
        // below, ends it.
        char host[256] = {0};
        if (gethostname(host, sizeof host - 1) == 0)
            id = host;
    }
    if (id.empty())
        return -1;
    // Hashed so that the raw machine id never leaves the machine.
    const std::string salted = "tavlo-hdsign:" + id;
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(salted.data()), salted.size(), digest);
    static const char kHex[] = "0123456789ABCDEF";
    for (int i = 0; i < 16; ++i) {
        // High nibble first: 0x3A becomes "3A", and i = 15 fills buffer[30] and buffer[31].
        buffer[2 * i] = kHex[digest[i] >> 4];
        buffer[2 * i + 1] = kHex[digest[i] & 0xF];
    }
    buffer[32] = '\0';
    return 0;
}
