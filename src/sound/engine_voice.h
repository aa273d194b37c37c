#pragma once
// Engine voices: one small synthesizer per race slot. Once per firing cycle it picks four
// grains (recorded cycles) from its sound table by rpm and load, plays them cross-faded, and
// feeds them through a 16-tap delay line that stands for the exhaust pipe. The result, 44100
// samples a second, is written 4410 samples ahead of the play position into a looping 32 KiB
// 8-bit channel of the mixer.
//
// How a bike sounds comes from a built-in preset for its engine class, changed by a ".braap"
// text file when one is found:
//   pipe L S G first last    pipe length and spread (ft), total gain, first and last tap
//   minrpm R | lowtorque T | hightorque T
//   bias b1 b2 ...           rpm added per cycle, in turn (up to 100)
//   scale s1 s2 ...          rpm factor per cycle, in turn (up to 100)
//   soundtable @name         the sound table (sound_table.h)
// '#' starts a comment. A file with a value out of range is refused whole: the bike keeps its
// built-in preset and the player is told once.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sound/sound_table.h"

inline constexpr int kVoiceRate = 44100;
inline constexpr int kVoiceChannelBytes = 32768;
inline constexpr int kVoiceWriteAhead = 4410;     // 0.1 s ahead of the play position
inline constexpr int kVoiceMaxBatch = 8820;       // samples made in one update at most
inline constexpr int kVoiceStartWrite = 11025;
inline constexpr int kPipeTaps = 16;
inline constexpr int kVoiceGrains = 4;
inline constexpr int kMaxCurveEntries = 100;      // bias and scale lists
inline constexpr float kSpeedOfSound = 1140.63f;  // ft/s

struct PipeTap {
    int delay = 0;  // samples back in the delay line, 0..32767
    float gain = 0;
};

struct EnginePreset {
    const SoundTable* table = nullptr;
    float firings_per_rev = 0.5f;
    float low_torque = -2.5f, high_torque = 2.5f;
    float min_rpm = 1000;
    std::array<PipeTap, kPipeTaps> taps;
    std::vector<float> bias{0.0f};
    std::vector<float> scale{1.0f};
};

struct Grain {
    const SoundCell* cell = nullptr;
    float weight = 0;
    int64_t position = 0;  // 1/1024 sample
    int64_t step = 0;      // 1/1024 sample per output sample
};

struct EngineVoice {
    int channel = 0;  // 0: no sound output
    const void* rider = nullptr;  // the rider the voice was made for
    EnginePreset preset;
    std::vector<float> delay;  // 32768 samples, the pipe's memory and the channel's source
    int write_position = kVoiceStartWrite;
    uint32_t phase = 0;        // 24-bit fraction of a firing cycle
    uint32_t phase_step = 0;
    uint32_t cycle = 0;
    float frequency = 10;      // firings a second
    float previous_rpm = 1000;
    float gain = 1;            // 0 for a replayed rider missing from the tic
    std::array<Grain, kVoiceGrains> grains;
};

enum class PresetKind { FourStroke, TwoStroke, Fifty };

// What the engine sounds have loaded: the tables and samples, and every ".braap" file tried
// (null: it did not open or was refused).
struct EngineSoundCache {
    SoundTableCache tables;
    std::map<std::string, std::unique_ptr<EnginePreset>> files;
    std::map<std::string, bool> file_found;
};

// The preset for an engine class ("50", "125", "250", "250f", "450f"; null: no rider).
PresetKind preset_kind(const char* engine_class);
EnginePreset builtin_preset(EngineSoundCache& cache, PresetKind kind);

// Pipe taps first..last (clamped to 0..15, last at least first) from a pipe of length L and
// spread S with total gain G; the other taps keep their values.
void set_pipe(EnginePreset& preset, float length, float spread, float gain, int first, int last);

// The ".braap" file name for a sound or bike texture name, in the order they are tried:
// the extension replaced, then each "-part" cut from the end.
std::vector<std::string> braap_candidates(const std::string& name);
// The class default, or empty for a class without one.
std::string class_braap(const char* engine_class);

// The preset for a bike: the class's built-in one, changed by the first ".braap" file that
// opens (from `sound_name`, or the class default). Messages for bad files are printed once.
EnginePreset find_engine_preset(EngineSoundCache& cache, const char* engine_class,
                                const std::string& sound_name);

// Parses a ".braap" file's text over `preset`. False (with the reason) when a value is out of
// range; the caller keeps the preset it had.
bool parse_braap(EngineSoundCache& cache, const std::string& text, EnginePreset& preset,
                 std::string* error);

// A fresh voice with the given preset and channel (synthesis state as at a race reset).
void reset_voice(EngineVoice& voice, const EnginePreset& preset, int channel);

// Makes `count` samples at the write position for an engine at `rpm` with `load` 0..1,
// sliding from the previous rpm over the batch, and advances the write position. The
// samples are delay[write_position - count ...] (modulo the line's length).
void synthesize(EngineVoice& voice, float rpm, float load, int count);

// The samples to make for a play position: the distance from the write position to 4410 past
// the play position, taken modulo the channel's length. A writer still ahead of that point (the
// distance is over half the channel) makes nothing; at most 8820.
int samples_to_make(int play_position, int write_position);

// The bytes of samples [from, from + count) of the delay line (modulo its length), as the
// channel's unsigned 8-bit samples.
void voice_bytes(const EngineVoice& voice, int from, int count, uint8_t* out);
