/*
 * Turns ".braap" text into engine presets, keeps each file's result for the whole run, and
 * synthesizes engine sound sample by sample into a voice's delay line. find_engine_preset tries
 * the names from braap_candidates and then the class default, reading and parsing each name at
 * most once into the cache. synthesize adds the pipe taps and four weighted grains for each
 * sample; each time the firing phase wraps, start_cycle picks new cells through choose_cells and
 * restarts the grains. reset_voice must run before synthesize, samples_to_make sizes each batch
 * from the channel's play position, and voice_bytes turns the line into the channel's bytes.
 */
#include "sound/engine_voice.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/messages.h"
#include "files/file_index.h"
#include "files/stream.h"
#include "platform/log.h"

namespace {

// The line's length is a power of two, so masking with 32767 is taking a position modulo 32768,
// and it also brings negative differences such as t - delay back inside the line.
constexpr int kDelayMask = kVoiceChannelBytes - 1;
// One whole firing cycle in phase units: the phase counts 2^24 steps a cycle.
constexpr uint32_t kPhaseOne = 1u << 24;
// The sound table name buffer below is one char longer for its terminator, matching the %1023s
// width.
constexpr int kLineChars = 1023;

// Ranges a ".braap" file must keep to.
constexpr float kMaxPipeFeet = 400;   // a round trip still fits the delay line
constexpr float kMaxPipeGain = 16;
constexpr float kMaxRpm = 30000;
constexpr float kMaxTorque = 1000;
constexpr float kMaxScale = 100;

// NaN and infinities fail as well as values outside lo..hi, since every comparison with NaN is
// false.
bool in_range(float v, float lo, float hi) { return std::isfinite(v) && v >= lo && v <= hi; }

// The numbers after a keyword, at most `limit` (strtof, so "1e3" and "-0.5" read as written).
std::vector<float> numbers_after(const char* text, int limit) {
    // Reading stops at the limit, at the end of the text, or at the first word strtof cannot read,
    // so "5 x 3" yields only {5} and a keyword with no numbers yields an empty list.
    std::vector<float> values;
    for (;;) {
        while (*text == ' ' || *text == '\t') ++text;
        if (!*text || int(values.size()) >= limit) break;
        char* end;
        const float v = strtof(text, &end);
        if (end == text) break;
        values.push_back(v);
        text = end;
    }
    return values;
}

// A keyword that may be indented and is followed by white space or the end of the line; the
// text after it, or null.
const char* keyword(const char* line, const char* word) {
    while (*line == ' ' || *line == '\t') ++line;
    // Matches "bias 1 2" and an indented "  bias", but not "biased": the character after the word
    // must end the line or be a blank.
    const size_t n = strlen(word);
    if (strncmp(line, word, n) != 0) return nullptr;
    const char after = line[n];
    if (after != '\0' && after != ' ' && after != '\t') return nullptr;
    return line + n;
}

bool starts_with(const char* line, const char* word) {
    // Unlike keyword, a bare prefix test at the very first character: no indentation is skipped
    // and no word boundary is needed.
    return strncmp(line, word, strlen(word)) == 0;
}

bool fail(std::string* error, const char* why) {
    // Returns false so that a refusal is one statement, return fail(error, "..."); `error` may be
    // null.
    if (error) *error = why;
    return false;
}

// Picks the four grains' cells and weights for a cycle at rpm r and `load`.
void choose_cells(EngineVoice& v, float r, float load) {
    const SoundTable& t = *v.preset.table;
    auto bracket = [](const std::vector<float>& axis, int count, float value, int* i0, int* i1,
                      float* w) {
        // bracket finds the first axis entry above `value`; i1 is that entry and i0 the one
        // before, both clamped into the axis. With axis {1000, 3000, 5000} and value 2000: i0 = 0,
        // i1 = 1, w = 0.5. Below the first entry or above the last, both indices are equal and w =
        // 1.
        int above = count;
        for (int i = 0; i < count; ++i)
            if (axis[size_t(i)] > value) {
                above = i;
                break;
            }
        *i1 = std::clamp(above, 0, count - 1);
        *i0 = std::clamp(above - 1, 0, count - 1);
        const float span = axis[size_t(*i1)] - axis[size_t(*i0)];
        // A zero, negative or NaN span cannot be divided by, so such a pair acts as a single
        // point.
        if (*i0 == *i1 || !(span > 0)) {
            *w = 1;
        } else {
            *w = std::clamp((value - axis[size_t(*i0)]) / span, 0.0f, 1.0f);
        }
    };
    int r0, r1, c0, c1;
    float a, b;
    bracket(t.rpm, t.rows, r, &r0, &r1, &a);
    bracket(t.load, t.columns, load, &c0, &c1, &b);
    // Bilinear weights over the four corner cells; they always add up to 1, e.g. a = 0.5, b = 0.25
    // gives 0.375, 0.375, 0.125 and 0.125.
    v.grains[0].cell = &t.cell(r0, c0);
    v.grains[0].weight = (1 - a) * (1 - b);
    v.grains[1].cell = &t.cell(r1, c0);
    v.grains[1].weight = a * (1 - b);
    v.grains[2].cell = &t.cell(r0, c1);
    v.grains[2].weight = (1 - a) * b;
    v.grains[3].cell = &t.cell(r1, c1);
    v.grains[3].weight = a * b;
}

// A new firing cycle starts `j` samples into a batch of `count`.
void start_cycle(EngineVoice& v, float rpm, float load, int j, int count) {
    const EnginePreset& p = v.preset;
    const uint32_t c = v.cycle;
    // The rpm slides linearly from the previous batch's rpm to this one's at sample j, then is
    // shifted by bias and scaled by scale, each list read in turn by cycle number. Example:
    // previous 2000, rpm 4000, j = 441 of 882 gives 3000 before bias and scale. parse_braap and
    // the preset's defaults keep both lists non-empty, which the modulo needs.
    float r = (v.previous_rpm + (rpm - v.previous_rpm) * float(j) / float(count) +
               p.bias[c % p.bias.size()]) *
              p.scale[c % p.scale.size()];
    if (!(r >= p.min_rpm)) r = p.min_rpm;  // a NaN sounds at the minimum too
    choose_cells(v, r, load);
    // Subtracting, not zeroing, keeps the overshoot, so the cycle lengths average out to the exact
    // frequency.
    v.phase -= kPhaseOne;
    v.cycle += 1;
    // At least 5 Hz; at most the highest pitch the samples can carry.
    v.frequency = std::clamp(r * p.firings_per_rev / 60.0f, 5.0f, kVoiceRate / 2.0f);
    // Worked: 6000 rpm on a four-stroke (0.5 firings a rev) is 50 Hz, a step of 50 / 44100 × 2^24
    // ≈ 19022 a sample.
    v.phase_step = uint32_t(std::lround(double(v.frequency) / kVoiceRate * kPhaseOne));
    for (Grain& g : v.grains) {
        const SoundCell& cell = *g.cell;
        const int cycles = cell.cycles;
        // k picks which recorded cycle of the cell plays: the cycle count itself, or the cell's
        // remap list read in turn when it has one.
        const uint32_t k =
            cell.remap.empty() ? v.cycle : uint32_t(cell.remap[v.cycle % cell.remap.size()]);
        // per_cycle is the samples one recorded cycle spans; the grain starts at recorded cycle k
        // mod cycles, in 1/1024 sample.
        const double per_cycle = double(cell.samples->size()) / cycles;
        g.position = int64_t(std::llround(double(k % uint32_t(cycles)) * per_cycle)) * 1024;
        // The step plays one recorded cycle in one firing period. Example: per_cycle 882 at 50 Hz
        // gives 50 / 44100 × 882 × 1024 = 1024, one recorded sample per output sample.
        g.step = std::llround(double(v.frequency) / kVoiceRate * per_cycle * 1024);
    }
}

}  // namespace

PresetKind preset_kind(const char* engine_class) {
    // Null falls back to four-stroke; "50" is its own kind; a name ending in 'f' ("250f", "450f")
    // is a four-stroke; anything else, the empty name included, is a two-stroke.
    if (!engine_class) return PresetKind::FourStroke;
    if (strcmp(engine_class, "50") == 0) return PresetKind::Fifty;
    const size_t n = strlen(engine_class);
    if (n > 0 && engine_class[n - 1] == 'f') return PresetKind::FourStroke;
    return PresetKind::TwoStroke;
}

EnginePreset builtin_preset(EngineSoundCache& cache, PresetKind kind) {
    EnginePreset p;
    // Four-strokes fire once every two revolutions, two-strokes once a revolution; "50" differs
    // from the other two-strokes only in its high torque. Both pipes span all 16 taps.
    if (kind == PresetKind::FourStroke) {
        p.table = builtin_sound_table(cache.tables, kDefaultFourStroke);
        p.firings_per_rev = 0.5f;
        p.low_torque = -2.5f;
        p.high_torque = 2.5f;
        set_pipe(p, 5.0f, 0.918f, -0.85f, 0, 15);
    } else {
        p.table = builtin_sound_table(cache.tables, kDefaultTwoStroke);
        p.firings_per_rev = 1.0f;
        p.low_torque = -3.5f;
        p.high_torque = kind == PresetKind::Fifty ? 1.5f : 3.5f;
        set_pipe(p, 1.75f, 0.3f, -0.75f, 0, 15);
    }
    return p;
}

void set_pipe(EnginePreset& preset, float length, float spread, float gain, int first, int last) {
    // Taps outside first..last keep their values; last is clamped to at least first, so the loop
    // runs at least once.
    const int f = std::clamp(first, 0, kPipeTaps - 1);
    const int e = std::clamp(last, f, kPipeTaps - 1);
    const float m = std::min(length, spread);
    const int d = e - f;
    for (int i = f; i <= e; ++i) {
        const float x = float(i - f);
        const float tap_length =
            d == 0 ? length : length - m * (x + x * x / float(d * d)) / float(d + 1);
        // The delay is the round trip down the pipe and back, 2 × length / speed, in samples.
        // Built-in four-stroke: 5 ft gives trunc(88200 × 5 / 1140.63) = 386 and the last tap,
        // 4.082 ft, gives 315. The 400 ft file limit gives about 30930, still inside the line.
        const float n = std::trunc(2.0f * float(kVoiceRate) * tap_length / kSpeedOfSound);
        // A pipe from outside (a file, the console) may be absurd: the delay stays in the line.
        preset.taps[size_t(i)].delay = std::isfinite(n) ? int(std::clamp(n, 0.0f, float(kDelayMask))) : 0;
        // The gain is split evenly, so the taps together add up to `gain`: −0.85 over 16 taps is
        // about −0.053 each.
        preset.taps[size_t(i)].gain = std::isfinite(gain) ? gain / float(d + 1) : 0.0f;
    }
}

std::vector<std::string> braap_candidates(const std::string& name) {
    // Example: "bikes/yz-250-red.png" yields "bikes/yz-250-red.braap", "bikes/yz-250.braap" and
    // "bikes/yz.braap". Dots and dashes before the last '/' are never cut, since both searches
    // stop at `base`.
    std::vector<std::string> out;
    const size_t slash = name.rfind('/');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    std::string stem = name;
    const size_t dot = stem.rfind('.');
    if (dot != std::string::npos && dot >= base) stem.erase(dot);
    out.push_back(stem + ".braap");
    for (;;) {
        const size_t dash = stem.rfind('-');
        if (dash == std::string::npos || dash < base) break;
        stem.erase(dash);
        out.push_back(stem + ".braap");
    }
    return out;
}

std::string class_braap(const char* engine_class) {
    // Only these five classes have a default file, named like "@default250f.braap".
    static const char* const kClasses[] = {"50", "125", "250f", "250", "450f"};
    if (!engine_class) return {};
    for (const char* c : kClasses)
        if (strcmp(engine_class, c) == 0) return std::string("@default") + c + ".braap";
    return {};
}

bool parse_braap(EngineSoundCache& cache, const std::string& text, EnginePreset& out,
                 std::string* error) {
    // The work is done on a copy and `out` is assigned only at the end, so any refusal leaves the
    // caller's preset as it was.
    EnginePreset p = out;
    // A file without a pipe line has no pipe.
    set_pipe(p, 1, 1, 0, 0, kPipeTaps - 1);
    std::vector<float> bias, scale;
    bool bias_set = false, scale_set = false;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        // Lines are bounded; the tail of an overlong line is dropped with it.
        std::string line = text.substr(at, std::min<size_t>(end - at, kLineChars));
        at = end + 1;
        // Everything from '#' on is dropped and carriage returns become blanks, so files with CRLF
        // line ends read the same.
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        for (char& c : line)
            if (c == '\r') c = ' ';
        const char* l = line.c_str();
        if (starts_with(l, "pipe")) {
            // Missing trailing values take the built-in four-stroke pipe's: "pipe 3" is length 3
            // with spread 0.918, gain −0.85 and taps 0..15. Tap numbers are checked as floats and
            // then truncated, so 2.7 means tap 2.
            std::vector<float> v = numbers_after(l + 4, 5);
            const float defaults[5] = {5.0f, 0.918f, -0.85f, 0, 15};
            for (size_t i = v.size(); i < 5; ++i) v.push_back(defaults[i]);
            if (!in_range(v[0], 0, kMaxPipeFeet) || !in_range(v[1], 0, kMaxPipeFeet))
                return fail(error, "pipe length out of range");
            if (!in_range(v[2], -kMaxPipeGain, kMaxPipeGain)) return fail(error, "pipe gain out of range");
            if (!in_range(v[3], 0, kPipeTaps - 1) || !in_range(v[4], 0, kPipeTaps - 1))
                return fail(error, "pipe taps out of range");
            set_pipe(p, v[0], v[1], v[2], int(v[3]), int(v[4]));
        } else if (starts_with(l, "minrpm")) {
            std::vector<float> v = numbers_after(l + 6, 1);
            // A keyword without a number leaves the value as it was rather than refusing the file.
            if (v.empty()) continue;
            if (!in_range(v[0], 0, kMaxRpm)) return fail(error, "minrpm out of range");
            p.min_rpm = v[0];
        } else if (starts_with(l, "lowtorque") || starts_with(l, "hightorque")) {
            // "lowtorque" is 9 characters and "hightorque" 10, hence the two offsets.
            const bool low = l[0] == 'l';
            std::vector<float> v = numbers_after(l + (low ? 9 : 10), 1);
            if (v.empty()) continue;
            if (!in_range(v[0], -kMaxTorque, kMaxTorque)) return fail(error, "torque out of range");
            (low ? p.low_torque : p.high_torque) = v[0];
        } else if (const char* rest = keyword(l, "bias")) {
            // A later bias line replaces an earlier one; a bias line with no numbers ends as the
            // single entry 0 below. Scale lines work the same way, ending as 1.
            bias = numbers_after(rest, kMaxCurveEntries);
            bias_set = true;
            for (float b : bias)
                if (!in_range(b, -kMaxRpm, kMaxRpm)) return fail(error, "bias out of range");
        } else if (const char* rest2 = keyword(l, "scale")) {
            scale = numbers_after(rest2, kMaxCurveEntries);
            scale_set = true;
            for (float s : scale)
                if (!in_range(s, 0, kMaxScale)) return fail(error, "scale out of range");
        } else if (const char* rest3 = keyword(l, "soundtable")) {
            char name[kLineChars + 1] = {};
            // No name after the keyword: the line is skipped.
            if (sscanf(rest3, " %1023s", name) != 1) continue;
            std::string why;
            const SoundTable* table = nullptr;
            // Only plain data names or built-in table names are loaded. A table that fails to load
            // is reported but does not refuse the file: the preset keeps the table it had.
            if (is_plain_data_name(name) || builtin_sound_table(cache.tables, name))
                table = load_sound_table(cache.tables, name, &why);
            else
                log_printf("Sound table name '%.512s' is not a plain \"@\" name\n", name);
            if (table) {
                p.table = table;
            } else {
                char message[600];
                snprintf(message, sizeof message, "Error reading '%.512s'", name);
                print_message(message);
            }
        }
        // Other lines are ignored.
    }
    // Checked after every line is read, so the two torque lines may come in either order.
    if (!(p.high_torque > p.low_torque)) return fail(error, "hightorque must be above lowtorque");
    if (bias_set) p.bias = bias;
    if (scale_set) p.scale = scale;
    // Keeps bias and scale non-empty, which start_cycle's modulo needs.
    if (p.bias.empty()) p.bias = {0.0f};
    if (p.scale.empty()) p.scale = {1.0f};
    out = std::move(p);
    return true;
}

EnginePreset find_engine_preset(EngineSoundCache& cache, const char* engine_class,
                                const std::string& sound_name) {
    const EnginePreset builtin = builtin_preset(cache, preset_kind(engine_class));
    std::vector<std::string> names = braap_candidates(sound_name);
    const std::string fallback = class_braap(engine_class);
    if (!fallback.empty()) names.push_back(fallback);
    for (const std::string& name : names) {
        // Each name is looked up once for the run: `files` holds the parsed preset or null,
        // `file_found` whether the file opened at all.
        auto found = cache.files.find(name);
        if (found == cache.files.end()) {
            // First time: read and parse it once for the whole run.
            std::unique_ptr<EnginePreset> preset;
            bool opened = false;
            if (is_plain_data_name(name.c_str())) {
                std::optional<std::string> text = file_to_string(name.c_str());
                if (text) {
                    opened = true;
                    // The file changes a copy of this class's built-in preset, so values it does
                    // not set stay built-in, except the pipe, which parse_braap clears.
                    auto parsed = std::make_unique<EnginePreset>(builtin);
                    std::string why;
                    if (parse_braap(cache, *text, *parsed, &why)) {
                        preset = std::move(parsed);
                    } else {
                        char message[700];
                        snprintf(message, sizeof message,
                                 "Bad engine sound '%.512s' (%s); using the built-in sound",
                                 name.c_str(), why.c_str());
                        print_message(message);
                    }
                }
            }
            cache.file_found[name] = opened;
            found = cache.files.emplace(name, std::move(preset)).first;
        }
        // A name that never opened passes to the next candidate; the class default comes last.
        if (!cache.file_found[name]) continue;
        // A file that opened decides, even when it was refused.
        if (found->second) return *found->second;
        // The preset it changes is the class's built-in one; a refused file leaves just that.
        return builtin;
    }
    return builtin;
}

void reset_voice(EngineVoice& voice, const EnginePreset& preset, int channel) {
    voice.channel = channel;
    voice.preset = preset;
    // The line starts silent. The preset's table must be non-null: each grain points at its first
    // cell, so cell pointers are never null, and with weight 0 the grains stay silent until the
    // first cycle starts.
    voice.delay.assign(size_t(kVoiceChannelBytes), 0.0f);
    voice.write_position = kVoiceStartWrite;
    voice.phase = 0;
    voice.cycle = 0;
    voice.frequency = 10;
    // 10 Hz is 10 / 44100 × 2^24 ≈ 3804 a sample, so the first cycle starts after 4411 samples,
    // about 0.1 s.
    voice.phase_step = uint32_t(std::lround(10.0 / kVoiceRate * kPhaseOne));
    voice.previous_rpm = 1000;
    voice.gain = 1;
    for (Grain& g : voice.grains) {
        g.cell = &preset.table->cells[0];
        g.weight = 0;
        g.position = 0;
        g.step = 0;
    }
}

void synthesize(EngineVoice& v, float rpm, float load, int count) {
    // Without a table or a batch nothing changes, not even the write position.
    if (count <= 0 || !v.preset.table) return;
    // Only the taps that add anything.
    PipeTap taps[kPipeTaps];
    int tap_count = 0;
    for (const PipeTap& tap : v.preset.taps)
        if (tap.gain != 0) taps[tap_count++] = tap;
    float* line = v.delay.data();
    int t = v.write_position;
    for (int j = 0; j < count; ++j) {
        float out = 0;
        // The taps read earlier outputs of this same line, so the pipe feeds back: each echo is
        // echoed again at the tap gains.
        for (int k = 0; k < tap_count; ++k) out += taps[k].gain * line[(t - taps[k].delay) & kDelayMask];
        for (Grain& g : v.grains) {
            if (g.weight == 0) continue;
            const std::vector<float>& s = *g.cell->samples;
            // A grain whose rounding carries it past its samples reads silence there.
            const uint64_t index = uint64_t(g.position >> 10);
            if (index < s.size()) out += g.weight * s[index];
            g.position += g.step;
        }
        // Clamping to ±16 bounds the feedback, since the taps' gain may total up to 16.
        line[t] = std::clamp(out, -16.0f, 16.0f);
        v.phase += v.phase_step;
        // The cycle check comes after this sample is written; start_cycle gets j so the rpm slide
        // lands where the cycle began in the batch.
        if (v.phase >= kPhaseOne) start_cycle(v, rpm, load, j, count);
        t = (t + 1) & kDelayMask;
    }
    v.write_position = t;
    v.previous_rpm = rpm;
}

int samples_to_make(int play_position, int write_position) {
    // Worked: play 1000, write 5000: 1000 + 4410 − 5000 = 410 samples. Write 6000: −590 becomes
    // 32178, over half the channel, so 0. Play 30000, write 1000: 33410 mod 32768 = 642.
    int distance = (play_position + kVoiceWriteAhead - write_position) % kVoiceChannelBytes;
    if (distance < 0) distance += kVoiceChannelBytes;
    if (distance > kVoiceChannelBytes / 2) return 0;  // the writer is still ahead
    return std::min(distance, kVoiceMaxBatch);
}

void voice_bytes(const EngineVoice& voice, int from, int count, uint8_t* out) {
    const float* line = voice.delay.data();
    for (int i = 0; i < count; ++i) {
        const float x = line[(from + i) & kDelayMask];
        // The line's −1..1 maps to 0..254 around 127; larger values, up to the ±16 the line
        // allows, are clamped. Example: 0.5 gives lround(190.5) = 191.
        const long b = std::lround(x * 127.0f + 127.0f);
        out[i] = uint8_t(std::clamp(b, 0L, 255L));
    }
}
