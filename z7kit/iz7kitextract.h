#pragma once

// The 7z extraction library's interface: CreateIz7kitExtract makes one
// reference-counted extraction object, which unpacks one whole 7z archive into
// a folder. The caller owns the reference it is given and ends it with
// Release(). ExtractFiles and the progress callback run on the calling thread
// (the files themselves are written by a helper thread that has ended when
// ExtractFiles returns); Stop() may be called from any thread while
// ExtractFiles runs.

#include <stdint.h>

#if defined(Z7KIT_LIBRARY)
#define Z7KIT_EXPORT __attribute__((visibility("default")))
#else
#define Z7KIT_EXPORT
#endif

struct Z7kitGuid
{
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};

inline bool operator==(const Z7kitGuid &a, const Z7kitGuid &b)
{
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
        return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i])
            return false;
    return true;
}

// 00000000-0000-0000-C000-000000000046
constexpr Z7kitGuid IID_IUnknown_z7kit = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// B0639CA3-F5D7-4428-A590-D4115368F27A
constexpr Z7kitGuid IID_Iz7kitExtract = {0xB0639CA3, 0xF5D7, 0x4428, {0xA5, 0x90, 0xD4, 0x11, 0x53, 0x68, 0xF2, 0x7A}};

constexpr int32_t Z7KIT_S_OK = 0;
constexpr int32_t Z7KIT_E_NOINTERFACE = int32_t(0x80004002u);

// Called once per archive entry, before the entry is written: the entries
// handled so far (this one included) and the archive's entry total (folders count).
typedef void (*Z7kitProgressCallback)(int iExtractedFileNum, int iTotalFileNum, void *user);

class Iz7kitExtract
{
public:
    virtual int32_t QueryInterface(const Z7kitGuid &iid, void **ppvObject) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

    virtual void SetProgressCallback(Z7kitProgressCallback callback, void *user) = 0;
    // Cancels a running or later extraction, which then returns 1.
    virtual void Stop() = 0;
    // Unpacks every entry of the archive into the destination folder (created
    // with its parents when missing). Paths are the file system's bytes.
    // Returns 0 when every entry was written, 1 otherwise. Entries that would
    // leave the destination (absolute, drive, ".." with either separator),
    // links and special files fail the whole archive, and so does any damage
    // (bad CRC, truncation). The entries are written into a staging folder
    // beside the destination and moved in only on success, so a failure
    // leaves the destination as it was.
    virtual int ExtractFiles(const char *archivePath, const char *destination) = 0;

protected:
    ~Iz7kitExtract() = default;
};

extern "C" {
// Stores a new object with one reference in *ppExtract (null when no memory is
// left); returns 0 either way, so test the pointer.
Z7KIT_EXPORT int CreateIz7kitExtract(Iz7kitExtract **ppExtract);
}
