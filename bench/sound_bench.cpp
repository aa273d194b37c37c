// The cost of engine sound: synthesis and mixing of 1, 10 and 40 voices, per second of audio
// at the recording rate (88320 Hz out, 44100 Hz per voice), one race tic per frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "sound/sound.h"

namespace {

void BM_EngineVoices(benchmark::State& state) {
    const int count = int(state.range(0));
    SoundSystem sound;
    open_audio_readback(sound.output, kRecordRate, kRecordBlock);
    std::vector<EngineVoice> voices{size_t(count)};
    for (int i = 0; i < count; ++i) {
        const PresetKind kind = i % 2 ? PresetKind::TwoStroke : PresetKind::FourStroke;
        reset_voice(voices[size_t(i)], builtin_preset(sound.cache, kind), open_voice_channel(sound.output));
        audio_set_volume(sound.output, voices[size_t(i)].channel, 20000 + i * 100);
        audio_set_frequency(sound.output, voices[size_t(i)].channel, 44100 - i * 50);
    }
    int tic = 0;
    for (auto _ : state) {
        // One second: 128 frames of one tic each.
        for (int frame = 0; frame < 128; ++frame, ++tic) {
            for (int i = 0; i < count; ++i)
                feed_voice(sound, voices[size_t(i)], 3000.0f + float((tic * 7 + i * 300) % 9000), 0.8f);
            benchmark::DoNotOptimize(audio_read(sound.output).data());
        }
    }
    // Seconds of audio made per second of work: its inverse is the share of one core.
    state.counters["audio_s_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["voices"] = count;
}
BENCHMARK(BM_EngineVoices)->Arg(1)->Arg(10)->Arg(40)->Unit(benchmark::kMillisecond);

// Synthesis alone and mixing alone for 40 voices, to see where the time goes.
void BM_Synthesis(benchmark::State& state) {
    EngineSoundCache cache;
    EngineVoice voice;
    reset_voice(voice, builtin_preset(cache, PresetKind::FourStroke), 0);
    for (auto _ : state) {
        synthesize(voice, 6000, 0.8f, kVoiceRate);  // one second of one voice
        benchmark::DoNotOptimize(voice.delay.data());
    }
    state.counters["audio_s_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Synthesis)->Unit(benchmark::kMillisecond);

void BM_Mixing(benchmark::State& state) {
    const int count = int(state.range(0));
    Mixer mixer;
    mixer_init(mixer, kRecordRate, false, 16);
    std::vector<uint8_t> data(kVoiceChannelBytes);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 13);
    for (int i = 0; i < count; ++i) {
        const int c = mixer_create_channel(mixer, data.data(), kVoiceChannelBytes, 0);
        mixer_set_loop(mixer, c, true);
        mixer_set_frequency(mixer, c, 44100);
        mixer_set_volume(mixer, c, 32767 - i * 700);
        mixer_play(mixer, c);
    }
    for (auto _ : state) {
        for (int tic = 0; tic < 128; ++tic) mixer_mix(mixer, kRecordBlock);
        benchmark::DoNotOptimize(mixer.accumulators[0].data());
    }
    state.counters["audio_s_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Mixing)->Arg(1)->Arg(10)->Arg(40)->Unit(benchmark::kMillisecond);

}  // namespace
