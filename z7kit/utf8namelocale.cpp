#include "utf8namelocale.h"

Utf8NameLocale::Utf8NameLocale()
    : m_utf8(::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0)))
{
    // Without that locale the names stay as the process locale gives them.
    if (m_utf8)
        m_previous = ::uselocale(m_utf8);
}

Utf8NameLocale::~Utf8NameLocale()
{
    if (m_utf8) {
        ::uselocale(m_previous);
        ::freelocale(m_utf8);
    }
}
