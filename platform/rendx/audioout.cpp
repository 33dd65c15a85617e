/*
 * Opens the ALSA device on the first block played and keeps it for later ones. The handle and the
 * failure flag together decide whether play opens, writes or returns at once; close resets both.
 */
#include "audioout.h"

#if defined(RENDX_HAVE_ALSA)
#include <alsa/asoundlib.h>
#endif

AudioOut::~AudioOut()
{
    close();
}

void AudioOut::close()
{
#if defined(RENDX_HAVE_ALSA)
    if (m_pcm)
        snd_pcm_close(static_cast<snd_pcm_t*>(m_pcm));
#endif
    m_pcm = nullptr;
    m_unavailable = false;
}

void AudioOut::play(const uint8_t* samples, size_t bytes)
{
#if defined(RENDX_HAVE_ALSA)
    if (!m_pcm && !m_unavailable) {
        snd_pcm_t* pcm = nullptr;
        if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
            m_unavailable = true;
            return;
        }
        // One channel, 8000 frames a second, resampling allowed, 200000 µs of latency.
        if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, 8000, 1, 200000) < 0) {
            snd_pcm_close(pcm);
            m_unavailable = true;
            return;
        }
        m_pcm = pcm;
    }
    if (!m_pcm)
        return;
    auto* pcm = static_cast<snd_pcm_t*>(m_pcm);
    // Two bytes make a frame: 320 bytes are 160 frames, or 20 ms.
    const snd_pcm_sframes_t frames = snd_pcm_sframes_t(bytes / 2);
    const snd_pcm_sframes_t written = snd_pcm_writei(pcm, samples, snd_pcm_uframes_t(frames));
    // -EAGAIN only means the buffer is full, so the stream needs no recovery.
    if (written < 0 && written != -EAGAIN)
        snd_pcm_recover(pcm, int(written), 1); // underrun or suspend: the next block plays again
#else
    (void)samples;
    (void)bytes;
#endif
}
