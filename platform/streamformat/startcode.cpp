/*
 * Finds the three bytes 00 00 01 by testing sixteen offsets at once where SSE2 is available, then
 * byte by byte.
 */
#include "startcode.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tvs {

size_t nextStartCode(const uint8_t* data, size_t length, size_t from)
{
    // Sixteen places at a time, the rest one by one.
    size_t p = from;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi8(1);
    // The load at p + 2 reads through p + 17, hence 18. With length 20, one block covers offsets 0
    // to 15 and the loop below tests 16 and 17.
    while (p + 18 <= length) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p + 1));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p + 2));
        const __m128i hit =
            _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(a, zero), _mm_cmpeq_epi8(b, zero)), _mm_cmpeq_epi8(c, one));
        const int mask = _mm_movemask_epi8(hit);
        // Bit i stands for offset p + i, so the lowest set bit is the earliest code.
        if (mask != 0)
            return p + size_t(__builtin_ctz(unsigned(mask)));
        p += 16;
    }
#endif
    for (; p + 3 <= length; ++p) {
        if (data[p + 2] == 1 && data[p + 1] == 0 && data[p] == 0)
            return p;
    }
    return length;
}

} // namespace tvs
