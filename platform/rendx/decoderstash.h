#pragma once

// Opened H.264 decoders kept ready for the next streams. Opening one costs
// milliseconds of fresh memory (the decoder's context is large), which a
// stream's first picture would otherwise wait for; a port that has shown its
// first picture opens one for the next port instead, off that port's route
// to its picture, and one is opened when the library loads, for the
// process's first stream. A few are kept, and none once the last port is
// gone.
//
// Any thread.

struct AVCodecContext;

class DecoderStash
{
public:
    // An opened decoder as the ports use them (one thread, low delay): a
    // ready one, else one opened now; null when none can be opened.
    static AVCodecContext* take();
    // Opens one more while fewer than kSpares are ready.
    static void topUp();
    // Frees the ready ones, and those being opened once they are.
    static void clear();
    static int ready();

    static constexpr int kSpares = 2;

private:
    static AVCodecContext* open();
};
