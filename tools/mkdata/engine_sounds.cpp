#include "engine_sounds.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "exact_math.h"
#include "noise.h"
#include "output_files.h"
#include "track/track_files.h"

namespace {

constexpr double kRate = 44100;
constexpr double kHotSoundSpeed = 1700;  // ft/s, in exhaust gas
constexpr int kCellCycles = 4;
constexpr float kLoads[] = {0, 1};

// Deterministic jitter in -1..1 for cycle `k` of a cell.
double jitter(uint32_t k, uint32_t seed) { return 2 * hash_unit(int(k), int(seed), 901) - 1; }

std::string class_file(const EngineSound& e, const char* suffix) {
    return std::string("engine") + e.engine_class + suffix;
}

}  // namespace

const std::vector<EngineSound>& engine_sounds() {
    static const std::vector<EngineSound> sounds = {
        {"50", false, {2000, 4000, 6000, 8000, 10000, 12000, 14000}, 1.6, 1.6},
        {"125", false, {1500, 3000, 5000, 7000, 9000, 11000, 13000}, 2.6, 2.1},
        {"250", false, {1500, 3000, 4500, 6000, 7500, 9000, 10500}, 3.2, 2.6},
        {"250f", true, {1500, 3000, 5000, 7000, 9000, 11000, 13000}, 4.2, 3.0},
        {"450f", true, {1500, 3000, 4500, 6000, 7500, 9000, 10500}, 4.6, 3.8},
    };
    return sounds;
}

std::vector<float> firing_cycles(const EngineSound& e, double rpm, double load, int cycles) {
    // A single cylinder fires once a revolution (two-stroke) or every other one (four-stroke).
    const double firings = rpm / 60 * (e.four_stroke ? 0.5 : 1.0);
    const int period = std::max(8, int(std::lround(kRate / firings)));
    // The exhaust opens for part of the cycle: about 180 of 360 crank degrees on a two-stroke,
    // 240 of 720 on a four-stroke. The gas rushes out at once and tails off.
    const double open = (e.four_stroke ? 240.0 / 720 : 180.0 / 360) * period;
    // The pulse's sharpness: a bigger bore blows down slower, a wider throttle harder.
    const double rise = kRate * 0.00012 * e.bore_inches;
    const double strength = 0.35 + 0.65 * load;
    // The pipe: a pulse runs to the open end and back, returning inverted; a two-stroke's
    // chamber also sends a positive wave back off its baffle cone at about two thirds of the way.
    const int round_trip = std::max(2, int(std::lround(2 * e.pipe_feet / kHotSoundSpeed * kRate)));
    const int baffle = std::max(1, round_trip * 2 / 3);
    const double open_end = e.four_stroke ? -0.55 : -0.45;
    const double cone = e.four_stroke ? 0.0 : 0.5;
    // A four-stroke's silencer takes the edge off; a two-stroke keeps its rasp.
    const double smooth = e.four_stroke ? 0.3 : 0.45;

    // Two cycles to settle the pipe's ringing, then the cycles kept.
    const int warm = 2;
    const int total = (warm + cycles) * period;
    std::vector<double> pipe(size_t(total), 0.0);
    double low = 0, previous = 0, dc = 0;
    std::vector<float> out;
    out.reserve(size_t(cycles * period));
    for (int n = 0; n < total; ++n) {
        const int k = n / period, t = n % period;
        // Each firing a little different from the last, less so at full throttle.
        const double amplitude = strength * (1 + (0.25 - 0.15 * load) * jitter(uint32_t(k), 17));
        double pulse = 0;
        if (t < open) {
            const double x = t / open;
            pulse = amplitude * (1 - std::exp(-t / rise)) * (1 - x) * (1 - x);
        }
        // Turbulence in the gas, louder at full throttle, and a shudder when closed.
        const double hiss = (0.04 + 0.06 * load) * jitter(uint32_t(n), 29) * (t < open ? 1 : 0.3);
        double p = pulse + hiss;
        if (n >= round_trip) p += open_end * pipe[size_t(n - round_trip)];
        if (cone != 0 && n >= baffle) p += cone * 0.5 * pipe[size_t(n - baffle)] * (1 - load * 0.3);
        pipe[size_t(n)] = p;
        // Silencer: a one-pole low pass. What the ear hears from the outlet is the change in
        // the flow, so the slow swell of each pulse is mostly taken away (below about 300 Hz)
        // and its sharp front carries the beat.
        low += smooth * (p - low);
        const double sound = low - previous;
        previous = low;
        dc = 0.96 * dc + sound;
        if (n >= warm * period) out.push_back(float(dc));
    }
    float peak = 0;
    for (float v : out) peak = std::max(peak, std::fabs(v));
    if (peak > 0)
        for (float& v : out) v *= 0.9f / peak;
    return out;
}

bool write_engine_sounds(const std::string& out_dir, std::string& problem) {
    for (const EngineSound& e : engine_sounds()) {
        std::string table;
        append_format(table, "SOUNDTABLE %d %d\n", int(e.rpm.size()), int(std::size(kLoads)));
        for (float r : e.rpm) append_format(table, "%g\n", double(r));
        for (float l : kLoads) append_format(table, "%g\n", double(l));
        for (size_t row = 0; row < e.rpm.size(); ++row) {
            for (size_t column = 0; column < std::size(kLoads); ++column) {
                std::vector<float> samples =
                    firing_cycles(e, e.rpm[row], kLoads[column], kCellCycles);
                std::string bytes;
                bytes.reserve(samples.size() * 2);
                for (float v : samples) {
                    const int16_t s = int16_t(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767));
                    bytes += char(uint16_t(s) & 0xFF);
                    bytes += char(uint16_t(s) >> 8);
                }
                const std::string sample = class_file(e, "") + "-" + std::to_string(row) + "-" +
                                           std::to_string(column) + ".raw";
                if (!save_output(out_dir + "/" + sample, bytes, problem)) return false;
                append_format(table, "-1 %d @%s\n", kCellCycles, sample.c_str());
            }
        }
        if (!save_output(out_dir + "/" + class_file(e, ".soundtable"), table, problem)) return false;
        // The voice's own pipe adds a little of the pipe's echo at the pitch it plays at.
        std::string braap;
        append_format(braap, "# %s engine, %s\n", e.engine_class,
                      e.four_stroke ? "four-stroke with header and silencer"
                                    : "two-stroke with expansion chamber");
        append_format(braap, "soundtable @%s\n", class_file(e, ".soundtable").c_str());
        append_format(braap, "pipe %g %g %g 0 15\n", e.pipe_feet, e.pipe_feet * 0.2,
                      e.four_stroke ? -0.35 : -0.3);
        append_format(braap, "minrpm %d\n", e.four_stroke ? 1300 : 1500);
        // The load follows the engine's torque over the class's range (a fifty makes little).
        const double high = e.four_stroke ? 2.5 : (std::string(e.engine_class) == "50" ? 1.5 : 3.5);
        append_format(braap, "lowtorque %g\nhightorque %g\n", e.four_stroke ? -2.5 : -3.5, high);
        if (!save_output(out_dir + "/default" + e.engine_class + ".braap", braap, problem))
            return false;
    }
    return true;
}
