#pragma once

#include <mutex>

// A plain lock whose operations report 0, as the store's tables expect.
class i_mutex
{
public:
    i_mutex() = default;
    virtual ~i_mutex();
    i_mutex(const i_mutex&) = delete;
    i_mutex& operator=(const i_mutex&) = delete;

    int lock();
    int unlock();

private:
    std::mutex m_mutex;
};

// Holds an i_mutex for a scope.
class i_mutex_guard
{
public:
    explicit i_mutex_guard(i_mutex& m) : m_m(m) { m_m.lock(); }
    ~i_mutex_guard() { m_m.unlock(); }
    i_mutex_guard(const i_mutex_guard&) = delete;
    i_mutex_guard& operator=(const i_mutex_guard&) = delete;

private:
    i_mutex& m_m;
};
