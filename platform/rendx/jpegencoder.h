#pragma once

// Compresses a decoded picture into a JPEG (libavcodec's MJPEG encoder, full
// range). Any thread; no state.

#include <cstdint>
#include <vector>

struct AVFrame;

class JpegEncoder
{
public:
    static bool encode(const AVFrame* picture, std::vector<uint8_t>* out);
};
