/*
 * Each member holds the mutex to its end, so get() finishes its copy before a set() can change it.
 */
#include "sessiontext.h"

std::string CSessionText::get() const
{
    std::lock_guard<std::mutex> lock(m_valueMutex);
    return m_value;
}

void CSessionText::set(const std::string &value)
{
    std::lock_guard<std::mutex> lock(m_valueMutex);
    m_value = value;
}

bool CSessionText::empty() const
{
    std::lock_guard<std::mutex> lock(m_valueMutex);
    return m_value.empty();
}
