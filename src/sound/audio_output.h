#pragma once
// Where the sound goes: one audio back end chosen at start-up, behind a table of operations.
// Both back ends mix with the software mixer: the device back end on the audio device's thread
// (under the device's lock), the readback back end on demand, one block per race tic, for
// recording and for headless runs. Without a back end every channel handle is 0 and every
// channel operation does nothing.
#include <cstdint>
#include <vector>

#include "sound/mixer.h"

inline constexpr int kRecordRate = 88320;       // readback samples a second
inline constexpr int kRecordBlock = 690;        // readback samples a race tic (88320 / 128)

struct AudioOutput;

struct AudioBackend {
    const char* name;
    void (*close)(AudioOutput& output);
    // Once per main-loop pass, after the engine voices are updated.
    void (*update)(AudioOutput& output);
    // The mixer lock around every channel operation.
    void (*lock)(AudioOutput& output);
    void (*unlock)(AudioOutput& output);
};

struct AudioOutput {
    const AudioBackend* backend = nullptr;  // null: no sound output
    Mixer mixer;
    uint32_t device = 0;             // the device back end's SDL device
    int block_samples = 0;           // readback: samples per read
    std::vector<int16_t> block;      // readback: the last block read
};

// The audio device through SDL, with the platform options `sound-rate` (22050),
// `sound-channels` (16) and `sound-mixahead` (125 ms). A failure is logged and leaves the
// output closed (silent).
bool open_audio_device(AudioOutput& output);
// The readback back end: mono 16-bit at `rate`, `block_samples` a read.
bool open_audio_readback(AudioOutput& output, int rate, int block_samples);
void close_audio(AudioOutput& output);
bool audio_open(const AudioOutput& output);
void audio_update(AudioOutput& output);

// Readback only: mixes one block and returns it (empty for other back ends).
const std::vector<int16_t>& audio_read(AudioOutput& output);

// The channel operations, each under the mixer lock; see mixer.h.
int audio_create_channel(AudioOutput& output, const uint8_t* data, int length, int rate);
int audio_duplicate_channel(AudioOutput& output, int channel);
void audio_free_channel(AudioOutput& output, int channel);
void audio_play(AudioOutput& output, int channel);
void audio_stop(AudioOutput& output, int channel);
void audio_set_frequency(AudioOutput& output, int channel, int hz);
void audio_set_volume(AudioOutput& output, int channel, int volume);
void audio_set_pan(AudioOutput& output, int channel, int pan);
void audio_set_loop(AudioOutput& output, int channel, bool loop);
int audio_position(AudioOutput& output, int channel);
void audio_write(AudioOutput& output, int channel, const uint8_t* data, int length, int offset);
