/*
 * Takes finished log lines from calling threads and appends them to a size-rotated file on one
 * writer thread. enqueue puts a line in m_queue under m_queueMutex and wakes run, which swaps the
 * whole queue out so that the file is written with the mutex released. run keeps the size of that
 * batch in m_inFlight, and flush waits for both the queue and this count to be empty. setDir only
 * marks a change; the writer opens the new file before its next batch.
 */
#include "logwriter.h"

#include "writablepaths.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string programPath()
{
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return std::string();
    // readlink does not terminate the text, hence the one byte kept free in buf.
    buf[n] = '\0';
    return std::string(buf);
}

// log/ beside the program, or its place among the user's files when the
// program folder is not the user's to write.
std::string defaultDir()
{
    const std::string exe = programPath();
    const size_t slash = exe.rfind('/');
    if (slash == std::string::npos)
        return "log";
    return CWritablePaths::place(CWritablePaths::Kind::State, exe.substr(0, slash) + "/log");
}

std::string programName()
{
    const std::string exe = programPath();
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string("program") : exe.substr(slash + 1);
}

void makeDirs(const std::string& dir)
{
    std::string part;
    for (size_t i = 0; i <= dir.size(); ++i) {
        if (i == dir.size() || dir[i] == '/') {
            // The empty part before a leading '/' is skipped: "/a/b" makes "/a", then "/a/b".
            // mkdir fails on a folder that exists already, and that result is ignored.
            if (!part.empty())
                mkdir(part.c_str(), 0700);
        }
        if (i < dir.size())
            part += dir[i];
    }
}

} // namespace

// Never freed: a thread that outlives main (a library's pooled callback
// thread, a detached worker) may still log while the process ends. At exit
// the writer thread writes what is queued and ends; later lines are dropped,
// and the queue, its mutex and condition variables stay valid.
LogWriter& LogWriter::instance()
{
    static LogWriter* writer = [] {
        auto* w = new LogWriter;
        std::atexit([] { LogWriter::instance().stop(); });
        return w;
    }();
    return *writer;
}

LogWriter::LogWriter()
    : m_dir(defaultDir())
{
    m_thread = std::thread([this] { run(); });
}

void LogWriter::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        // Set under the mutex, or run could test its condition, miss the wake-up and sleep on.
        m_stop = true;
    }
    m_wake.notify_all();
    // The writer uses m_file until it ends, so the join must come before the fclose.
    if (m_thread.joinable())
        m_thread.join();
    if (m_file) {
        fclose(m_file);
        m_file = nullptr;
    }
}

void LogWriter::enqueue(std::string line)
{
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        // When full, the new line is dropped and the older ones stay. The batch being written no
        // longer counts towards the limit.
        if (m_stop || m_queue.size() >= kMaxQueued)
            return;
        m_queue.push_back(std::move(line));
    }
    m_wake.notify_one();
}

void LogWriter::flush()
{
    std::unique_lock<std::mutex> lock(m_queueMutex);
    // An empty queue alone is not enough: run may hold lines it has swapped out but not yet
    // written.
    m_drained.wait(lock, [this] { return (m_queue.empty() && m_inFlight == 0) || m_stop; });
}

bool LogWriter::flushFor(int ms)
{
    std::unique_lock<std::mutex> lock(m_queueMutex);
    return m_drained.wait_for(lock, std::chrono::milliseconds(ms < 0 ? 0 : ms),
                              [this] { return (m_queue.empty() && m_inFlight == 0) || m_stop; });
}

void LogWriter::setDir(const std::string& dir)
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_dir = dir.empty() ? defaultDir() : dir;
    m_dirChanged = true;
}

std::string LogWriter::currentFile()
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return m_dir + "/" + programName() + ".log";
}

void LogWriter::openFileLocked()
{
    if (m_file) {
        fclose(m_file);
        m_file = nullptr;
    }
    makeDirs(m_dir);
    m_path = m_dir + "/" + programName() + ".log";
    m_file = fopen(m_path.c_str(), "a");
    if (m_file) {
        fchmod(fileno(m_file), 0600);
        // What an earlier run left in the file counts towards kRotateBytes, so m_size starts at
        // its length.
        fseek(m_file, 0, SEEK_END);
        m_size = ftell(m_file);
    }
}

void LogWriter::rotateLocked()
{
    fclose(m_file);
    m_file = nullptr;
    // Goes from the oldest file to the newest, so that no rename overwrites one still to be moved.
    // With kKeepFiles 5, .3 replaces .4, then .2 becomes .3, .1 becomes .2 and the current file
    // .1.
    for (int i = kKeepFiles - 1; i >= 1; --i) {
        const std::string from = m_path + (i == 1 ? std::string() : "." + std::to_string(i - 1));
        const std::string to = m_path + "." + std::to_string(i);
        rename(from.c_str(), to.c_str());
    }
    m_file = fopen(m_path.c_str(), "a");
    if (m_file)
        fchmod(fileno(m_file), 0600);
    m_size = 0;
}

void LogWriter::run()
{
    const bool toStderr = getenv("XLOGR_STDERR") != nullptr;
    std::deque<std::string> batch;
    for (;;) {
        bool reopen = false;
        {
            std::unique_lock<std::mutex> lock(m_queueMutex);
            // Back here the previous batch has been dealt with and flushed, so those waiting in
            // flush can be released.
            m_inFlight = 0;
            m_drained.notify_all();
            m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            // Ends only once the queue is empty, so lines queued before stop are still handled.
            if (m_queue.empty() && m_stop)
                return;
            batch.swap(m_queue);
            m_inFlight = batch.size();
            reopen = m_dirChanged;
            m_dirChanged = false;
        }
        // A file that could not be opened is tried again with each batch.
        if (reopen || !m_file)
            openFileLocked();
        for (const std::string& line : batch) {
            if (toStderr)
                fputs(line.c_str(), stderr);
            if (!m_file)
                continue;
            fputs(line.c_str(), m_file);
            m_size += static_cast<long>(line.size());
            if (m_size >= kRotateBytes) {
                rotateLocked();
                if (!m_file)
                    break;
            }
        }
        if (m_file)
            fflush(m_file);
        batch.clear();
    }
}
