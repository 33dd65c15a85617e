/*
 * Runs a bounded producer-consumer queue: the caller's thread pushes open, data, close and end
 * jobs, and one worker thread takes them in order and makes the system calls. Buffers circulate
 * from the free list to the decoder, into a data job and back to the free list once written or
 * dropped. One mutex guards the queue, the free list and the three state flags, while the open
 * descriptor belongs to the worker alone. After a failure, a cancel or the worker's end, new jobs
 * are dropped and takeBuffer returns null, so neither side waits for the other forever.
 */
#include "z7kitwriter.h"

#include <cerrno>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Six blocks of 512 KB: large writes, and a few MB of look-ahead between
// the decoder and the disk, while the whole extraction stays well below
// half of what 7z itself takes.
const size_t kBufferSize = 512 * 1024;
const size_t kBuffers = 6;

bool writeAll(int fd, const char *data, size_t size)
{
    // A write may be partial: if 200000 of 524288 bytes are taken, the loop goes on with the
    // remaining 324288. An interrupted call is retried, and a result of 0 counts as failure so
    // that the loop cannot spin.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

} // namespace

Z7kitWriter::Z7kitWriter()
{
    // Started in the body, once every member is initialised, including those declared after
    // m_thread that the worker uses.
    m_thread = std::thread([this] { run(); });
}

Z7kitWriter::~Z7kitWriter()
{
    cancel();
}

size_t Z7kitWriter::bufferSize()
{
    return kBufferSize;
}

void Z7kitWriter::push(Job job)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A dropped job must still give up its buffer, or the pool would lose it.
        if (m_failed || m_cancelled || m_ended) {
            if (job.buffer)
                m_free.push_back(job.buffer);
        } else {
            m_jobs.push_back(std::move(job));
        }
    }
    m_jobReady.notify_one();
}

void Z7kitWriter::openFile(const std::string &path, int mode)
{
    Job job(Job::Open);
    job.path = path;
    job.mode = mode;
    push(std::move(job));
}

char *Z7kitWriter::takeBuffer()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (m_failed || m_cancelled || m_ended)
            return nullptr;
        if (!m_free.empty()) {
            char *buffer = m_free.back();
            m_free.pop_back();
            return buffer;
        }
        // The pool grows only when no returned buffer is free, so a short extraction may never
        // allocate all six.
        if (m_storage.size() < kBuffers) {
            char *buffer = new (std::nothrow) char[kBufferSize];
            if (buffer) {
                m_storage.emplace_back(buffer);
                return buffer;
            }
            // With a buffer already allocated, a failed allocation just means waiting for that one
            // to return; with none, no wake-up could ever come.
            if (m_storage.empty()) {
                m_failed = true;
                return nullptr;
            }
        }
        m_bufferFree.wait(lock);
    }
}

void Z7kitWriter::write(char *buffer, size_t length)
{
    Job job(Job::Data);
    job.buffer = buffer;
    job.length = length;
    push(std::move(job));
}

void Z7kitWriter::giveBack(char *buffer)
{
    if (!buffer)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_free.push_back(buffer);
    }
    m_bufferFree.notify_one();
}

void Z7kitWriter::closeFile()
{
    push(Job(Job::Close));
}

bool Z7kitWriter::finish()
{
    push(Job(Job::End));
    // Joined before the lock is taken, because the worker needs the mutex to end.
    join();
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_failed && !m_cancelled;
}

void Z7kitWriter::cancel()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cancelled = true;
    }
    m_jobReady.notify_all();
    m_bufferFree.notify_all();
    join();
}

bool Z7kitWriter::failed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failed;
}

void Z7kitWriter::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

void Z7kitWriter::run()
{
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_jobReady.wait(lock, [this] { return m_cancelled || m_failed || !m_jobs.empty(); });
            if (m_cancelled || m_failed)
                break;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // Jobs are taken first in, first out, so everything queued before End has been handled by
        // now.
        if (job.kind == Job::End)
            break;
        const bool ok = handle(job);
        {
            // The buffer's return and the failure are published under one lock, so a decoder woken
            // by this sees both.
            std::lock_guard<std::mutex> lock(m_mutex);
            if (job.buffer)
                m_free.push_back(job.buffer);
            if (!ok)
                m_failed = true;
        }
        m_bufferFree.notify_one();
        if (!ok)
            break;
    }
    // A file left open by a failure or a cancel is closed as it is; the
    // caller removes it with the rest of the staging folder.
    closeCurrent();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ended = true;
        for (Job &job : m_jobs) {
            if (job.buffer)
                m_free.push_back(job.buffer);
        }
        m_jobs.clear();
    }
    m_bufferFree.notify_all();
}

bool Z7kitWriter::handle(Job &job)
{
    switch (job.kind) {
    case Job::Open:
        closeCurrent();
        m_fd = ::open(job.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        m_mode = job.mode;
        return m_fd >= 0;
    case Job::Data:
        return m_fd >= 0 && writeAll(m_fd, job.buffer, job.length);
    case Job::Close: {
        if (m_fd < 0)
            return false;
        // Permission bits only: no set-id or sticky bits from a download.
        bool ok = ::fchmod(m_fd, mode_t(m_mode) & 0777) == 0;
        // Its way to the disk starts now, without waiting; finish() waits
        // for every file at once.
        if (ok)
            ::sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        if (::close(m_fd) != 0)
            ok = false;
        // Cleared even when close fails, so closeCurrent cannot close a descriptor number that has
        // since been reused.
        m_fd = -1;
        return ok;
    }
    case Job::End:
        break;
    }
    return true;
}

void Z7kitWriter::closeCurrent()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}
