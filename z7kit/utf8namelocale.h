#pragma once

// Gives the calling thread a UTF-8 character type for as long as the object
// lives. libarchive turns the UTF-16 names of a 7z header into the thread's
// character set: under the "C" locale (a launcher started without LANG) it
// cannot convert other than ASCII names and drops them, so an update holding
// Chinese names would be refused. Other threads keep their locale.

#include <locale.h>

class Utf8NameLocale
{
public:
    Utf8NameLocale();
    ~Utf8NameLocale();

    Utf8NameLocale(const Utf8NameLocale &) = delete;
    Utf8NameLocale &operator=(const Utf8NameLocale &) = delete;

    // Runs a call out of the library (the caller's callback) under the
    // thread's own locale.
    template <typename Call>
    void callOutside(Call call) const
    {
        if (m_utf8)
            ::uselocale(m_previous);
        call();
        if (m_utf8)
            ::uselocale(m_utf8);
    }

private:
    locale_t m_utf8 = locale_t(0);
    locale_t m_previous = locale_t(0);
};
