/*
 * Runs the game's sound once per main-loop pass. Each race slot's engine voice writes newly
 * synthesized bytes into a looping channel ahead of the play position. Each voice and script sound
 * then goes through place_source, which turns listener and source positions and velocities into a
 * Doppler rate factor, a distance attenuation and a pan, and these set the channel's frequency,
 * volume and pan. create_voice stores the voice's rider pointer, and sound_update silences any
 * voice whose slot now holds a different rider. A script sound's id is its vector index plus one.
 */
#include "sound/sound.h"

#include <algorithm>
#include <cmath>

#include "bike/bike_def.h"
#include "bike/drivetrain.h"
#include "files/file_index.h"
#include "files/stream.h"
#include "race/race_state.h"

namespace {

// Within this distance place_source keeps the default doppler 1 and pan 0 and only attenuates.
constexpr double kCloseBy = 1.0 / 32;  // closer than this, direction means nothing

Vec3 body_position(dBodyID body) { return to_vec3(dBodyGetPosition(body)); }
Vec3 body_velocity(dBodyID body) { return to_vec3(dBodyGetLinearVel(body)); }

int clamp_volume(double v) {
    // Written as !(v > 0) so NaN, zero and negatives all give 0; anything from 32767 up gives
    // 32767.
    if (!(v > 0)) return 0;
    return v >= kMaxVolume ? kMaxVolume : int(v);
}

// Rounds to the nearest Hz within 100..1000000, so a script sound whose frequency is still 0 plays
// at 100 Hz.
int clamp_frequency(double hz) {
    if (!(hz >= 100)) return 100;  // a NaN too
    return hz > 1000000 ? 1000000 : int(std::lround(hz));
}

ScriptSound* script_sound(SoundSystem& sound, int id) {
    // Ids are 1-based, so id 1 is index 0; 0, negatives and ids past the end give null, which each
    // caller reports as false.
    if (id < 1 || id > int(sound.script_sounds.size())) return nullptr;
    return &sound.script_sounds[size_t(id - 1)];
}

}  // namespace

int open_voice_channel(AudioOutput& output) {
    if (!audio_open(output)) return 0;
    // Byte 128 is the zero level of unsigned 8-bit samples, so the channel starts silent, and
    // volume 0 keeps it quiet until sound_update sets one.
    const std::vector<uint8_t> silence(size_t(kVoiceChannelBytes), 128);
    const int channel = audio_create_channel(output, silence.data(), kVoiceChannelBytes, 0);
    audio_set_volume(output, channel, 0);
    audio_set_loop(output, channel, true);
    audio_play(output, channel);
    return channel;
}

void feed_voice(SoundSystem& sound, EngineVoice& voice, float rpm, float load) {
    const int count = samples_to_make(audio_position(sound.output, voice.channel),
                                      voice.write_position);
    if (count <= 0) return;
    // NaN or infinite inputs become 0; a preset whose low and high torque are equal makes
    // sound_update pass such a load.
    load = std::isfinite(load) ? std::clamp(load, 0.0f, 1.0f) : 0.0f;
    synthesize(voice, std::isfinite(rpm) ? rpm : 0.0f, load, count);
    // The new samples start count bytes before write_position; adding the ring size first keeps
    // the offset non-negative, e.g. write_position 100 and count 300 give (100 - 300 + 32768) %
    // 32768 = 32568 with a 32 KiB ring.
    const int from = (voice.write_position - count + kVoiceChannelBytes) % kVoiceChannelBytes;
    sound.scratch.resize(size_t(count));
    voice_bytes(voice, from, count, sound.scratch.data());
    audio_write(sound.output, voice.channel, sound.scratch.data(), count, from);
}

SourcePlacement place_source(const SoundListener& listener, Vec3 position, Vec3 velocity) {
    SourcePlacement out;
    // to_listener points from the source to the listener, so a velocity with a positive dot
    // product along it moves toward the listener.
    const Vec3 to_listener = listener.position - position;
    const double distance = length(to_listener);
    // A non-finite distance gives attenuation 0, which silences the source.
    if (!std::isfinite(distance)) return SourcePlacement{1, 0, 0};
    if (distance >= kCloseBy) {
        const Vec3 u = to_listener * (1 / distance);
        // q is the listener's Doppler term and s the source's: a source closing on a still
        // listener at a tenth of kSpeedOfSound gives q = 1, s = 0.9 and a factor of about 1.11.
        const double q = 1 - dot(listener.velocity, u) / kSpeedOfSound;
        const double s = 1 - dot(velocity, u) / kSpeedOfSound;
        out.doppler = q > 8 * s ? 0.125 : q / s;
        // A source on the listener's right makes u point along -right, so side is positive and the
        // pan goes right.
        const double side = -dot(u, listener.right);
        out.pan = int(std::clamp(32767 * side, -32767.0, 32767.0));
    }
    // Full level within 1 unit, then 1 / (1 + (d - 1) / 48): one half at 49, one third at 97.
    out.attenuation = 1 / std::max((distance - 1) / 48 + 1, 1.0);
    return out;
}

void create_voice(SoundSystem& sound, const Rider& rider, const std::string& sound_name) {
    const int slot = rider.slot;
    if (slot < 0 || slot >= kRiderSlots) return;
    release_voice(sound, slot);
    std::string name = sound_name;
    if (name.empty())
        name = rider.gear_names.bike_texture ? rider.gear_names.bike_texture
                                             : bike_def(rider.bike).bike_texture;
    const EnginePreset preset = find_engine_preset(sound.cache, bike_engine_class(rider.bike), name);
    EngineVoice& voice = sound.voices[size_t(slot)];
    reset_voice(voice, preset, open_voice_channel(sound.output));
    // sound_update compares this pointer with the slot's current rider to decide whether the voice
    // still sounds.
    voice.rider = &rider;
}

void release_voice(SoundSystem& sound, int slot) {
    if (slot < 0 || slot >= kRiderSlots) return;
    EngineVoice& voice = sound.voices[size_t(slot)];
    audio_free_channel(sound.output, voice.channel);
    voice = EngineVoice{};
}

void release_all_voices(SoundSystem& sound) {
    for (int slot = 0; slot < kRiderSlots; ++slot) release_voice(sound, slot);
}

void sound_update(SoundSystem& sound, const RaceState& race, const SoundFrame& frame) {
    if (!audio_open(sound.output)) return;
    const SoundListener& listener = frame.listener;
    for (int slot = 0; slot < kRiderSlots; ++slot) {
        EngineVoice& voice = sound.voices[size_t(slot)];
        const Rider* rider = race.slots[size_t(slot)].rider;
        // A voice whose rider went without a release (a finished attempt's ghosts) is quiet
        // until its slot's next rider gets a voice of its own.
        if (!rider || voice.channel == 0 || voice.rider != rider) {
            if (voice.channel) audio_set_volume(sound.output, voice.channel, 0);
            continue;
        }
        // Volume runs 0..10, so 0.1 maps it to 0..1; other riders are scaled again by Competitor
        // Volume, 8 giving 0.8.
        double loudness = frame.volume * frame.fade * 0.1;
        if (slot != frame.viewed_slot) loudness *= frame.comp_volume * 0.1;
        const EnginePreset& p = voice.preset;
        // Torque is mapped onto the preset's span, so a torque halfway between low_torque and
        // high_torque gives 0.5.
        const float load = (engine_torque(*rider) - p.low_torque) / (p.high_torque - p.low_torque);
        feed_voice(sound, voice, rider->engine_speed * kRadPerSecToRpm, load);

        const dBodyID body = rider->bodies[BodyFrame];
        const SourcePlacement at = place_source(listener, body_position(body), body_velocity(body));
        audio_set_frequency(sound.output, voice.channel, clamp_frequency(kVoiceRate * at.doppler));
        audio_set_volume(sound.output, voice.channel,
                         clamp_volume(loudness * voice.gain * at.attenuation * 32767));
        audio_set_pan(sound.output, voice.channel, at.pan);
    }
    // Both settings run 0..10, so 0.01 maps their product to 0..1: 10 and 8 give 0.8.
    const double script_scale = frame.volume * frame.comp_volume * 0.01;
    for (ScriptSound& s : sound.script_sounds) {
        if (s.channel == 0) continue;
        const SourcePlacement at = place_source(listener, s.position, s.velocity);
        audio_set_frequency(sound.output, s.channel, clamp_frequency(at.doppler * s.frequency));
        const double level = std::clamp(double(s.volume) * at.attenuation, 0.0, 1.0);
        audio_set_volume(sound.output, s.channel, clamp_volume(32767 * level * script_scale));
        audio_set_pan(sound.output, s.channel, at.pan);
    }
}

int add_script_sound(SoundSystem& sound, const char* name) {
    // The cap is checked before the name, so a full list gives -1 even for a bad name.
    if (int(sound.script_sounds.size()) >= kMaxScriptSounds) return -1;
    if (!name || !is_plain_data_name(name)) return 0;
    ScriptSound made;
    made.name = name;
    // A sound already added under this name is duplicated instead of reading the file again; if
    // that gives no channel, the file is read.
    for (const ScriptSound& s : sound.script_sounds)
        if (s.name == made.name) {
            made.channel = audio_duplicate_channel(sound.output, s.channel);
            break;
        }
    if (made.channel == 0) {
        std::optional<std::string> bytes = file_to_string(name);
        if (!bytes || bytes->size() < 2) return 0;
        // The high byte of each 16-bit sample, as an unsigned 8-bit sample.
        std::vector<uint8_t> data(bytes->size() / 2);
        // The odd byte is each sample's high byte; flipping its top bit turns signed into
        // unsigned, so 0x80 becomes 0. A trailing odd byte is dropped.
        for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t((*bytes)[2 * i + 1]) ^ 0x80;
        made.channel = audio_create_channel(sound.output, data.data(), int(data.size()), 0);
    }
    audio_set_volume(sound.output, made.channel, 0);
    audio_set_loop(sound.output, made.channel, false);
    sound.script_sounds.push_back(std::move(made));
    return int(sound.script_sounds.size());
}

bool start_script_sound(SoundSystem& sound, int id) {
    ScriptSound* s = script_sound(sound, id);
    if (s) audio_play(sound.output, s->channel);
    return s != nullptr;
}

bool stop_script_sound(SoundSystem& sound, int id) {
    ScriptSound* s = script_sound(sound, id);
    if (s) audio_stop(sound.output, s->channel);
    return s != nullptr;
}

bool set_script_sound_loop(SoundSystem& sound, int id, bool loop) {
    ScriptSound* s = script_sound(sound, id);
    if (s) audio_set_loop(sound.output, s->channel, loop);
    return s != nullptr;
}

bool set_script_sound_frequency(SoundSystem& sound, int id, float hz) {
    ScriptSound* s = script_sound(sound, id);
    // A non-finite frequency becomes 0, which clamp_frequency raises to 100 Hz.
    if (s) s->frequency = std::isfinite(hz) ? hz : 0.0f;
    return s != nullptr;
}

bool set_script_sound_volume(SoundSystem& sound, int id, float volume) {
    ScriptSound* s = script_sound(sound, id);
    if (s) s->volume = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 0.0f;
    return s != nullptr;
}

bool set_script_sound_position(SoundSystem& sound, int id, Vec3 position) {
    ScriptSound* s = script_sound(sound, id);
    // A non-finite position is ignored, yet the call still returns true because the id exists.
    if (s && is_finite(position)) s->position = position;
    return s != nullptr;
}

bool set_script_sound_velocity(SoundSystem& sound, int id, Vec3 velocity) {
    ScriptSound* s = script_sound(sound, id);
    if (s && is_finite(velocity)) s->velocity = velocity;
    return s != nullptr;
}

void release_script_sounds(SoundSystem& sound) {
    for (ScriptSound& s : sound.script_sounds) audio_free_channel(sound.output, s.channel);
    // Clearing the vector makes the next script's ids start again at 1.
    sound.script_sounds.clear();
}
