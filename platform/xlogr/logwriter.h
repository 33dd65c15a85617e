#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

// Owns the log file: callers queue finished lines, one writer thread appends
// them and rotates the file. The queue is bounded so that a stuck disk costs
// lines, never a blocked caller. The instance lives until the process ends.
class LogWriter
{
public:
    static LogWriter& instance();

    void enqueue(std::string line);
    void flush();
    // flush within ms; false when lines are still waiting for the writer then.
    bool flushFor(int ms);
    void setDir(const std::string& dir);
    std::string currentFile();

    static constexpr size_t kMaxQueued = 20000;
    static constexpr long kRotateBytes = 8 * 1024 * 1024;
    static constexpr int kKeepFiles = 5;

private:
    LogWriter();
    // Writes what is queued and ends the writer thread; once, at exit.
    void stop();
    void run();
    void openFileLocked();
    void rotateLocked();

    std::mutex m_queueMutex;             // guards m_queue, m_dir, m_stop, m_pending counters
    std::condition_variable m_wake;
    std::condition_variable m_drained;
    std::deque<std::string> m_queue;
    size_t m_inFlight = 0;
    bool m_stop = false;
    std::string m_dir;
    bool m_dirChanged = true;
    std::string m_path;                  // writer thread, and currentFile under m_queueMutex
    FILE* m_file = nullptr;              // writer thread only
    long m_size = 0;                     // writer thread only
    std::thread m_thread;
};
