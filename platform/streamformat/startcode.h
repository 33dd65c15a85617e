#pragma once

// H.264 byte streams (Annex B): where the next NAL unit begins.

#include <cstddef>
#include <cstdint>

namespace tvs {

// Offset of the next start code 00 00 01 at or after from; length when there
// is none. A four-byte code 00 00 00 01 is found at its last three bytes.
size_t nextStartCode(const uint8_t* data, size_t length, size_t from);

} // namespace tvs
