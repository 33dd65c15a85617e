/*
 * Standard mutex behind int-returning calls; 0 is the sole result.
 */
#include "imutex.h"

i_mutex::~i_mutex() = default;

int i_mutex::lock()
{
    m_mutex.lock();
    return 0;
}

int i_mutex::unlock()
{
    m_mutex.unlock();
    return 0;
}
