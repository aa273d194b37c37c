/*
 * Sends the mixer's output either to an SDL audio device or to a readback buffer that the caller
 * pulls in fixed blocks. Each back end is a table of close, update, lock and unlock functions.
 * `output.backend` points at the open one, and null means no audio is open. Every channel call
 * goes through `locked`, which holds the device lock so the call cannot collide with SDL's audio
 * thread mixing in device_callback. Readback has no second thread, so its lock does nothing. Open
 * one back end, work with channels, then call close_audio, which clears the back end so another
 * open can follow.
 */
#include "sound/audio_output.h"

#include <SDL2/SDL.h>

#include <algorithm>

#include "platform/log.h"
#include "platform/options.h"

namespace {

// The device: SDL calls this on its audio thread with the device locked.
void device_callback(void* user, Uint8* stream, int bytes) {
    AudioOutput& output = *static_cast<AudioOutput*>(user);
    // The device was asked for stereo signed 16-bit samples, so each frame takes 4 bytes: a
    // 4096-byte request mixes 1024 frames.
    const int frames = bytes / int(2 * sizeof(int16_t));
    mixer_mix(output.mixer, frames);
    mixer_output_s16(output.mixer, frames, reinterpret_cast<int16_t*>(stream));
}

// Undoes both steps of open_audio_device, the device first and then the audio subsystem; the id
// goes back to 0.
void device_close(AudioOutput& output) {
    SDL_CloseAudioDevice(output.device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    output.device = 0;
}
void device_update(AudioOutput&) {}  // the device's thread mixes as it plays
void device_lock(AudioOutput& output) { SDL_LockAudioDevice(output.device); }
void device_unlock(AudioOutput& output) { SDL_UnlockAudioDevice(output.device); }

const AudioBackend kDeviceBackend = {"device", device_close, device_update, device_lock,
                                     device_unlock};

void readback_close(AudioOutput& output) { output.block.clear(); }
void readback_update(AudioOutput&) {}  // mixed when read
void no_lock(AudioOutput&) {}

const AudioBackend kReadbackBackend = {"readback", readback_close, readback_update, no_lock,
                                       no_lock};

// Runs `op` on the mixer under the back end's lock; nothing without a back end.
template <typename Op>
auto locked(AudioOutput& output, Op op) -> decltype(op(output.mixer)) {
    // With no back end the mixer is not touched, and the result is a value-initialised one, for
    // example 0 from audio_create_channel.
    if (!output.backend) return decltype(op(output.mixer))();
    output.backend->lock(output);
    // A void op has no result to carry, so the unlock follows it straight away.
    if constexpr (std::is_void_v<decltype(op(output.mixer))>) {
        op(output.mixer);
        output.backend->unlock(output);
    } else {
        auto result = op(output.mixer);
        output.backend->unlock(output);
        return result;
    }
}

}  // namespace

bool open_audio_device(AudioOutput& output) {
    // A second open keeps the back end already open and still reports success.
    if (output.backend) {
        log_printf("Audio already open\n");
        return true;
    }
    log_printf("Opening SDL audio...\n");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        log_printf("No audio device (%s); running without sound\n", SDL_GetError());
        return false;
    }
    // Option values outside these ranges are pulled to the nearest bound, for example a rate of
    // 4000 becomes 8000.
    const int rate = std::clamp(option_int("sound-rate", 22050), 8000, 192000);
    const int channels = std::clamp(option_int("sound-channels", 16), 1, 256);
    const int mixahead_ms = option_int("sound-mixahead", 125);
    // A fragment is 1/64 s; SDL keeps about two of its buffers queued, so the buffer holds half
    // the mix-ahead (whole fragments, 1 to 32 of them, rounded to SDL's power of two).
    const int fragments = std::clamp(mixahead_ms * 64 / 1000, 1, 32);
    // Worked through with the defaults: 125 ms gives 8 fragments, and the target is 22050/64 × 4 =
    // 344 × 4 = 1376 samples. Doubling from 64 stops at 2048, the first value not below the
    // target; 8192 caps it.
    int samples = 64;
    while (samples < rate / 64 * std::max(1, fragments / 2) && samples < 8192) samples *= 2;
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = Uint16(samples);
    want.callback = device_callback;
    want.userdata = &output;
    SDL_AudioSpec have{};
    // The mixer runs at the requested rate, and the device is opened with that same rate.
    mixer_init(output.mixer, rate, true, channels);
    // No changes allowed: SDL converts to whatever the device wants.
    output.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (output.device == 0) {
        log_printf("Can't open the audio device (%s); running without sound\n", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    const char* driver = SDL_GetCurrentAudioDriver();
    log_printf("Found a %s\n", driver ? driver : "sound device");
    log_printf("Audio rate: %d\n", rate);
    log_printf("Audio channels: %d\n", channels);
    // Two buffers of `samples` frames expressed in milliseconds: 2048 × 2 × 1000 / 22050 gives
    // 185.
    log_printf("Audio mixahead: %d\n", samples * 2 * 1000 / rate);
    output.backend = &kDeviceBackend;
    // SDL opens a device paused; device_callback only starts running, and mixing, after this
    // unpause.
    SDL_PauseAudioDevice(output.device, 0);
    log_printf("Audio opened!\n");
    return true;
}

bool open_audio_readback(AudioOutput& output, int rate, int block_samples) {
    if (output.backend) {
        log_printf("Audio already open\n");
        return true;
    }
    log_printf("Opening readback audio...\n");
    mixer_init(output.mixer, rate, false, option_int("sound-channels", 16));
    output.block_samples = std::max(1, block_samples);
    output.block.assign(size_t(output.block_samples), 0);
    output.backend = &kReadbackBackend;
    log_printf("Audio opened!\n");
    return true;
}

void close_audio(AudioOutput& output) {
    if (!output.backend) return;
    output.backend->close(output);
    output.backend = nullptr;
    // A fresh Mixer drops every channel, so a later open starts from an empty mixer.
    output.mixer = Mixer{};
}

bool audio_open(const AudioOutput& output) { return output.backend != nullptr; }

void audio_update(AudioOutput& output) {
    if (output.backend) output.backend->update(output);
}

const std::vector<int16_t>& audio_read(AudioOutput& output) {
    // Only the readback back end mixes on demand; otherwise the block is returned untouched.
    if (output.backend == &kReadbackBackend) {
        mixer_mix(output.mixer, output.block_samples);
        mixer_output_s16(output.mixer, output.block_samples, output.block.data());
    }
    return output.block;
}

// Each channel call below takes the back end's lock around one mixer call. With no audio open, the
// int-returning ones give 0 and the rest do nothing.
int audio_create_channel(AudioOutput& output, const uint8_t* data, int length, int rate) {
    return locked(output, [&](Mixer& m) { return mixer_create_channel(m, data, length, rate); });
}
int audio_duplicate_channel(AudioOutput& output, int channel) {
    return locked(output, [&](Mixer& m) { return mixer_duplicate_channel(m, channel); });
}
void audio_free_channel(AudioOutput& output, int channel) {
    locked(output, [&](Mixer& m) { mixer_free_channel(m, channel); });
}
void audio_play(AudioOutput& output, int channel) {
    locked(output, [&](Mixer& m) { mixer_play(m, channel); });
}
void audio_stop(AudioOutput& output, int channel) {
    locked(output, [&](Mixer& m) { mixer_stop(m, channel); });
}
void audio_set_frequency(AudioOutput& output, int channel, int hz) {
    locked(output, [&](Mixer& m) { mixer_set_frequency(m, channel, hz); });
}
void audio_set_volume(AudioOutput& output, int channel, int volume) {
    locked(output, [&](Mixer& m) { mixer_set_volume(m, channel, volume); });
}
void audio_set_pan(AudioOutput& output, int channel, int pan) {
    locked(output, [&](Mixer& m) { mixer_set_pan(m, channel, pan); });
}
void audio_set_loop(AudioOutput& output, int channel, bool loop) {
    locked(output, [&](Mixer& m) { mixer_set_loop(m, channel, loop); });
}
int audio_position(AudioOutput& output, int channel) {
    return locked(output, [&](Mixer& m) { return mixer_position(m, channel); });
}
void audio_write(AudioOutput& output, int channel, const uint8_t* data, int length, int offset) {
    locked(output, [&](Mixer& m) { mixer_write(m, channel, data, length, offset); });
}
