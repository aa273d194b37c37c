/*
 * Keeps the computer riders' learned lines per section: it sizes the store from the timing gates,
 * maps gate counts to sections and folds every later lap onto one normal lap, stores new passages
 * as lines, evicts and prunes weak or crossing ones, and reads and writes each skill's text file.
 * offer_line and prune_lines both let line_score and eviction_choice decide which slot gives way.
 * read_lines clears the store and needs the layout from size_line_store first, because it refuses
 * a file with a different section count. All line ids come from the store's one counter, both when
 * a line is offered and when it is loaded.
 */
#include "race/lines.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <climits>
#include <cmath>

#include "core/messages.h"
#include "core/tic.h"
#include "files/stream.h"
#include "platform/log.h"
#include "track/track_files.h"

namespace {

// A section with more lines in use than this is pruned, two lines per round.
constexpr int kPrunedSectionLines = 43;
// Segment pairs one pruning may test for crossings (a fraction of a second). Learned lines are
// short and far below it; a file of sections full of hour-long lines would otherwise stall every
// race reset for many minutes, so past it the remaining pairs count as not crossing.
constexpr int64_t kPruneSegmentTests = int64_t(1) << 26;
// Equals kNoLineTime × 5/4, so a free slot passes offer_line's check for any time B up to
// kNoLineTime: 1 000 000 × 5/4 = 1 250 000.
constexpr int64_t kFreeSlotScore = 1250000;
constexpr int64_t kFailurePenaltyTics = 640;  // 5 s
// eviction_choice leaves succeeding lines alone while no more than this many succeed.
constexpr int kManySucceeding = 22;
constexpr float kSameSpeed = 0.0625f;
constexpr float kSameDistance2 = 0.00390625f;  // (1/16 ft)²
// Squared distance: starts nearer than 2 ft count as shared.
constexpr float kSharedStartDistance2 = 4.0f;  // 2 ft
// Limits halve_line_statistics brings file statistics under.
constexpr int32_t kMaxStatisticSum = 100000000;
constexpr int32_t kMaxStatisticCount = 65535;
constexpr int kMaxHalvings = 16;

const char* const kLinesFiles[kRobotSkills] = {"lines_novice", "lines_amateur", "lines_expert"};

// Gate indices past the first lap wrap onto the normal lap's entries. With first 10 and per_lap 6,
// k = 17 reads order[10 + 7 % 6] = order[11].
int order_entry(const TimingGates& gates, int k) {
    const int first = gates.first_lap_gates, per_lap = gates.gates_per_lap;
    return k < first ? gates.order[size_t(k)] : gates.order[size_t(first + (k - first) % per_lap)];
}

// Counts section boundaries among order[from..to), to excluded.
int unmarked_entries(const TimingGates& gates, int from, int to) {
    int count = 0;
    for (int i = from; i < to; ++i)
        if (gates.order[size_t(i)] < kGateMark) ++count;
    return count;
}

float distance2(const LineSample& a, const LineSample& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

double seconds(int64_t tics) { return double(tics) * kTicSeconds; }

// Whether segments ab and cd cross in the ground plane, each strictly between its ends.
bool segments_cross(const LineSample& a, const LineSample& b, const LineSample& c,
                    const LineSample& d) {
    // The cross product's sign tells which side of pq the point r lies on, and it is zero when
    // they are collinear. Because of the strict comparisons below, touching or collinear segments
    // never count as crossing.
    auto side = [](const LineSample& p, const LineSample& q, const LineSample& r) {
        return (double(q.x) - p.x) * (double(r.z) - p.z) - (double(q.z) - p.z) * (double(r.x) - p.x);
    };
    const double s1 = side(a, b, c), s2 = side(a, b, d);
    const double s3 = side(c, d, a), s4 = side(c, d, b);
    return ((s1 > 0 && s2 < 0) || (s1 < 0 && s2 > 0)) && ((s3 > 0 && s4 < 0) || (s3 < 0 && s4 > 0));
}

// Whether the lines cross in the ground plane. Each segment pair tested takes one from `budget`;
// when it runs out the rest of the pairs are taken as not crossing.
bool lines_cross(const Line& a, const Line& b, int64_t& budget) {
    // Each segment of `a` costs one whole row of b's segments up front. If the budget cannot cover
    // a row, the search stops and reports no crossing.
    const int64_t row = int64_t(b.samples.size()) - 1;
    for (size_t i = 0; i + 1 < a.samples.size(); ++i) {
        if (budget < row) return false;
        budget -= row;
        for (size_t j = 0; j + 1 < b.samples.size(); ++j)
            if (segments_cross(a.samples[i], a.samples[i + 1], b.samples[j], b.samples[j + 1]))
                return true;
    }
    return false;
}

// A line's extent in the ground plane: lines whose extents do not overlap cannot cross.
struct GroundBounds {
    float min_x = 0, max_x = 0, min_z = 0, max_z = 0;
};

GroundBounds ground_bounds(const Line& line) {
    // Needs at least one sample; prune_lines calls it only for lines of 2 or more.
    GroundBounds b{line.samples[0].x, line.samples[0].x, line.samples[0].z, line.samples[0].z};
    for (const LineSample& s : line.samples) {
        b.min_x = std::min(b.min_x, s.x);
        b.max_x = std::max(b.max_x, s.x);
        b.min_z = std::min(b.min_z, s.z);
        b.max_z = std::max(b.max_z, s.z);
    }
    return b;
}

bool bounds_overlap(const GroundBounds& a, const GroundBounds& b) {
    return a.min_x <= b.max_x && b.min_x <= a.max_x && a.min_z <= b.max_z && b.min_z <= a.max_z;
}

// Ordering among lines that cross equally many others: the tested line with the smaller mean
// time B, else the untested one with the smaller time B.
bool crossing_choice_replaces(const Line& later, const Line& choice) {
    // A tested line always beats an untested one. For example, a tested line with sum B 3000 over
    // 3 runs (mean 1000) replaces an untested one with time B 800.
    const bool later_tested = later.runs > 0, choice_tested = choice.runs > 0;
    if (later_tested != choice_tested) return later_tested;
    const int64_t later_time = later_tested ? int64_t(later.sum_b) / later.runs : later.time_b;
    const int64_t choice_time = choice_tested ? int64_t(choice.sum_b) / choice.runs : choice.time_b;
    return later_time < choice_time;
}

// Values that cannot come from a race are brought back into range; true when one was.
bool repair_statistics(Line& line) {
    bool repaired = false;
    // A time of zero or less, or above kNoLineTime, becomes kNoLineTime; a negative count becomes
    // 0.
    auto time = [&](int32_t& t) {
        if (t <= 0 || t > kNoLineTime) {
            t = kNoLineTime;
            repaired = true;
        }
    };
    auto count = [&](int32_t& n) {
        if (n < 0) {
            n = 0;
            repaired = true;
        }
    };
    time(line.time_a);
    time(line.time_b);
    time(line.best_a);
    time(line.best_b);
    count(line.runs);
    count(line.failures);
    count(line.sum_a);
    count(line.sum_b);
    return repaired;
}

bool finite_sample(const LineSample& s) {
    return std::isfinite(s.x) && std::isfinite(s.y) && std::isfinite(s.z) &&
           std::isfinite(s.speed) && std::isfinite(s.roll);
}

}  // namespace

// next_id is left alone, so ids stay unique across resizes. Every plan is sized to the section
// count and filled with 0 (no line).
void size_line_store(LineStore& store, const TimingGates& gates) {
    store.sections.clear();
    store.first_lap_sections = store.normal_lap_sections = 0;
    store.skill = -1;
    for (std::vector<int32_t>& plan : store.lap_plans) plan.clear();
    if (!gates.timing_active) return;
    store.first_lap_sections = gates.unmarked_first_lap;
    store.normal_lap_sections = gates.unmarked_normal_lap;
    const size_t count = size_t(store.first_lap_sections + store.normal_lap_sections);
    store.sections.resize(count);
    for (std::vector<int32_t>& plan : store.lap_plans) plan.assign(count, 0);
}

// Layout, plan sizes and next_id survive; only the lines and the plan ids are reset.
void clear_line_store(LineStore& store) {
    for (SectionLines& section : store.sections)
        for (Line& line : section) free_line(line);
    for (std::vector<int32_t>& plan : store.lap_plans) std::fill(plan.begin(), plan.end(), 0);
    store.skill = -1;
}

bool section_boundary(const TimingGates& gates, int k) {
    if (!gates.timing_active || k < 0) return false;
    return order_entry(gates, k) < kGateMark;
}

// Boundaries are counted through the first lap, then in whole normal laps, then in the part lap.
// With first_lap_gates 10, gates_per_lap 6 and 23 gates passed: unmarked_first_lap, plus 2 ×
// unmarked_normal_lap, plus the unmarked entries in order[10..11).
int section_of_gate_count(const TimingGates& gates, int gates_passed) {
    if (!gates.timing_active || gates_passed <= 0) return 0;
    const int first = gates.first_lap_gates, per_lap = gates.gates_per_lap;
    if (gates_passed < first) return unmarked_entries(gates, 0, gates_passed);
    const int beyond = gates_passed - first;
    return gates.unmarked_first_lap + beyond / per_lap * gates.unmarked_normal_lap +
           unmarked_entries(gates, first, first + beyond % per_lap);
}

// With first 4 and per_lap 3, section 11 folds to 4 + 7 % 3 = 5. Zero or negative sections fold to
// 0. Without a normal lap, indices are clamped to the last store section.
int fold_section(const LineStore& store, int section) {
    if (section <= 0) return 0;
    const int first = store.first_lap_sections, per_lap = store.normal_lap_sections;
    if (section < first || per_lap <= 0) return std::min(section, int(store.sections.size()) - 1);
    return first + (section - first) % per_lap;
}

SectionLines& store_section(LineStore& store, int section) {
    return store.sections[size_t(fold_section(store, section))];
}

const SectionLines& store_section(const LineStore& store, int section) {
    return store.sections[size_t(fold_section(store, section))];
}

int32_t new_line_id(LineStore& store) { return store.next_id++; }

// Linear search over every slot of every section. Ids of 0 or less never match, and free slots are
// skipped.
Line* find_line(LineStore& store, int32_t id) {
    if (id <= 0) return nullptr;
    for (SectionLines& section : store.sections)
        for (Line& line : section)
            if (line.id == id && !line.samples.empty()) return &line;
    return nullptr;
}

void free_line(Line& line) { line = Line{}; }

// Untested with time B 800 and one failure: 800 × 5/4 + 640 = 1640. Tested with sum B 3000, 3 runs
// and 1 failure: 1000 + 640 × 1/4 = 1160.
int64_t line_score(const Line& line) {
    if (line.samples.empty()) return kFreeSlotScore;
    if (line.runs < 1)
        return int64_t(line.time_b) * 5 / 4 + (line.failures > 0 ? kFailurePenaltyTics : 0);
    return int64_t(line.sum_b) / line.runs +
           kFailurePenaltyTics * line.failures / (int64_t(line.runs) + line.failures);
}

int eviction_choice(const SectionLines& section) {
    // A line succeeds when it has fewer failures than runs.
    int succeeding = 0;
    for (const Line& line : section)
        if (!line.samples.empty() && line.failures < line.runs) ++succeeding;
    int choice = -1;
    int64_t worst = 0;
    for (int i = 0; i < kLinesPerSection; ++i) {
        const Line& line = section[size_t(i)];
        if (line.samples.empty()) continue;
        // While 22 or fewer lines succeed, only lines that failed at least as often as they ran
        // can be chosen. If none qualifies, the result is -1.
        if (succeeding <= kManySucceeding && line.failures < line.runs) continue;
        bool shared_start = false;
        for (int j = 0; j < kLinesPerSection && !shared_start; ++j) {
            const Line& other = section[size_t(j)];
            shared_start = j != i && !other.samples.empty() &&
                           distance2(line.samples[0], other.samples[0]) < kSharedStartDistance2;
        }
        // A line that starts where no other does keeps a way into the section open.
        int64_t score = line_score(line);
        // A lone start's score of 1600 counts as 1200, so such a line is less likely to go.
        if (!shared_start) score = score * 3 / 4;
        // Strict comparison: among equal scores the lowest slot is kept as the choice.
        if (choice < 0 || score > worst) {
            choice = i;
            worst = score;
        }
    }
    return choice;
}

// Lines of different sample counts never match, however close their paths.
bool same_line(const std::vector<LineSample>& a, const Line& b) {
    if (a.size() != b.samples.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::fabs(a[i].speed - b.samples[i].speed) > kSameSpeed) return false;
        if (distance2(a[i], b.samples[i]) > kSameDistance2) return false;
    }
    return true;
}

CandidateOutcome offer_line(LineStore& store, int section, const std::vector<LineSample>& samples,
                            int32_t time_a, int32_t time_b, bool verbose) {
    SectionLines& lines = store_section(store, section);
    // An empty passage counts as a duplicate, so no line is ever stored with no samples, since
    // that would read as a free slot.
    bool duplicate = samples.empty();
    for (const Line& line : lines) duplicate = duplicate || same_line(samples, line);
    if (duplicate) {
        if (verbose) log_printf("auto pilot: %d rejected (duplicate)\n", section);
        return CandidateOutcome::Duplicate;
    }
    // The first free slot is taken before any line is evicted.
    int slot = -1;
    for (int i = 0; i < kLinesPerSection && slot < 0; ++i)
        if (lines[size_t(i)].samples.empty()) slot = i;
    if (slot < 0) slot = eviction_choice(lines);
    // The slot must score at least 5/4 of the new time B. Against a slot scoring 1160, a time B of
    // 900 gives 1125 and is stored; 950 gives 1187 and is refused.
    if (slot < 0 || line_score(lines[size_t(slot)]) < int64_t(time_b) * 5 / 4) {
        if (verbose) log_printf("auto pilot: %d rejected (too slow)\n", section);
        return CandidateOutcome::TooSlow;
    }
    Line& line = lines[size_t(slot)];
    if (verbose && !line.samples.empty()) {
        const double mean_a = line.runs > 0 ? seconds(line.sum_a) / line.runs : 0;
        const double mean_b = line.runs > 0 ? seconds(line.sum_b) / line.runs : 0;
        log_printf("auto pilot: evicting %d (times: %.2f %.2f tested (%d %d): %.2f %.2f repl: %f "
                   "%f)\n",
                   section, seconds(line.time_a), seconds(line.time_b), line.runs, line.failures,
                   mean_a, mean_b, seconds(time_a), seconds(time_b));
    }
    // A full reset clears the old line's statistics and last_used before the new passage and a
    // fresh id are set.
    line = Line{};
    line.samples = samples;
    line.time_a = time_a;
    line.time_b = time_b;
    line.id = new_line_id(store);
    return CandidateOutcome::Stored;
}

// Tests every segment pair with no budget and no bounds check, so the cost grows with the product
// of the sample counts.
int line_crossings(const SectionLines& section, int index) {
    const Line& line = section[size_t(index)];
    if (line.samples.size() < 2) return 0;
    int count = 0;
    for (int j = 0; j < kLinesPerSection; ++j) {
        const Line& other = section[size_t(j)];
        int64_t unbounded = INT64_MAX;
        if (j != index && other.samples.size() >= 2 && lines_cross(line, other, unbounded)) ++count;
    }
    return count;
}

void prune_lines(LineStore& store) {
    // One budget covers every section of a pruning. Once it is spent, later pairs count as not
    // crossing, and those sections shrink by eviction alone.
    int64_t budget = kPruneSegmentTests;
    for (SectionLines& section : store.sections) {
        int in_use = 0;
        for (const Line& line : section)
            if (!line.samples.empty()) ++in_use;
        if (in_use <= kPrunedSectionLines) continue;
        // Which pairs cross is found once: freeing a line only takes its own crossings away.
        std::array<std::bitset<kLinesPerSection>, kLinesPerSection> crosses;
        std::array<GroundBounds, kLinesPerSection> bounds;
        // Only lines of 2 or more samples get bounds; the others keep zero bounds and are excluded
        // by the size test below.
        for (int i = 0; i < kLinesPerSection; ++i)
            if (section[size_t(i)].samples.size() >= 2) bounds[size_t(i)] = ground_bounds(section[size_t(i)]);
        for (int i = 0; i < kLinesPerSection; ++i)
            for (int j = i + 1; j < kLinesPerSection; ++j) {
                const Line &a = section[size_t(i)], &b = section[size_t(j)];
                if (a.samples.size() < 2 || b.samples.size() < 2 ||
                    !bounds_overlap(bounds[size_t(i)], bounds[size_t(j)]) ||
                    !lines_cross(a, b, budget))
                    continue;
                crosses[size_t(i)][size_t(j)] = crosses[size_t(j)][size_t(i)] = true;
            }
        // Counts only partners that still have samples, so a freed line drops out of every count
        // without the bitsets being rebuilt.
        auto crossings_of = [&](int i) {
            int count = 0;
            if (section[size_t(i)].samples.size() < 2) return 0;
            for (int j = 0; j < kLinesPerSection; ++j)
                count += crosses[size_t(i)][size_t(j)] && section[size_t(j)].samples.size() >= 2;
            return count;
        };
        while (in_use > kPrunedSectionLines) {
            int choice = -1, most = 0;
            for (int i = 0; i < kLinesPerSection; ++i) {
                const int crossings = crossings_of(i);
                // A line that crosses none is never picked here; in that case the round relies on
                // eviction_choice alone.
                if (crossings == 0) continue;
                if (crossings > most ||
                    (crossings == most && crossing_choice_replaces(section[size_t(i)],
                                                                   section[size_t(choice)]))) {
                    choice = i;
                    most = crossings;
                }
            }
            if (choice >= 0) free_line(section[size_t(choice)]);
            // The eviction choice is made after the crossing line is freed, so it sees the section
            // without it.
            const int evicted = eviction_choice(section);
            if (evicted >= 0) free_line(section[size_t(evicted)]);
            in_use -= 2;
        }
    }
}

void halve_line_statistics(Line& line) {
    // Works on 64-bit copies, and each sum is rebuilt from its per-run mean. For example, runs 100
    // 000 with sum B 200 000 000 becomes runs 50 000 and sum B 50 000 × 2000 = 100 000 000, which
    // ends the rounds.
    int64_t runs = line.runs, failures = line.failures, sum_a = line.sum_a, sum_b = line.sum_b;
    for (int round = 0; round < kMaxHalvings &&
                        (sum_b > kMaxStatisticSum || runs > kMaxStatisticCount ||
                         failures > kMaxStatisticCount);
         ++round) {
        // The sums keep their mean per run; with no runs they mean nothing.
        const int64_t halved = runs / 2;
        sum_a = runs > 0 ? halved * (sum_a / runs) : 0;
        sum_b = runs > 0 ? halved * (sum_b / runs) : 0;
        runs = halved;
        failures /= 2;
    }
    // After 16 rounds values can still be too large, so each one is also clamped.
    line.sum_a = int32_t(std::min<int64_t>(sum_a, kMaxStatisticSum));
    line.sum_b = int32_t(std::min<int64_t>(sum_b, kMaxStatisticSum));
    line.runs = int32_t(std::min<int64_t>(runs, kMaxStatisticCount));
    line.failures = int32_t(std::min<int64_t>(failures, kMaxStatisticCount));
}

const char* lines_file_name(int skill) {
    // A skill out of range is clamped, so the exploring skill 3 uses the expert file.
    return kLinesFiles[std::clamp(skill, 0, kRobotSkills - 1)];
}

std::string lines_file_path(const std::string& track_dir, int skill) {
    return "@" + track_dir + "/" + lines_file_name(skill);
}

bool read_lines(LineStore& store, Stream* stream, const char* name, bool verbose) {
    // Even a failed read leaves the store cleared with its layout kept.
    clear_line_store(store);
    if (!stream || !have_line_store(store)) return false;
    int file_sections = 0;
    // The header is the literal "ct03" followed by the section count, as lines_text writes it.
    if (stream_scanf(stream, " ct03 %d", &file_sections) != 1) {
        print_message(("'" + std::string(name) + "' is not a lines file").c_str());
        return false;
    }
    const int sections = int(store.sections.size());
    if (file_sections != sections) {
        log_printf("'%s' has %d sections, the track %d: not used\n", name, file_sections,
                   sections);
        return false;
    }
    int bad_lines = 0, dropped = 0, loaded = 0;
    bool ended = false;
    for (int s = 0; s < sections && !ended; ++s) {
        SectionLines& section = store.sections[size_t(s)];
        int count = 0;
        // However large the count, each line read takes its text from the file.
        if (stream_scanf(stream, " %d", &count) != 1 || count < 0) {
            ended = true;
            break;
        }
        int slot = 0;
        for (int n = 0; n < count; ++n) {
            int v[9];
            if (stream_scanf(stream, " %d %d %d %d %d %d %d %d %d ", &v[0], &v[1], &v[2], &v[3],
                             &v[4], &v[5], &v[6], &v[7], &v[8]) != 9 ||
                v[0] < 0 || v[0] > kMaxLineSamples) {
                ended = true;
                break;
            }
            // A sample out of range spoils its line; one that does not parse also loses the
            // place in the file, so the next record read will most likely end the reading.
            std::vector<LineSample> samples;
            // Capped so a large count in the file does not reserve memory before its samples have
            // parsed.
            samples.reserve(size_t(std::min(v[0], 1024)));
            bool parsed = true, finite = true;
            for (int i = 0; i < v[0] && parsed; ++i) {
                LineSample sample;
                parsed = stream_scanf(stream, " [ %f %f %f ] %f %f ", &sample.x, &sample.y,
                                      &sample.z, &sample.speed, &sample.roll) == 5;
                finite = finite && finite_sample(sample);
                if (parsed) samples.push_back(sample);
            }
            // Lines beyond the section's slots are still read, which keeps the place in the file
            // before they are dropped.
            if (slot >= kLinesPerSection) {
                ++dropped;
                continue;
            }
            if (!parsed || !finite) {
                ++bad_lines;
                continue;
            }
            // A line of zero samples is skipped without being counted as damaged.
            if (samples.empty()) continue;
            Line& line = section[size_t(slot++)];
            line.samples = std::move(samples);
            line.time_a = v[1];
            line.time_b = v[2];
            line.runs = v[3];
            line.best_a = v[4];
            line.best_b = v[5];
            line.sum_a = v[6];
            line.sum_b = v[7];
            line.failures = v[8];
            // A repaired line is kept but reported among the damaged ones.
            if (repair_statistics(line)) ++bad_lines;
            halve_line_statistics(line);
            line.id = new_line_id(store);
            ++loaded;
        }
        if (verbose) log_printf("%d: %d\n", s, slot);
    }
    // All problems of one file are reported in a single message.
    if (ended || bad_lines > 0 || dropped > 0) {
        char text[256];
        snprintf(text, sizeof text,
                 "'%s': %d lines read, %d damaged lines skipped, %d beyond %d a section dropped%s",
                 name, loaded, bad_lines, dropped, kLinesPerSection,
                 ended ? ", the rest unreadable" : "");
        print_message(text);
    }
    // True only when at least one line was loaded.
    return loaded > 0;
}

// Writes only lines in use, each section's count first. Ids and last_used are not written; %f
// keeps six decimals of each sample value.
std::string lines_text(const LineStore& store) {
    std::string out;
    append_format(out, "ct03 %d\n", int(store.sections.size()));
    for (const SectionLines& section : store.sections) {
        int in_use = 0;
        for (const Line& line : section)
            if (!line.samples.empty()) ++in_use;
        append_format(out, "%d\n", in_use);
        for (const Line& line : section) {
            if (line.samples.empty()) continue;
            append_format(out, "%d %d %d %d %d %d %d %d %d\n", int(line.samples.size()),
                          line.time_a, line.time_b, line.runs, line.best_a, line.best_b,
                          line.sum_a, line.sum_b, line.failures);
            for (const LineSample& s : line.samples)
                append_format(out, "[%f %f %f] %f %f\n", double(s.x), double(s.y), double(s.z),
                              double(s.speed), double(s.roll));
        }
    }
    return out;
}

bool write_lines(const LineStore& store, const std::string& track_dir) {
    // A file is written only when there is a layout and the store knows which skill it was read
    // for.
    if (!have_line_store(store) || store.skill < 0) return false;
    const std::string path = lines_file_path(track_dir, store.skill);
    if (save_data_file(path, lines_text(store))) return true;
    print_message(("Can't write '" + path + "'").c_str());
    return false;
}
