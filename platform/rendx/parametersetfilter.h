#pragma once

// Takes repeated picture parameter sets out of a port's H.264 packets.
//
// Encoders repeat the sequence and picture parameter sets before every key
// frame. libavcodec allocates (and zeroes) a new picture parameter set of
// about 170 KB for each one it reads, even when it repeats the set it has:
// a large, freshly mapped block per key frame and stream. A set that repeats
// byte for byte the one the decoder took last changes nothing, so it is cut
// from the packet before decoding. Only sets ahead of the packet's first
// slice are looked at; a sequence set that differs from the last one makes
// the decoder drop its picture sets, so the packet then goes through whole.
//
// One per decoder; reset whenever the decoder is opened anew.

#include <cstddef>
#include <cstdint>
#include <vector>

class ParameterSetFilter
{
public:
    // Filters the Annex B packet data[0, size) in place; returns its new size.
    size_t filter(uint8_t* data, size_t size);

    // The decoder did not take the last filtered packet: what it holds is
    // no longer known.
    void forget();

private:
    std::vector<uint8_t> m_sps; // last sequence set given to the decoder
    std::vector<uint8_t> m_pps; // last picture set given to the decoder
};
