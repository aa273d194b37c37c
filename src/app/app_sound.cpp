/*
 * Connects the sound system to the rest of the program. open_app_audio picks the output at
 * start-up. The race and track script reach the sound system through services that hold its
 * address. mix_sound_frame runs once per loop pass, and record_tic_audio runs after each race tic,
 * writing the readback block as little-endian samples to the recording. close_app_audio releases
 * the voices and script sounds, then closes the output and the recording file.
 */
#include "app/app_sound.h"

#include <cstdio>

#include "app/main_loop.h"
#include "config/settings.h"
#include "config/startup_options.h"
#include "platform/log.h"
#include "race/race_options.h"
#include "race/race_state.h"

void open_app_audio(App& app) {
    AudioOutput& output = app.sound.sound.output;
    // --record-audio takes precedence over --nosound. The readback output opens even when the
    // recording file could not be created, so the voices still run.
    if (startup_options.record_audio_path) {
        const char* path = startup_options.record_audio_path->c_str();
        app.sound.recording.reset(stream_open(path, "wb"));
        if (!app.sound.recording) {
            fprintf(stderr, "Can't write the audio recording %s\n", path);
            log_printf("Can't write the audio recording %s\n", path);
        }
        open_audio_readback(output, kRecordRate, kRecordBlock);
    } else if (!startup_options.no_sound) {
        if (startup_options.headless)
            open_audio_readback(output, kRecordRate, kRecordBlock);
        else
            open_audio_device(output);
    }
}

void add_sound_services(App& app, RaceServices& services) {
    SoundSystem* sound = &app.sound.sound;
    // The lambdas keep a pointer to app.sound.sound, so these services must not outlive app.
    services.load_engine_sound = [sound](const Rider& rider) { create_voice(*sound, rider); };
    services.release_engine_sound = [sound](int slot) { release_voice(*sound, slot); };
    add_script_sound_services(*sound, services.script);
}

void add_script_sound_services(SoundSystem& sound, ScriptServices& services) {
    SoundSystem* system = &sound;
    services.load_sound = [system](const std::string& name) {
        const int id = add_script_sound(*system, name.c_str());
        // Any id not above zero is passed to the script as 0.
        return id > 0 ? id : 0;
    };
    services.sound_op = [system](int id, ScriptSoundOp op, const float* v) {
        switch (op) {
        case ScriptSoundOp::Start: start_script_sound(*system, id); break;
        case ScriptSoundOp::Stop: stop_script_sound(*system, id); break;
        // v must hold one value for Loop, Frequency and Volume, and three for Position and
        // Velocity; Start and Stop do not read it.
        case ScriptSoundOp::Loop: set_script_sound_loop(*system, id, v[0] != 0); break;
        case ScriptSoundOp::Frequency: set_script_sound_frequency(*system, id, v[0]); break;
        case ScriptSoundOp::Volume: set_script_sound_volume(*system, id, v[0]); break;
        case ScriptSoundOp::Position: set_script_sound_position(*system, id, {v[0], v[1], v[2]}); break;
        case ScriptSoundOp::Velocity: set_script_sound_velocity(*system, id, {v[0], v[1], v[2]}); break;
        }
    };
}

SoundListener first_person_listener(const RaceState& race, int slot, float eye_height) {
    SoundListener listener;
    if (slot < 0 || slot >= kRiderSlots || !race.slots[size_t(slot)].rider) return listener;
    const dBodyID body = race.slots[size_t(slot)].rider->bodies[BodyRider];
    // The eye between two points of the rider body, by the 1st Person Height setting.
    const Vec3 a{0, 0.5, -0.4}, b{0, 1.058383, -1.1933695};
    // The eye moves linearly from a to b: an eye_height of 0 gives a, 1 gives b, and 0.5 the
    // midpoint.
    const Vec3 eye = a + (b - a) * double(eye_height);
    dVector3 world;
    dBodyGetRelPointPos(body, eye.x, eye.y, eye.z, world);
    listener.position = to_vec3(world);
    // The first column of the body's rotation is its x axis in world space.
    listener.right = column(dBodyGetRotation(body), 0);
    listener.velocity = to_vec3(dBodyGetLinearVel(body));
    return listener;
}

void mix_sound_frame(App& app) {
    SoundSystem& sound = app.sound.sound;
    if (!audio_open(sound.output)) return;
    const LoopState& loop = app.loop;
    SoundFrame frame;
    // The fade is 0 when paused or in the editor and 1 with no menu open. Behind a menu it is
    // 0.25, or 0 while riding locally.
    if (loop.paused || loop.view_mode == ViewMode::Editor)
        frame.fade = 0;
    else if (app.front_end.page == kNoMenuPage)
        frame.fade = 1;
    else
        frame.fade = loop.riding_locally ? 0.0f : 0.25f;
    frame.viewed_slot = loop.viewed_slot;
    frame.volume = float(settings.volume.value);
    frame.comp_volume = float(settings.comp_volume.value);
    // The renderer's views set the listener once there is one; until then every view hears
    // what the viewed rider's first-person camera would.
    frame.listener = first_person_listener(*app.race, loop.viewed_slot,
                                           float(settings.first_person_height.value));
    sound_update(sound, *app.race, frame);
    audio_update(sound.output);
}

void record_tic_audio(App& app) {
    AudioOutput& output = app.sound.sound.output;
    if (!audio_open(output)) return;
    // The block is read whether or not there is a recording; only the writing depends on one.
    const std::vector<int16_t>& block = audio_read(output);
    if (!app.sound.recording || block.empty()) return;
    // Little-endian whatever the machine.
    std::vector<uint8_t> bytes(block.size() * 2);
    // Each sample goes low byte first: -2 is 0xFFFE and is written as FE FF.
    for (size_t i = 0; i < block.size(); ++i) {
        bytes[2 * i] = uint8_t(uint16_t(block[i]) & 0xFF);
        bytes[2 * i + 1] = uint8_t(uint16_t(block[i]) >> 8);
    }
    if (write_bytes(app.sound.recording.get(), bytes.data(), bytes.size()) != bytes.size()) {
        fprintf(stderr, "Can't write the audio recording; it stops here\n");
        log_printf("Can't write the audio recording; it stops here\n");
        // Dropping the stream makes later tics return at the recording check, so nothing more is
        // written.
        app.sound.recording.reset();
    }
}

void close_app_audio(App& app) {
    SoundSystem& sound = app.sound.sound;
    release_script_sounds(sound);
    release_all_voices(sound);
    close_audio(sound.output);
    // release() hands the stream to stream_close so that its result can be checked.
    if (app.sound.recording && !stream_close(app.sound.recording.release())) {
        fprintf(stderr, "The audio recording may be incomplete: the file reported an error\n");
        log_printf("The audio recording may be incomplete\n");
    }
}
