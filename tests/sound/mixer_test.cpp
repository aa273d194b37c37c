// The software mixer and the readback output, on small channels whose samples tell which
// channel and which level is heard.
#include <gtest/gtest.h>

#include <vector>

#include "sound/audio_output.h"
#include "sound/mixer.h"

namespace {

// A channel of `length` bytes all at signed value `v`.
int constant_channel(Mixer& m, int length, int v) {
    std::vector<uint8_t> bytes(size_t(length), uint8_t(v + 128));
    return mixer_create_channel(m, bytes.data(), length, 0);
}

std::vector<int32_t> mix(Mixer& m, int count) {
    mixer_mix(m, count);
    return std::vector<int32_t>(m.accumulators[0].begin(), m.accumulators[0].begin() + count);
}

TEST(Mixer, WithOneChannelOnlyTheLoudestIsHeardAndAQuieterOneComesBack) {
    Mixer m;
    mixer_init(m, 1000, false, 1);
    const int loud = constant_channel(m, 100, 64);
    const int quiet = constant_channel(m, 100, 32);
    for (int c : {loud, quiet}) {
        mixer_set_loop(m, c, true);
        mixer_play(m, c);
    }
    mixer_set_volume(m, quiet, 16000);
    // Full volume with mono output is level 31: 64 * 31 / 32 = 62, the quiet one is not added.
    EXPECT_EQ(mix(m, 10)[5], 62);
    // The quiet channel kept moving while unheard.
    EXPECT_EQ(mixer_position(m, quiet), 10);
    // Now the other one is the loudest (the level change waits for a zero crossing, which a
    // constant channel never makes, so the old level stays: still the quiet one is unheard...)
    mixer_set_volume(m, loud, 0);
    // ...but a silent half is never mixed, so the quiet channel is heard: 32 * 15 / 32 = 15.
    const std::vector<int32_t> out = mix(m, 10);
    EXPECT_EQ(out[0], 15);
    EXPECT_EQ(out[9], 15);
}

TEST(Mixer, AOneShotEndsAtItsLastSampleAndReportsPositionZero) {
    Mixer m;
    mixer_init(m, 1000, false, 16);
    const int c = constant_channel(m, 25, 40);
    mixer_play(m, c);
    EXPECT_EQ(mixer_position(m, c), 0);  // the restart is still pending
    mixer_mix(m, 10);
    EXPECT_EQ(mixer_position(m, c), 10);
    const std::vector<int32_t> out = mix(m, 30);
    EXPECT_NE(out[14], 0);  // sample 24, the last
    EXPECT_EQ(out[15], 0);  // past the end: nothing
    EXPECT_FALSE(mixer_playing(m, c));
    EXPECT_EQ(mixer_position(m, c), 0);
    EXPECT_EQ(m.heads[31][0], -1);  // out of its level list
    // Played again, it starts from the beginning.
    mixer_play(m, c);
    EXPECT_EQ(mix(m, 30)[24], 40 * 31 / 32);
}

TEST(Mixer, AVolumeChangeWaitsForTheNextZeroCrossing) {
    Mixer m;
    mixer_init(m, 1000, false, 16);
    // +100 for 6 samples, then -100 for 6, repeating.
    std::vector<uint8_t> wave(12);
    for (int i = 0; i < 12; ++i) wave[size_t(i)] = uint8_t((i < 6 ? 100 : -100) + 128);
    const int c = mixer_create_channel(m, wave.data(), 12, 0);
    mixer_set_loop(m, c, true);
    mixer_play(m, c);
    mix(m, 3);
    mixer_set_volume(m, c, 16383);  // level 15
    const std::vector<int32_t> out = mix(m, 9);
    // Samples 3..5 are still at level 31, the crossing at sample 6 brings level 15.
    EXPECT_EQ(out[0], 100 * 31 / 32);
    EXPECT_EQ(out[2], 100 * 31 / 32);
    EXPECT_EQ(out[3], -100 * 15 / 32);
    EXPECT_EQ(out[8], -100 * 15 / 32);
}

TEST(Mixer, WritesWrapAndAnOverlongWriteKeepsItsLastBytes) {
    Mixer m;
    mixer_init(m, 44100, false, 16);
    const int c = constant_channel(m, 32768, 0);
    std::vector<uint8_t> data(40000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
    mixer_write(m, c, data.data(), 40000, 100);
    const std::vector<int8_t>& stored = *m.channels[size_t(c - 1)].data;
    // Byte i of the write lands at (100 + i) mod 32768; only bytes 7232.. survive.
    for (int i : {7232, 20000, 39999}) {
        const size_t at = size_t((100 + i) % 32768);
        EXPECT_EQ(uint8_t(stored[at] ^ 0x80), data[size_t(i)]) << i;
    }
    // A short write that runs past the end wraps to the start.
    const uint8_t three[3] = {1, 2, 3};
    mixer_write(m, c, three, 3, 32767);
    EXPECT_EQ(uint8_t(stored[32767] ^ 0x80), 1);
    EXPECT_EQ(uint8_t(stored[1] ^ 0x80), 3);
}

TEST(Mixer, ChannelsMadeAtAnotherRateAreResampledOnce) {
    Mixer m;
    mixer_init(m, 22050, false, 16);
    std::vector<uint8_t> data(441, 128);
    const int c = mixer_create_channel(m, data.data(), 441, 44100);
    EXPECT_EQ(mixer_channel_length(m, c), 220);
    const int same = mixer_duplicate_channel(m, c);
    EXPECT_EQ(m.channels[size_t(same - 1)].data, m.channels[size_t(c - 1)].data);
    mixer_free_channel(m, c);
    EXPECT_EQ(mixer_channel_length(m, same), 220);  // the data lives on in the duplicate
    EXPECT_EQ(mixer_create_channel(m, data.data(), 0, 0), 0);
}

TEST(Readback, BlocksAreClampedToTheirLimits) {
    AudioOutput out;
    ASSERT_TRUE(open_audio_readback(out, 1000, 4));
    std::vector<int> channels;
    // Four channels at +127 add up to far beyond the limit; one at -127 * 31/32 = -123 is inside.
    for (int i = 0; i < 4; ++i) {
        channels.push_back(constant_channel(out.mixer, 8, 127));
        audio_set_loop(out, channels.back(), true);
        audio_play(out, channels.back());
    }
    EXPECT_EQ(audio_read(out)[0], 0x7F00);
    for (int c : channels) audio_set_volume(out, c, 0);
    audio_read(out);  // the silent levels apply
    const int low = constant_channel(out.mixer, 8, -127);
    audio_set_loop(out, low, true);
    audio_play(out, low);
    EXPECT_EQ(audio_read(out)[1], -123 * 256);
    const int lower = constant_channel(out.mixer, 8, -127);
    audio_set_loop(out, lower, true);
    audio_play(out, lower);
    EXPECT_EQ(audio_read(out)[1], int16_t(0x8100));
    close_audio(out);
    // Closed, every channel operation does nothing.
    EXPECT_EQ(audio_create_channel(out, reinterpret_cast<const uint8_t*>("\x80"), 1, 0), 0);
}

}  // namespace
