#include "z7kitextract.h"

#include "comobject.h"
#include "entrypath.h"
#include "utf8namelocale.h"
#include "z7kitwriter.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Reads of the archive file.
const size_t kBlockSize = 256 * 1024;

// What an archive may unpack to: a multiple of its own size (well above what
// code and data compress by), never less than a floor for small packages,
// and never more than the destination's file system has free.
const unsigned long long kMaxExpansion = 100;
const unsigned long long kMinUnpackLimit = 16ull * 1024 * 1024;

// Free space where dir is or will be (its nearest existing folder).
unsigned long long freeBytes(fs::path dir)
{
    std::error_code ec;
    while (!dir.empty() && !fs::exists(dir, ec) && dir.has_relative_path())
        dir = dir.parent_path();
    struct statvfs vfs {};
    if (::statvfs(dir.c_str(), &vfs) != 0)
        return 0;
    return static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
}

struct ReaderDeleter
{
    void operator()(struct archive *a) const { archive_read_free(a); }
};
using Reader = std::unique_ptr<struct archive, ReaderDeleter>;

// A reader that knows 7z and nothing else.
Reader open7z(const std::string &path)
{
    Reader reader(archive_read_new());
    if (!reader)
        return nullptr;
    if (archive_read_support_format_7zip(reader.get()) != ARCHIVE_OK
        || archive_read_open_filename(reader.get(), path.c_str(), kBlockSize) != ARCHIVE_OK)
        return nullptr;
    return reader;
}

// The entry's safe relative path; false for names and kinds that are refused.
bool entryPath(struct archive_entry *entry, std::string *relative)
{
    const mode_t type = archive_entry_filetype(entry);
    if (type != AE_IFREG && type != AE_IFDIR)
        return false;
    if (archive_entry_hardlink(entry) || archive_entry_symlink(entry))
        return false;
    const char *name = archive_entry_pathname_utf8(entry);
    if (!name)
        name = archive_entry_pathname(entry);
    return name && EntryPath::toRelative(name, relative);
}

// Everything written below dir on the disk: one sync of its file system
// (the files' data and the folders' entries) rather than one per file.
bool syncTree(const std::string &dir)
{
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::syncfs(fd) == 0;
    ::close(fd);
    return ok;
}

// Moves everything below from into to, replacing what is in the way.
bool mergeInto(const fs::path &from, const fs::path &to)
{
    std::error_code ec;
    for (const fs::directory_entry &item : fs::directory_iterator(from, ec)) {
        const fs::path target = to / item.path().filename();
        const fs::file_status have = fs::symlink_status(target, ec);
        const bool sourceIsDir = item.is_directory(ec) && !item.is_symlink(ec);
        if (fs::exists(have)) {
            if (sourceIsDir && fs::is_directory(have)) {
                if (!mergeInto(item.path(), target))
                    return false;
                continue;
            }
            if (fs::is_directory(have) || sourceIsDir) {
                fs::remove_all(target, ec);
                if (ec)
                    return false;
            }
        }
        fs::rename(item.path(), target, ec);
        if (ec)
            return false;
    }
    return !ec;
}

} // namespace

void Cz7kitExtract::SetProgressCallback(Z7kitProgressCallback callback, void *user)
{
    m_pCallback = callback;
    m_pUser = user;
}

void Cz7kitExtract::Stop()
{
    m_bStop = true;
}

int Cz7kitExtract::countEntries(const std::string &archivePath, unsigned long long limit)
{
    unsigned long long declared = 0;
    Reader reader = open7z(archivePath);
    if (!reader)
        return -1;
    int count = 0;
    struct archive_entry *entry = nullptr;
    int r = ARCHIVE_OK;
    std::string relative;
    while ((r = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        if (!entryPath(entry, &relative))
            return -1;
        if (archive_entry_filetype(entry) == AE_IFREG) {
            // A file without a declared size cannot be held to one.
            if (!archive_entry_size_is_set(entry) || archive_entry_size(entry) < 0)
                return -1;
            // Compared with what is left, never summed first: sizes near
            // 2^63 would wrap the sum back below the limit.
            const auto size = static_cast<unsigned long long>(archive_entry_size(entry));
            if (size > limit - declared)
                return -1;
            declared += size;
        }
        ++count;
    }
    return r == ARCHIVE_EOF ? count : -1;
}

bool Cz7kitExtract::writeFileData(struct archive *reader, Z7kitWriter *writer, const std::string &path, int mode,
                                  long long declared)
{
    writer->openFile(path, mode);
    long long written = 0;
    for (;;) {
        char *block = writer->takeBuffer();
        if (!block)
            return false;
        // A bad CRC comes back as a warning: it fails the entry like an error.
        const la_ssize_t n = archive_read_data(reader, block, Z7kitWriter::bufferSize());
        if (n <= 0) {
            writer->giveBack(block);
            if (n < 0)
                return false;
            break;
        }
        // An entry never grows past the size its header gave, nor all of
        // them together past the limit (the header is read again for the
        // writing and could differ from the one counted).
        written += n;
        m_nWritten += static_cast<unsigned long long>(n);
        if (m_bStop || written > declared || m_nWritten > m_nLimit) {
            writer->giveBack(block);
            return false;
        }
        writer->write(block, size_t(n));
    }
    writer->closeFile();
    return !writer->failed();
}

bool Cz7kitExtract::writeEntries(const std::string &archivePath, const std::string &staging,
                                 const Utf8NameLocale &names)
{
    Reader reader = open7z(archivePath);
    if (!reader)
        return false;
    // Decoding stays on this thread (and so do the callbacks); the files
    // are written on the writer's, a few blocks behind.
    Z7kitWriter writer;
    struct archive_entry *entry = nullptr;
    int r = ARCHIVE_OK;
    std::string relative;
    std::error_code ec;
    while (!m_bStop && (r = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        if (!entryPath(entry, &relative) || writer.failed())
            return false;
        const fs::path full = fs::path(staging) / relative;
        fs::create_directories(full.parent_path(), ec);
        if (ec)
            return false;
        ++m_nExtracted;
        if (m_pCallback)
            names.callOutside([this] { m_pCallback(m_nExtracted, m_nTotal, m_pUser); });
        if (archive_entry_filetype(entry) == AE_IFDIR) {
            fs::create_directories(full, ec);
            if (ec || !fs::is_directory(full))
                return false;
            continue;
        }
        if (!writeFileData(reader.get(), &writer, full.string(), archive_entry_perm(entry), archive_entry_size(entry)))
            return false;
    }
    // A stop drops what is still queued (the writer's destructor).
    if (m_bStop || r != ARCHIVE_EOF)
        return false;
    // Every file written and closed, then all of them on the disk before the
    // result is moved in and installed from.
    return writer.finish() && syncTree(staging);
}

int Cz7kitExtract::ExtractFiles(const char *archivePath, const char *destination)
{
    if (!archivePath || !destination)
        return 1;
    struct stat st {};
    if (::stat(archivePath, &st) != 0 || !S_ISREG(st.st_mode))
        return 1;

    std::string dest(destination);
    while (dest.size() > 1 && (dest.back() == '/' || dest.back() == '\\'))
        dest.pop_back();
    if (dest.empty())
        return 1;
    std::error_code ec;
    const fs::path destPath(dest);
    if (fs::exists(destPath, ec) && !fs::is_directory(destPath, ec))
        return 1;

    // The staging folder lies beside the destination, on its file system, so
    // that moving the result in is a rename.
    fs::path parent = fs::absolute(destPath, ec).parent_path();
    if (ec)
        return 1;
    const unsigned long long packed = static_cast<unsigned long long>(st.st_size);
    const unsigned long long expanded = packed > ULLONG_MAX / kMaxExpansion ? ULLONG_MAX : packed * kMaxExpansion;
    m_nLimit = std::min(std::max(kMinUnpackLimit, expanded), freeBytes(parent));

    // Names are read as UTF-8 whatever the process locale.
    const Utf8NameLocale names;
    // Checks every entry before anything is written.
    const int total = countEntries(archivePath, m_nLimit);
    if (total < 0)
        return 1;
    m_nTotal = total;
    fs::create_directories(parent, ec);
    if (ec)
        return 1;
    std::string pattern = (parent / ("." + destPath.filename().string() + ".z7kit-XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data()))
        return 1;
    const fs::path staging(buffer.data());

    bool ok = writeEntries(archivePath, staging.string(), names) && m_nExtracted == m_nTotal;
    if (ok) {
        if (!fs::exists(destPath, ec)) {
            fs::rename(staging, destPath, ec);
            ok = !ec;
        } else {
            ok = mergeInto(staging, destPath);
        }
    }
    fs::remove_all(staging, ec);
    return ok ? 0 : 1;
}

extern "C" int CreateIz7kitExtract(Iz7kitExtract **ppExtract)
{
    if (!ppExtract)
        return 0;
    *ppExtract = new (std::nothrow) ComObject<Cz7kitExtract>();
    return 0;
}
