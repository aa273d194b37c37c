#pragma once
// The software mixer: channels of signed 8-bit mono samples that play once or in a loop at a
// settable rate, volume and pan, mixed block by block into 16-bit output. Every playing channel
// half (left, and right with stereo output) sits in the list of its level 0..31, so the loudest
// `max_halves` are found without sorting; the others only advance. A volume, pan or restart
// takes effect at the next zero crossing of the data, so changes never click.
//
// The mixer itself takes no lock: the audio output (audio_output.h) wraps every call in its own.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

inline constexpr int kMixerLevels = 32;
inline constexpr int kMaxVolume = 32767;
inline constexpr int kMaxPan = 32767;
inline constexpr int kMinPan = -32768;

enum MixerSide { MixLeft, MixRight };

struct MixerHalf {
    uint64_t position = 0;  // in the data, 31-bit fraction
    int level = 0;          // 0..31 from the volume and pan
    int last_level = 0;     // the level used in the last block
    bool restart = false;   // back to the start at the next zero crossing
    int prev = -1, next = -1;  // neighbours in the level list (channel indices)
};

struct MixerChannel {
    bool in_use = false;
    std::shared_ptr<std::vector<int8_t>> data;  // shared by duplicates
    int rate = 0;                               // Hz
    uint64_t step = 0;                          // rate / output rate, 31-bit fraction
    int volume = kMaxVolume;
    int pan = 0;
    bool looping = false, playing = false, finished = false;
    std::array<MixerHalf, 2> halves;
};

struct Mixer {
    int output_rate = 22050;
    bool stereo = false;
    int max_halves = 16;  // `sound-channels`: the most halves mixed at once
    std::vector<MixerChannel> channels;  // a channel handle is its index + 1
    std::vector<int> free_handles;
    std::array<std::array<int, 2>, kMixerLevels> heads;  // level list heads per level and side
    std::array<std::array<int16_t, 256>, kMixerLevels> level_table;  // [level][uint8 of sample]
    std::array<std::vector<int32_t>, 2> accumulators;
};

void mixer_init(Mixer& mixer, int output_rate, bool stereo, int max_halves);

// Channel operations. A handle is 1 and up; 0 is no channel, and every operation ignores it
// (and any handle that is not in use). `data` is unsigned 8-bit; rate 0 keeps the bytes as
// they are, another rate resamples them once to the output rate.
int mixer_create_channel(Mixer& mixer, const uint8_t* data, int length, int rate);
int mixer_duplicate_channel(Mixer& mixer, int handle);
void mixer_free_channel(Mixer& mixer, int handle);
void mixer_play(Mixer& mixer, int handle);
void mixer_stop(Mixer& mixer, int handle);
void mixer_set_frequency(Mixer& mixer, int handle, int hz);
void mixer_set_volume(Mixer& mixer, int handle, int volume);  // 0..32767
void mixer_set_pan(Mixer& mixer, int handle, int pan);        // -32768..32767, negative left
void mixer_set_loop(Mixer& mixer, int handle, bool loop);
// The byte offset being played; 0 when stopped or about to restart.
int mixer_position(const Mixer& mixer, int handle);
// Copies `length` unsigned bytes in at `offset` (modulo the channel's length), wrapping at its
// end; of a write longer than the channel only the last channel-length bytes land.
void mixer_write(Mixer& mixer, int handle, const uint8_t* data, int length, int offset);
bool mixer_playing(const Mixer& mixer, int handle);
int mixer_channel_length(const Mixer& mixer, int handle);

// Mixes `count` output samples into the accumulators and advances every playing channel.
void mixer_mix(Mixer& mixer, int count);
// The accumulators as 16-bit samples (interleaved left, right with stereo output), each clamped
// to -126..126 and scaled by 256.
void mixer_output_s16(const Mixer& mixer, int count, int16_t* out);
