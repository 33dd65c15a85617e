#pragma once

// The extraction behind Iz7kitExtract, over libarchive's 7z reader (LZMA,
// LZMA2, PPMd, BCJ, BCJ2, ARM, Delta; CRCs checked). One object extracts one
// archive: its counts are never reset.

#include "iz7kitextract.h"

#include <atomic>
#include <string>

struct archive;
class Utf8NameLocale;
class Z7kitWriter;

class Cz7kitExtract : public Iz7kitExtract
{
public:
    void SetProgressCallback(Z7kitProgressCallback callback, void *user) override;
    void Stop() override;
    int ExtractFiles(const char *archivePath, const char *destination) override;

protected:
    Cz7kitExtract() = default;
    virtual ~Cz7kitExtract() = default;

private:
    // Reads every header once, checking names and kinds and that the file
    // entries' declared sizes add up to no more than limit; the entry total
    // or -1.
    int countEntries(const std::string &archivePath, unsigned long long limit);
    // Writes every entry below staging (the files on a writer thread);
    // false on any failure or a stop, once nothing is written any more.
    bool writeEntries(const std::string &archivePath, const std::string &staging, const Utf8NameLocale &names);
    // Decodes one file entry into the writer's buffers; false on a failure
    // seen so far or a stop.
    bool writeFileData(struct archive *reader, Z7kitWriter *writer, const std::string &path, int mode,
                       long long declared);

    std::atomic<bool> m_bStop {false};
    Z7kitProgressCallback m_pCallback = nullptr;
    void *m_pUser = nullptr;
    int m_nTotal = 0;
    int m_nExtracted = 0;
    unsigned long long m_nLimit = 0;   // bytes the files may take in all
    unsigned long long m_nWritten = 0; // bytes decoded into files so far
};
