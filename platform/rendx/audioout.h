#pragma once

// Plays the sound records of the port whose sound is on (8 kHz 16-bit mono)
// on the default sound device, without ever blocking the port's thread:
// samples that the device cannot take at once are dropped. Without a device,
// or when built without ALSA, it plays nothing. Port's thread only.

#include <cstddef>
#include <cstdint>

class AudioOut
{
public:
    AudioOut() = default;
    ~AudioOut();
    AudioOut(const AudioOut&) = delete;
    AudioOut& operator=(const AudioOut&) = delete;

    void play(const uint8_t* samples, size_t bytes);
    // Releases the device; the next play opens it again.
    void close();

private:
    void* m_pcm = nullptr;    // snd_pcm_t
    bool m_unavailable = false; // opening failed; not retried until close
};
