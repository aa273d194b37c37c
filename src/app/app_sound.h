#pragma once
// The program's sound: opening the audio output at start-up, the engine voices the race asks
// for, one frame of sound per main-loop pass, the recording of each tic's audio with
// --record-audio, and closing at shutdown.
#include "files/stream.h"
#include "sound/sound.h"

struct App;
struct RaceServices;
struct RaceState;
struct ScriptServices;

struct AppSound {
    SoundSystem sound;
    UniqueStream recording;  // --record-audio: raw 16-bit samples, 88320 a second
};

// Start-up: --record-audio opens the recording output and creates its file; otherwise, unless
// --nosound, a window opens the audio device and a headless run the readback output (so its
// voices run as they would with a window). A failure leaves the program silent.
void open_app_audio(App& app);
// The race's engine voice hooks.
void add_sound_services(App& app, RaceServices& services);
// The track script's sounds: loaded by plain "@" name, ids of the sound system.
void add_script_sound_services(SoundSystem& sound, ScriptServices& services);
// Main loop: one frame of sound after drawing, at the gain for the mode and menu.
void mix_sound_frame(App& app);
// After each race tic: the readback output mixes the tic's block and the recording gets it.
void record_tic_audio(App& app);
// Shutdown: the voices and script sounds go, the output closes and the recording is finished.
void close_app_audio(App& app);

// The listener of the first-person view from the rider in `slot`: the eye in the rider's
// head, its sideways axis and the rider body's velocity. At the origin when the slot is empty.
SoundListener first_person_listener(const RaceState& race, int slot, float eye_height);
