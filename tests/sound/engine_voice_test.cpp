// Engine voices: the pitch of the recorded audio follows the rpm, the writer keeps ahead of
// playback, presets and ".braap" files choose the sound, and placement follows the listener.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/messages.h"
#include "files_test_support.h"
#include "sound_test_support.h"

namespace {

// The firing period in recorded samples: the channel plays at 44100 Hz into 88320 Hz.
double period(float rpm, float firings_per_rev) {
    return double(kRecordRate) / (rpm * firings_per_rev / 60.0);
}

// Each check measures from one second in, over half a second, so the voice's start is left out. A
// strong match at the firing period with weak ones at half and 1.1 times it rules out a sound
// pitched an octave too high or merely near the right pitch.
TEST(EngineVoice, AFourStrokeAt6000RpmRepeatsAtItsFiringPeriod) {
    VoiceRig rig(PresetKind::FourStroke);
    const std::vector<int16_t> audio = rig.run(6000, 1, 256);  // 2 s
    // For example, at 6000 rpm a four-stroke fires 6000 * 0.5 / 60 = 50 times a second, so the
    // period is kRecordRate / 50 samples, which the next line checks.
    const double p = period(6000, 0.5);
    ASSERT_NEAR(p, kRecordRate / 50.0, 1e-9);  // rpm / 120 Hz
    const int from = kRecordRate, count = kRecordRate / 2;
    EXPECT_GE(autocorrelation(audio, from, count, int(std::lround(p))), 0.9);
    EXPECT_LT(autocorrelation(audio, from, count, int(std::lround(0.5 * p))), 0.5);
    EXPECT_LT(autocorrelation(audio, from, count, int(std::lround(1.1 * p))), 0.5);
}

// A two-stroke takes one firing per revolution, so at the same rpm its period is half the
// four-stroke's.
TEST(EngineVoice, ATwoStrokeFiresEveryRevolution) {
    VoiceRig rig(PresetKind::TwoStroke);
    const std::vector<int16_t> audio = rig.run(6000, 1, 256);
    const double p = period(6000, 1);  // rpm / 60 Hz
    const int from = kRecordRate, count = kRecordRate / 2;
    EXPECT_GE(autocorrelation(audio, from, count, int(std::lround(p))), 0.9);
    EXPECT_LT(autocorrelation(audio, from, count, int(std::lround(0.5 * p))), 0.5);
    EXPECT_LT(autocorrelation(audio, from, count, int(std::lround(1.1 * p))), 0.5);
}

TEST(EngineVoice, TheMeasuredPeriodFollowsTheRpm) {
    for (PresetKind kind : {PresetKind::FourStroke, PresetKind::TwoStroke}) {
        const float firings = kind == PresetKind::FourStroke ? 0.5f : 1.0f;
        for (float rpm : {1000.0f, 2500.0f, 5000.0f, 9000.0f, 14000.0f}) {
            VoiceRig rig(kind);
            const std::vector<int16_t> audio = rig.run(rpm, 1, 192);
            const double p = period(rpm, firings);
            // The search is limited to lags within 30% of the expected period, over a quarter
            // second that starts half a second in. The result must land within 2% of the period at
            // every rpm for both engine kinds.
            const int lag = best_lag(audio, kRecordRate / 2, kRecordRate / 4, int(p * 0.7), int(p * 1.3));
            EXPECT_NEAR(lag, p, p * 0.02) << rpm << " rpm, firings " << firings;
        }
    }
}

// At 100 rpm the voice is clamped to the preset's default minimum of 1000 rpm, giving 1000 * 0.5 /
// 60 ≈ 8.33 Hz. With the minimum set to 0, rpm 0 still sounds at the 5 Hz floor.
TEST(EngineVoice, BelowTheMinimumRpmItSoundsAtTheMinimumAndNeverBelow5Hz) {
    VoiceRig rig(PresetKind::FourStroke);
    rig.run(100, 1, 64);
    EXPECT_FLOAT_EQ(rig.voice.frequency, 1000 * 0.5f / 60);
    rig.voice.preset.min_rpm = 0;
    rig.run(0, 1, 64);
    EXPECT_FLOAT_EQ(rig.voice.frequency, 5);
    // The built-in tables have one row: the rpm never matters, the load picks the column.
    rig.run(3000, 0.25f, 16);
    EXPECT_FLOAT_EQ(rig.voice.grains[0].weight, 0);
    EXPECT_FLOAT_EQ(rig.voice.grains[1].weight, 0.75f);
    EXPECT_FLOAT_EQ(rig.voice.grains[3].weight, 0.25f);
}

// The fixed seed makes the frame sizes repeatable. The distance ahead is taken modulo the channel
// length, so a write position that has wrapped past the ring's end still counts as ahead of
// playback.
TEST(EngineVoice, TheWriterStaysAheadOfPlaybackOverFramesOfOneToTwelveTics) {
    VoiceRig rig(PresetKind::FourStroke);
    std::mt19937 random(27);
    int tics = 0;
    while (tics < 10 * 128) {
        const int frame = int(random() % 12) + 1;
        const int play = audio_position(rig.sound.output, rig.voice.channel);
        const int ahead = (rig.voice.write_position - play + kVoiceChannelBytes) % kVoiceChannelBytes;
        // Before the voice is fed the play position has not reached what was written.
        ASSERT_GT(ahead, 0) << "at tic " << tics;
        ASSERT_LE(ahead, kVoiceStartWrite) << "at tic " << tics;
        // The rpm rises by one per tic, so each frame asks for a slightly different pitch.
        rig.run(4000 + float(tics), 1, frame, frame);
        tics += frame;
    }
    // The first argument is the play position and the second the write position. When the write
    // already lies past play plus kVoiceWriteAhead, nothing is made.
    EXPECT_EQ(samples_to_make(1000, 1000 + kVoiceWriteAhead + 5), 0);  // still ahead: wait
    // With play at 32000 and write wrapped round to 100, the distance to the target play +
    // kVoiceWriteAhead is taken modulo the channel length.
    EXPECT_EQ(samples_to_make(32000, 100), (32000 + kVoiceWriteAhead - 100) % kVoiceChannelBytes);
    EXPECT_EQ(samples_to_make(10000, 0), kVoiceMaxBatch);  // far behind: a full batch
}

// Each engine class maps to a preset kind and a default ".braap" name. "350f" and a null class
// fall back to the four-stroke kind with no file name.
TEST(EngineVoice, PresetsByEngineClass) {
    struct Case {
        const char* engine_class;
        PresetKind kind;
        const char* file;
    };
    const Case cases[] = {
        {"250", PresetKind::TwoStroke, "@default250.braap"},
        {"125", PresetKind::TwoStroke, "@default125.braap"},
        {"250f", PresetKind::FourStroke, "@default250f.braap"},
        {"450f", PresetKind::FourStroke, "@default450f.braap"},
        {"50", PresetKind::Fifty, "@default50.braap"},
        {"350f", PresetKind::FourStroke, ""},
        {nullptr, PresetKind::FourStroke, ""},
    };
    EngineSoundCache cache;
    for (const Case& c : cases) {
        EXPECT_EQ(preset_kind(c.engine_class), c.kind) << (c.engine_class ? c.engine_class : "none");
        EXPECT_EQ(class_braap(c.engine_class), c.file);
    }
    // The fifty preset reuses the two-stroke table and changes only its torque.
    const EnginePreset fifty = builtin_preset(cache, PresetKind::Fifty);
    EXPECT_EQ(fifty.table->name, kDefaultTwoStroke);
    EXPECT_FLOAT_EQ(fifty.high_torque, 1.5f);
    // The four-stroke pipe: 5 ft down to 5 - 0.918 ft over 16 taps, -0.85 in all.
    const EnginePreset four = builtin_preset(cache, PresetKind::FourStroke);
    // A tap's delay is the pipe's round trip, 2 * length / kSpeedOfSound, counted in 44100 Hz
    // samples and truncated by int.
    EXPECT_EQ(four.taps[0].delay, int(2 * 44100 * 5.0f / kSpeedOfSound));
    EXPECT_EQ(four.taps[15].delay, int(2 * 44100 * (5.0f - 0.918f) / kSpeedOfSound));
    // The total pipe gain of -0.85 is shared evenly over the 16 taps.
    EXPECT_FLOAT_EQ(four.taps[7].gain, -0.85f / 16);

    // The image extension becomes ".braap", and then each trailing "-part" of the file name is
    // dropped in turn, most specific first. The "-" in the directory "my-bikes" is never split.
    EXPECT_EQ(braap_candidates("@bikes/yz-blue-2.png"),
              (std::vector<std::string>{"@bikes/yz-blue-2.braap", "@bikes/yz-blue.braap",
                                        "@bikes/yz.braap"}));
    EXPECT_EQ(braap_candidates("@my-bikes/yz.png"), std::vector<std::string>{"@my-bikes/yz.braap"});
}

TEST(EngineVoice, PlacementByDistanceDopplerAndSide) {
    SoundListener at_origin;  // looking along -z, right is +x
    // Coming straight at the listener at 7/8 of the speed of sound or more: an eighth.
    EXPECT_DOUBLE_EQ(place_source(at_origin, {0, 0, -100}, {0, 0, 0.9 * kSpeedOfSound}).doppler, 0.125);
    const SourcePlacement away = place_source(at_origin, {0, 0, -100}, {0, 0, -0.5 * kSpeedOfSound});
    EXPECT_NEAR(away.doppler, 1 / 1.5, 1e-6);
    // At 100 units away the attenuation is 1 / (99 / 48 + 1) = 48 / 147 ≈ 0.327.
    EXPECT_NEAR(away.attenuation, 1 / ((100.0 - 1) / 48 + 1), 1e-9);
    EXPECT_EQ(place_source(at_origin, {10, 0, 0}, {}).pan, 32767);
    EXPECT_EQ(place_source(at_origin, {-10, 0, 0}, {}).pan, -32767);
    // A source nearer than one unit is placed at the centre at full level with no Doppler shift,
    // even while it moves at 500.
    const SourcePlacement close = place_source(at_origin, {0.01, 0, 0}, {0, 0, 500});
    EXPECT_EQ(close.pan, 0);
    EXPECT_EQ(close.doppler, 1);
    EXPECT_EQ(close.attenuation, 1);
}

class EngineFiles : public DataRoots {};

TEST_F(EngineFiles, ABraapFileChangesThePresetAndTablesRemapTheirCycles) {
    // Two cycles of 4 samples, and a table of one cell that plays them by a remap list of 7.
    std::string raw;
    for (int i = 0; i < 8; ++i) {
        const int16_t v = int16_t(i * 1000);
        raw += char(v & 0xFF);
        raw += char((v >> 8) & 0xFF);
    }
    put_file(home() + "cyc.raw", raw);
    // The table has one rpm row (3000) and one load column (0.5). Its single cell is a remap list
    // ended by -1, a cycle count of 4 and the sample file.
    put_file(home() + "one.tbl", "SOUNDTABLE 1 1\n3000\n0.5\n0 1 2 3 4 5 6 -1 4 @cyc.raw\n");
    // The file mixes a comment line, an indented line, a "scale" line with no values (read as {1})
    // and an unknown keyword, which is skipped.
    put_file(home() + "yz-red.braap",
             "# a short pipe\npipe 3\nminrpm 1500\n  bias 10 -10\nscale\nlowtorque -1\n"
             "hightorque 9\nsoundtable @one.tbl\nnonsense 1 2 3\n");
    EngineSoundCache cache;
    // "@yz-red-7.png" finds yz-red.braap once the trailing "-7" is dropped.
    const EnginePreset p = find_engine_preset(cache, "250f", "@yz-red-7.png");
    EXPECT_FLOAT_EQ(p.min_rpm, 1500);
    EXPECT_EQ(p.bias, (std::vector<float>{10, -10}));
    EXPECT_EQ(p.scale, std::vector<float>{1});
    EXPECT_FLOAT_EQ(p.low_torque, -1);
    ASSERT_NE(p.table, nullptr);
    EXPECT_EQ(p.table->name, "@one.tbl");
    // Remap entries at or beyond the cycle count of 4 wrap round: 4 becomes 0, 5 becomes 1 and 6
    // becomes 2.
    EXPECT_EQ(p.table->cell(0, 0).remap, (std::vector<int>{0, 1, 2, 3, 0, 1, 2}));
    EnginePreset pipe3;
    // "pipe 3" gives only a length, so the other pipe values are those passed here.
    set_pipe(pipe3, 3, 0.918f, -0.85f, 0, 15);
    for (int i = 0; i < kPipeTaps; ++i) {
        EXPECT_EQ(p.taps[size_t(i)].delay, pipe3.taps[size_t(i)].delay);
        EXPECT_FLOAT_EQ(p.taps[size_t(i)].gain, pipe3.taps[size_t(i)].gain);
    }
    // A file without a pipe line has no pipe.
    put_file(home() + "quiet.braap", "minrpm 900\n");
    const EnginePreset quiet = find_engine_preset(cache, "250", "@quiet.png");
    for (const PipeTap& tap : quiet.taps) EXPECT_EQ(tap.gain, 0);
    // Without any file the class's built-in preset serves.
    const EnginePreset none = find_engine_preset(cache, "125", "@nothing-here.png");
    EXPECT_EQ(none.table->name, kDefaultTwoStroke);
    EXPECT_FLOAT_EQ(none.low_torque, -3.5f);
}

// This is the ring's next index; comparing it before and after a load counts the messages that
// load printed.
int messages_printed() { return message_ring.next; }

TEST_F(EngineFiles, BadFilesFallBackWithOneMessage) {
    put_file(home() + "s.raw", std::string("\x01\x02\x03\x04", 4));
    struct Case {
        const char* braap;
        bool keeps_file;  // the rest of the file still counts
    };
    // In the first six cases an out-of-range value rejects the whole file, so min_rpm returns to
    // the default 1000. In the last three only the sound table fails, so minrpm 1200 still counts.
    // In every case the table is the default four-stroke one.
    const Case cases[] = {
        {"minrpm 1e30\n", false},
        {"pipe 5 0.9 -0.8 0 99\n", false},
        {"pipe nan\n", false},
        {"lowtorque 5\nhightorque 5\n", false},
        {"scale 1 2 -3\n", false},
        {"bias 1e9\n", false},
        {"minrpm 1200\nsoundtable @missing.tbl\n", true},
        {"minrpm 1200\nsoundtable ../etc/passwd\n", true},
        {"minrpm 1200\nsoundtable @s.raw\n", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "b" + std::to_string(n++) + ".braap";
        put_file(home() + name, c.braap);
        // A fresh cache for each case makes each file's message print anew; the second lookup
        // reuses this cache.
        EngineSoundCache cache;
        const int before = messages_printed();
        const EnginePreset p = find_engine_preset(cache, "450f", "@" + name);
        EXPECT_EQ(p.table->name, kDefaultFourStroke) << c.braap;
        EXPECT_FLOAT_EQ(p.min_rpm, c.keeps_file ? 1200 : 1000) << c.braap;
        EXPECT_EQ(messages_printed() - before, 1) << c.braap;
        // Asked again (the next race), the cached answer says nothing more.
        find_engine_preset(cache, "450f", "@" + name);
        EXPECT_EQ(messages_printed() - before, 1) << c.braap;
    }
}

TEST_F(EngineFiles, MalformedTablesAreRefused) {
    put_file(home() + "s.raw", std::string(64, '\x10'));
    // Every text must be refused with a reason filled in.
    const char* const bad[] = {
        "",
        "SOUNDTABLE 0 1\n",
        "SOUNDTABLE 1 100000\n",
        "SOUNDTABLE 2 1\n5000 1000\n0\n-1 1 @s.raw\n-1 1 @s.raw\n",  // rpm falls
        "SOUNDTABLE 1 1\n1000\n1.5\n-1 1 @s.raw\n",                  // load above 1
        "SOUNDTABLE 1 1\n1000\n0\n1 x -1 1 @s.raw\n",                 // bad remap entry
        "SOUNDTABLE 1 1\n1000\n0\n-1 0 @s.raw\n",                     // no cycles
        "SOUNDTABLE 1 1\n1000\n0\n-1 33 @s.raw\n",                    // more cycles than samples
        "SOUNDTABLE 1 1\n1000\n0\n-1 1 /etc/hostname\n",              // not an "@" name
        "SOUNDTABLE 1 1\n1000\n0\n-1 1 @missing.raw\n",
        "SOUNDTABLE 1 2\n1000\n0 1\n-1 1 @s.raw\n",                   // a cell missing
    };
    int n = 0;
    for (const char* text : bad) {
        const std::string name = "t" + std::to_string(n++) + ".tbl";
        put_file(home() + name, text);
        SoundTableCache cache;
        std::string why;
        EXPECT_EQ(load_sound_table(cache, ("@" + name).c_str(), &why), nullptr) << text;
        EXPECT_FALSE(why.empty()) << text;
    }
    put_file(home() + "empty.raw", "");
    SoundTableCache cache;
    EXPECT_EQ(load_sound_sample(cache, "@empty.raw"), nullptr);
    // Both an empty sample file and one two bytes over kMaxSampleBytes are refused.
    put_file(home() + "huge.raw", std::string(size_t(kMaxSampleBytes) + 2, '\0'));
    EXPECT_EQ(load_sound_sample(cache, "@huge.raw"), nullptr);
}

// Random damage to good files: whatever loads is within bounds and plays without reading
// outside its samples (the sanitizer build runs this too).
TEST_F(EngineFiles, FuzzedTablesAndBraapFilesLoadSafelyOrNotAtAll) {
    // That is 300 bytes, or 150 samples of varied values.
    std::string raw;
    for (int i = 0; i < 300; ++i) raw += char(i * 37);
    put_file(home() + "f.raw", raw);
    const std::string table =
        "SOUNDTABLE 2 2\n1000 8000\n0 1\n3 9 -1 2 @f.raw\n-1 1 @f.raw\n1 -1 3 @f.raw\n-1 1 @f.raw\n";
    const std::string braap = "pipe 4 1 -0.8 2 12\nminrpm 900\nbias 5 -5 0\nscale 1 1.01\n"
                              "lowtorque -2\nhightorque 3\nsoundtable @fz.tbl\n";
    // The alphabet holds digits, signs and keyword letters, so damaged files often still parse
    // into odd values instead of failing at once.
    const std::string alphabet = "0123456789 -.\n#@eSOUNDTABLEpiminrpmbiasscale";
    std::mt19937 random(1234);
    for (int round = 0; round < 300; ++round) {
        std::string t = table, b = braap;
        for (std::string* text : {&t, &b}) {
            const int edits = int(random() % 4) + 1;
            for (int e = 0; e < edits; ++e) {
                // Resetting an empty text to "x" below keeps the size nonzero, so this modulo
                // never divides by zero.
                const size_t at = random() % text->size();
                switch (random() % 3) {
                    case 0: (*text)[at] = alphabet[random() % alphabet.size()]; break;
                    // This erases up to 7 characters; std::string::erase stops at the end of the
                    // text.
                    case 1: text->erase(at, random() % 8); break;
                    default: text->insert(at, 1, alphabet[random() % alphabet.size()]); break;
                }
                if (text->empty()) *text = "x";
            }
        }
        put_file(home() + "fz.tbl", t);
        put_file(home() + "fz.braap", b);
        EngineSoundCache cache;
        const EnginePreset p = find_engine_preset(cache, "250f", "@fz.png");
        // However badly both files are damaged, the lookup must still yield a table, the default
        // one if need be.
        ASSERT_NE(p.table, nullptr);
        for (const SoundCell& cell : p.table->cells) {
            ASSERT_FALSE(cell.samples->empty());
            ASSERT_GE(cell.cycles, 1);
            ASSERT_LE(cell.cycles, int(cell.samples->size()));
            for (int k : cell.remap) ASSERT_TRUE(k >= 0 && k < cell.cycles);
        }
        // The torque range must stay ordered after any damage.
        EXPECT_TRUE(p.high_torque > p.low_torque);
        EngineVoice voice;
        reset_voice(voice, p, 0);
        // Rpm 0 and 20000 lie outside the table's range, so the grain positions are checked at
        // both clamps as well as inside the range.
        for (float rpm : {0.0f, 3000.0f, 20000.0f}) {
            synthesize(voice, rpm, 0.7f, 2000);
            for (const Grain& g : voice.grains) ASSERT_GE(g.position, 0);
        }
    }
}

}  // namespace
