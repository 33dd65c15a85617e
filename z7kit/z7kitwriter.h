#pragma once

// Writes the files of one extraction on a thread of its own, so that decoding
// and writing overlap. The decoding thread hands it, in archive order: a file
// to create, the file's bytes in buffers taken from a small fixed pool, and
// the file's end. When every buffer is queued, takeBuffer waits for the
// writer (the queue is bounded, and so is the memory).
//
// The first failure (a file that cannot be created, written or closed) is
// kept; everything queued after it is dropped, and the decoder sees it at its
// next call (takeBuffer returns null, failed() turns true). cancel() drops
// what is queued as well. finish() and the destructor wait for the thread, so
// no file is touched once they return.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class Z7kitWriter
{
public:
    Z7kitWriter();
    ~Z7kitWriter();

    Z7kitWriter(const Z7kitWriter &) = delete;
    Z7kitWriter &operator=(const Z7kitWriter &) = delete;

    static size_t bufferSize();

    // Creates the file anew (no link followed); the permission bits are
    // set when it ends.
    void openFile(const std::string &path, int mode);
    // A free buffer of bufferSize() bytes, waiting for one while all are
    // queued; null after a failure or a cancel.
    char *takeBuffer();
    // Queues length bytes of a buffer from takeBuffer for the open file; the
    // buffer goes back to the pool once written.
    void write(char *buffer, size_t length);
    // Hands back a buffer from takeBuffer unused.
    void giveBack(char *buffer);
    void closeFile();
    // Waits until everything queued is done; true when every file was
    // written and closed without failure.
    bool finish();
    // Drops what is queued and waits for the thread.
    void cancel();
    bool failed() const;

private:
    struct Job
    {
        enum Kind { Open, Data, Close, End };
        explicit Job(Kind k = End) : kind(k) {}
        Kind kind;
        std::string path;
        int mode = 0;
        char *buffer = nullptr;
        size_t length = 0;
    };

    void push(Job job);
    void run();
    // The writer thread's part of one job; false on a failure.
    bool handle(Job &job);
    void closeCurrent();
    void join();

    mutable std::mutex m_mutex;
    std::condition_variable m_jobReady;
    std::condition_variable m_bufferFree;
    std::deque<Job> m_jobs;
    std::vector<std::unique_ptr<char[]>> m_storage;
    std::vector<char *> m_free;
    bool m_failed = false;
    bool m_cancelled = false;
    bool m_ended = false;
    std::thread m_thread;

    // Writer thread only.
    int m_fd = -1;
    int m_mode = 0;
};
