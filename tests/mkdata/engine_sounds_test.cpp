// The engine sounds as the voices meet them: every class's ".braap" file and sound table load
// within the engine's ranges, and a voice playing them sounds at the engine's firing frequency,
// a two-stroke an octave above a four-stroke at the same rpm.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine_sounds.h"
#include "generated_data.h"
#include "sound/engine_voice.h"

namespace {

class EngineSounds : public GeneratedData {
protected:
    void SetUp() override {
        GeneratedData::SetUp();
        write(write_engine_sounds);
    }
    EngineSoundCache cache;
};

// The fundamental of `x` by normalised autocorrelation: the first lag that comes within 10 % of
// the best correlation between rates of fmin and fmax.
double pitch(const std::vector<float>& x, double fmin, double fmax) {
    const int lo = int(kVoiceRate / fmax), hi = int(kVoiceRate / fmin);
    std::vector<double> c(size_t(hi + 1), 0.0);
    double top = 0;
    for (int lag = lo; lag <= hi; ++lag) {
        double num = 0, energy = 0;
        for (size_t i = 0; i + size_t(lag) < x.size(); ++i) {
            num += double(x[i]) * x[i + size_t(lag)];
            energy += double(x[i]) * x[i];
        }
        c[size_t(lag)] = energy > 0 ? num / energy : 0;
        top = std::max(top, c[size_t(lag)]);
    }
    for (int lag = lo; lag <= hi; ++lag) {
        if (c[size_t(lag)] < 0.9 * top) continue;
        while (lag < hi && c[size_t(lag + 1)] >= c[size_t(lag)]) ++lag;
        return double(kVoiceRate) / lag;
    }
    return 0;
}

// Half a second of a voice held at `rpm` and `load`, after a second to settle.
std::vector<float> held_note(const EnginePreset& preset, float rpm, float load) {
    EngineVoice voice;
    reset_voice(voice, preset, 0);
    for (int i = 0; i < 10; ++i) synthesize(voice, rpm, load, 4410);
    std::vector<float> out;
    for (int i = 0; i < 5; ++i) {
        synthesize(voice, rpm, load, 4410);
        for (int k = 4410; k > 0; --k)
            out.push_back(voice.delay[size_t((voice.write_position - k + kVoiceChannelBytes) %
                                             kVoiceChannelBytes)]);
    }
    return out;
}

TEST_F(EngineSounds, EveryClassLoadsItsOwnTableWithinTheEnginesRanges) {
    for (const EngineSound& e : engine_sounds()) {
        SCOPED_TRACE(e.engine_class);
        const EnginePreset preset = find_engine_preset(cache, e.engine_class, "");
        EXPECT_TRUE(messages().empty()) << testing::PrintToString(messages());
        ASSERT_NE(preset.table, nullptr);
        EXPECT_EQ(preset.table->rows, int(e.rpm.size())) << "the generated table, not a built-in";
        EXPECT_EQ(preset.table->columns, 2);
        EXPECT_EQ(preset.firings_per_rev, e.four_stroke ? 0.5f : 1.0f);
        for (const SoundCell& cell : preset.table->cells) {
            ASSERT_TRUE(cell.samples);
            float peak = 0;
            for (float v : *cell.samples) peak = std::max(peak, std::fabs(v));
            EXPECT_GT(peak, 0.5f);
            EXPECT_LE(peak, 1.0f);
        }
    }
}

TEST_F(EngineSounds, APlayingVoiceFollowsTheFiringFrequency) {
    struct Case {
        const char* engine_class;
        float rpm, load;
        double firing_hz;
    };
    const Case cases[] = {
        {"125", 4000, 1, 66.7},   {"125", 9000, 1, 150},   {"125", 12000, 0, 200},
        {"250", 7750, 0.5, 129.2}, {"250f", 4000, 1, 33.3}, {"250f", 12000, 0, 100},
        {"450f", 7750, 1, 64.6},   {"450f", 9000, 0.5, 75}, {"50", 1500, 0, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.engine_class) + " at " + std::to_string(int(c.rpm)) +
                     " rpm, load " + std::to_string(c.load));
        const EnginePreset preset = find_engine_preset(cache, c.engine_class, "");
        // Up to 2 kHz: a dull voice whose slow swell outweighs its beat fails here.
        const double heard = pitch(held_note(preset, c.rpm, c.load), 15, 2000);
        EXPECT_NEAR(heard, c.firing_hz, 0.04 * c.firing_hz);
    }
}

}  // namespace
