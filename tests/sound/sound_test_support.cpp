/*
 * Records an engine voice through the audio readback output and measures the recorded samples. The
 * constructor sets up the voice on a channel of its own at full volume. `run` then alternates
 * feeding the voice and reading whole blocks back. `autocorrelation` and `best_lag` look for the
 * repeat period in those samples, and `rms` gives their level.
 */
#include "sound_test_support.h"

#include <cmath>

// Volume and frequency are set on the channel the voice was just given, so the voice plays at
// kMaxVolume and kVoiceRate.
VoiceRig::VoiceRig(PresetKind kind) {
    open_audio_readback(sound.output, kRecordRate, kRecordBlock);
    reset_voice(voice, builtin_preset(sound.cache, kind), open_voice_channel(sound.output));
    audio_set_volume(sound.output, voice.channel, kMaxVolume);
    audio_set_frequency(sound.output, voice.channel, kVoiceRate);
}

std::vector<int16_t> VoiceRig::run(float rpm, float load, int tics, int frame_tics) {
    std::vector<int16_t> out;
    // The voice is fed only at the start of each frame, and every frame reads all of its
    // `frame_tics` blocks, so the count is rounded up: tics 10 with frame_tics 4 gives frames at t
    // = 0, 4 and 8, which is 12 blocks.
    for (int t = 0; t < tics; t += frame_tics) {
        feed_voice(sound, voice, rpm, load);
        for (int k = 0; k < frame_tics; ++k) {
            // The block is copied into `out` before the next read.
            const std::vector<int16_t>& block = audio_read(sound.output);
            out.insert(out.end(), block.begin(), block.end());
        }
    }
    return out;
}

double autocorrelation(const std::vector<int16_t>& x, int from, int count, int lag) {
    double mean = 0;
    // The mean is taken over both windows together, count + lag samples, so x must hold at least
    // from + count + lag samples.
    for (int i = from; i < from + count + lag; ++i) mean += x[size_t(i)];
    mean /= count + lag;
    double c = 0, a = 0, b = 0;
    for (int i = from; i < from + count; ++i) {
        const double u = x[size_t(i)] - mean, v = x[size_t(i + lag)] - mean;
        c += u * v;
        a += u * u;
        b += v * v;
    }
    // A window with no variation, such as silence, gives 0 rather than a division by zero.
    return a > 0 && b > 0 ? c / std::sqrt(a * b) : 0;
}

int best_lag(const std::vector<int16_t>& x, int from, int count, int lo, int hi) {
    int best = lo;
    // Every correlation lies in [-1, 1], so starting at -2 means the first lag always wins. A
    // later lag replaces it only when strictly higher, so on a tie the lowest lag is kept.
    double top = -2;
    for (int lag = lo; lag <= hi; ++lag) {
        const double r = autocorrelation(x, from, count, lag);
        if (r > top) {
            top = r;
            best = lag;
        }
    }
    return best;
}

double rms(const std::vector<int16_t>& x, int from, int count) {
    double s = 0;
    for (int i = from; i < from + count; ++i) s += double(x[size_t(i)]) * x[size_t(i)];
    // count must be positive.
    return std::sqrt(s / count);
}
