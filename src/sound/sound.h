#pragma once
// The sound of the game: the audio output, an engine voice per race slot and the track
// scripts' sounds, placed around the listener (the camera) every main-loop pass. Sound reads
// the race after its tics and never writes it.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bike/rider.h"
#include "core/math.h"
#include "sound/audio_output.h"
#include "sound/engine_voice.h"

struct RaceState;

inline constexpr int kMaxScriptSounds = 256;

// Where the sound is heard from: the camera's position, its sideways (right) axis and the
// velocity the view gives it.
struct SoundListener {
    Vec3 position;
    Vec3 right{1, 0, 0};
    Vec3 velocity;
};

// One pass's inputs from the main loop.
struct SoundFrame {
    float fade = 1;          // 1 in play, lower or 0 behind menus and the pause
    int viewed_slot = kNoSlot;
    float volume = 10;       // the Volume setting, 0..10
    float comp_volume = 8;   // the Competitor Volume setting, 0..10
    SoundListener listener;
};

// A sound a track script plays.
struct ScriptSound {
    int channel = 0;
    std::string name;
    Vec3 position, velocity;
    float frequency = 0;  // Hz
    float volume = 0;     // 0..1
};

struct SoundSystem {
    AudioOutput output;  // stays where it is while open: the device's thread refers to it
    EngineSoundCache cache;
    std::array<EngineVoice, kRiderSlots> voices;
    std::vector<ScriptSound> script_sounds;  // index + 1 is the script's id
    std::vector<uint8_t> scratch;
};

// How a source at `position` moving at `velocity` is heard from the listener.
struct SourcePlacement {
    double doppler = 1;      // playback rate factor
    double attenuation = 1;  // by distance
    int pan = 0;             // -32767..32767, negative left
};
SourcePlacement place_source(const SoundListener& listener, Vec3 position, Vec3 velocity);

// The engine voice of a rider, made at a race reset (and for each ghost): the preset of its
// bike's class changed by the ".braap" file found from `sound_name` (empty: from the bike's
// texture name). Replaces whatever voice the slot had.
void create_voice(SoundSystem& sound, const Rider& rider, const std::string& sound_name = {});
void release_voice(SoundSystem& sound, int slot);
// A voice's channel: 32 KiB of silence, looping, volume 0, playing. 0 without an output.
int open_voice_channel(AudioOutput& output);
// One pass of a voice: the samples from its write position up to 0.1 s past the play position,
// for an engine at `rpm` with `load` (clamped to 0..1), written into its channel.
void feed_voice(SoundSystem& sound, EngineVoice& voice, float rpm, float load);
void release_all_voices(SoundSystem& sound);

// Once per main-loop pass, after the race tics and before the output's update: every voice
// makes its samples up to 0.1 s past the play position and is placed, and so is every script
// sound.
void sound_update(SoundSystem& sound, const RaceState& race, const SoundFrame& frame);

// Script sounds. add_script_sound gives the new id (1 and up), -1 when 256 exist and 0 when the
// file cannot be read; the others return false for an unknown id. Positions, velocities,
// frequency and volume take effect at the next sound update.
int add_script_sound(SoundSystem& sound, const char* name);
bool start_script_sound(SoundSystem& sound, int id);
bool stop_script_sound(SoundSystem& sound, int id);
bool set_script_sound_loop(SoundSystem& sound, int id, bool loop);
bool set_script_sound_frequency(SoundSystem& sound, int id, float hz);
bool set_script_sound_volume(SoundSystem& sound, int id, float volume);
bool set_script_sound_position(SoundSystem& sound, int id, Vec3 position);
bool set_script_sound_velocity(SoundSystem& sound, int id, Vec3 velocity);
// Frees every script sound (the track script goes at each reset).
void release_script_sounds(SoundSystem& sound);
