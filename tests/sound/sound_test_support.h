#pragma once
// An engine voice played through the readback output, and the measures the sound tests take of
// the recording.
#include <vector>

#include "sound/sound.h"

struct VoiceRig {
    SoundSystem sound;
    EngineVoice voice;
    explicit VoiceRig(PresetKind kind);
    // `tics` race tics of audio at 88320 Hz, the voice fed once per frame of `frame_tics`.
    std::vector<int16_t> run(float rpm, float load, int tics, int frame_tics = 1);
};

// Normalised autocorrelation of x[from, from + count) at `lag`, the mean taken out.
double autocorrelation(const std::vector<int16_t>& x, int from, int count, int lag);
// The lag in [lo, hi] with the highest autocorrelation.
int best_lag(const std::vector<int16_t>& x, int from, int count, int lo, int hi);
double rms(const std::vector<int16_t>& x, int from, int count);
