#include "parametersetfilter.h"
#include "startcode.h"

#include <cstring>

namespace {

constexpr int kNalSps = 7;
constexpr int kNalPps = 8;
constexpr size_t kMaxSetSize = 4096; // larger "sets" are not compared

bool sameBytes(const std::vector<uint8_t>& known, const uint8_t* bytes, size_t size)
{
    return known.size() == size && memcmp(known.data(), bytes, size) == 0;
}

// Keeps a set given to the decoder; one too large to compare is forgotten.
void remember(std::vector<uint8_t>& known, const uint8_t* bytes, size_t size)
{
    if (size <= kMaxSetSize)
        known.assign(bytes, bytes + size);
    else
        known.clear();
}

} // namespace

void ParameterSetFilter::forget()
{
    m_sps.clear();
    m_pps.clear();
}

size_t ParameterSetFilter::filter(uint8_t* data, size_t size)
{
    bool spsChanged = false;
    size_t code = tvs::nextStartCode(data, size, 0);
    while (code < size) {
        const size_t nal = code + 3;
        if (nal >= size)
            break;
        const int type = data[nal] & 0x1f;
        if (type >= 1 && type <= 5)
            break; // the first slice: nothing of interest follows
        size_t next = tvs::nextStartCode(data, size, nal + 1);
        // The NAL's bytes without the zeros of a following four-byte start code.
        size_t end = next;
        while (end > nal + 1 && data[end - 1] == 0)
            --end;
        const size_t length = end - nal;
        if (type == kNalSps) {
            if (!sameBytes(m_sps, data + nal, length)) {
                spsChanged = true;
                m_pps.clear();
                remember(m_sps, data + nal, length);
            }
        } else if (type == kNalPps) {
            if (!spsChanged && !m_sps.empty() && sameBytes(m_pps, data + nal, length)) {
                // Cut from its start code (with a leading zero of a
                // four-byte one) up to the next start code.
                size_t from = code;
                if (from > 0 && data[from - 1] == 0)
                    --from;
                size_t to = next;
                if (to < size && to > 0 && data[to - 1] == 0 && to - 1 >= end)
                    --to; // keep the next four-byte start code whole
                memmove(data + from, data + to, size - to);
                size -= to - from;
                code = tvs::nextStartCode(data, size, from);
                continue;
            }
            remember(m_pps, data + nal, length);
        }
        code = next;
    }
    return size;
}
