/*
 * Reads, writes and applies the timing-gate layout. read_timing_gates parses the start positions
 * (adding a gate-segment statue for each), the checkpoint discs and the two raw lap orders, then
 * passes the orders to set_lap_orders, which normalizes the entries and decides whether timing is
 * active. During a race, update_gate_crossings uses gate_of and lap_end to map a rider's running
 * gate index onto checkpoints, and records the tic of each crossing. timing_gates_text writes the
 * same sections back in the form the reader accepts.
 */
#include "track/timing_gates.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "core/math.h"
#include "core/messages.h"
#include "files/stream.h"
#include "platform/log.h"
#include "track/statues.h"
#include "track/track_files.h"

namespace {

// An order value as read: negative becomes 0, values above 99999 are marked, and the checkpoint
// number is limited to the last checkpoint.
int32_t order_entry(int32_t value, int checkpoints) {
    if (value < 0) value = 0;
    bool marked = value >= kGateMark;
    // With 5 checkpoints, 100007 keeps its mark and becomes 100004, while 3 stays 3. There must be
    // at least one checkpoint, or the limit would be -1.
    int32_t checkpoint = std::min(value % kGateMark, int32_t(checkpoints - 1));
    return marked ? checkpoint + kGateMark : checkpoint;
}

// Counts the entries without the mark, which are the computer riders' section boundaries.
int unmarked(const std::vector<int32_t>& entries) {
    return int(std::count_if(entries.begin(), entries.end(),
                             [](int32_t e) { return e < kGateMark; }));
}

}  // namespace

// The first first_lap_gates indices map straight onto order entries, and later ones wrap within
// the normal-lap block. With 4 first-lap and 3 normal-lap gates, k = 9 gives entry 4 + (5 % 3) =
// 6. The mark is removed from the result. The counts must match order, as set_lap_orders leaves
// them.
int gate_of(const TimingGates& gates, int k) {
    int first = gates.first_lap_gates;
    int per_lap = gates.gates_per_lap;
    if (k < 0 || per_lap <= 0) return -1;
    int entry = k < first ? k : first + (k - first) % per_lap;
    int32_t value = gates.order[size_t(entry)];
    return value >= kGateMark ? value - kGateMark : value;
}

// Counts gates after the first lap. With 4 first-lap and 3 normal-lap gates, k = 3, 6 and 9 end a
// lap (after = 0, 3 and 6), while k = 4 gives after = 1.
bool lap_end(const TimingGates& gates, int k) {
    if (gates.gates_per_lap <= 0) return false;
    int after = k + 1 - gates.first_lap_gates;
    return after >= 0 && after % gates.gates_per_lap == 0;
}

void set_lap_orders(TimingGates& gates, const std::vector<int32_t>& first_lap,
                    const std::vector<int32_t>& normal_lap) {
    // Everything is reset first, so any early return leaves timing inactive with an empty order.
    gates.order.clear();
    gates.first_lap_gates = gates.gates_per_lap = 0;
    gates.unmarked_first_lap = gates.unmarked_normal_lap = 0;
    gates.timing_active = false;
    int checkpoints = int(gates.checkpoints.size());
    // order_entry clamps to checkpoints - 1, which needs at least one checkpoint.
    if (checkpoints == 0) return;

    std::vector<int32_t> first, normal;
    for (int32_t v : first_lap) first.push_back(order_entry(v, checkpoints));
    for (int32_t v : normal_lap) normal.push_back(order_entry(v, checkpoints));
    // When there are too few entries or boundaries, the lists are dropped and the reset state
    // stays.
    if (first.size() <= 2 || normal.size() <= 2 || unmarked(first) <= 2 || unmarked(normal) <= 2)
        return;

    gates.first_lap_gates = int(first.size());
    gates.gates_per_lap = int(normal.size());
    gates.unmarked_first_lap = unmarked(first);
    gates.unmarked_normal_lap = unmarked(normal);
    // The first-lap block comes first and the normal-lap block follows it, which is the layout
    // gate_of indexes.
    gates.order = first;
    gates.order.insert(gates.order.end(), normal.begin(), normal.end());
    gates.timing_active = true;
}

bool update_gate_crossings(const TimingGates& gates, float x, float z, int32_t tic,
                           int32_t& gates_passed, std::vector<int32_t>& gate_crossings) {
    if (!gates.timing_active) return false;
    // Two gates back first (only to fill a gap), then the next gate and up to two beyond it.
    // The gate just behind is never taken again.
    static constexpr int kOffsets[] = {-3, -2, 0, 1, 2};
    bool missing_noted = false;
    for (int offset : kOffsets) {
        // gates_passed is the index of the next gate, so offset 0 is the gate the rider should
        // cross now.
        int k = gates_passed + offset;
        if (k < 0) continue;
        // A gate is missing when no crossing is stored for it, either past the vector's end or
        // marked -1. missing_noted carries over to the later offsets of this scan.
        bool missing = size_t(k) >= gate_crossings.size() || gate_crossings[size_t(k)] == -1;
        if (missing) missing_noted = true;

        // gate_of cannot return -1 here, because timing is active (so gates_per_lap is positive)
        // and k is not negative.
        const Checkpoint& gate = gates.checkpoints[size_t(gate_of(gates, k))];
        float dx = x - gate.centre[0];
        float dz = z - gate.centre[2];
        // Only the horizontal plane counts: the point must lie within radius of the centre in x
        // and z, and on the side the direction points to (a dot product not below 0). y is
        // ignored.
        bool crossed = dx * dx + dz * dz <= gate.radius * gate.radius &&
                       dx * gate.direction[0] + dz * gate.direction[2] >= 0.0f;
        if (!crossed) {
            if (lap_end(gates, k) && missing) return false;  // a lap's finish cannot be skipped
            continue;
        }
        // A gate behind is taken only when it, or a gate further back in this scan, has no
        // crossing, so a recorded crossing behind is not overwritten.
        if (offset < 0 && !missing_noted) continue;
        // Gates skipped by running ahead get -1. With gates_passed 5 and a crossing at offset 2,
        // the vector grows to 8 entries: 5 and 6 become -1 and 7 gets the tic.
        if (gate_crossings.size() <= size_t(k)) gate_crossings.resize(size_t(k) + 1, -1);
        gate_crossings[size_t(k)] = tic;
        // This also applies to a gap behind: filling gate 7 while gates_passed is 10 sets
        // gates_passed to 8.
        gates_passed = k + 1;
        return true;
    }
    return false;
}

namespace {


// Rejects the group when any value is infinite or NaN, since a successful numeric read alone does
// not rule these out.
bool finite(std::initializer_list<float> values) {
    for (float v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

// Skips blanks within the line; false at the end of the line or of the data.
bool more_on_line(Stream* stream) {
    int c;
    while ((c = peek_char(stream)) == ' ' || c == '\t' || c == '\r') read_char(stream);
    return c >= 0 && c != '\n';
}

void skip_rest_of_line(Stream* stream) {
    int c;
    // Consumes the line feed too, so the next read starts on the following line.
    while ((c = read_char(stream)) >= 0 && c != '\n') {
    }
}

// A word followed by white space or the end of the data.
bool next_word_is(Stream* stream, const char* expected) {
    char word[1024];
    // The leading space in the format skips any white space before the word, line breaks included.
    return stream_scanf(stream, " %1023s", word) == 1 && strcmp(word, expected) == 0;
}

// The file writes an empty name as "null", and timing_gates_text writes it back the same way.
std::string name_or_none(const char* word) { return strcmp(word, "null") == 0 ? "" : word; }

// One start position per line, each placing a gate segment 3 ft in front of it. The section ends
// at a line that does not start with a position; it is followed by the checkpoints only when that
// line's first word is "checkpoints:".
bool read_start_section(Stream* stream, TimingGates& gates, StatueTable& statues,
                        const HeightField& hf, const TrackServices& services) {
    // Drops whatever follows the "startinggate:" keyword on its line.
    skip_rest_of_line(stream);
    for (;;) {
        // Returning false here stops the whole file, so no checkpoints or lap orders are read.
        if (!more_on_line(stream)) return false;  // an empty line, or the end
        if (peek_char(stream) != '[' || int(gates.start_positions.size()) >= kMaxStartPositions)
            return next_word_is(stream, "checkpoints:");
        StartPosition p;
        if (stream_scanf(stream, "[ %f %f %f ] %f", &p.x, &p.y, &p.z, &p.heading) != 4 ||
            !finite({p.x, p.y, p.z, p.heading}))
            return false;
        // Up to three optional words override the model, texture and shape, in that order; the
        // defaults stay for the rest.
        std::string names[3] = {kDefaultGateModel, kDefaultGateTexture, kDefaultGateShape};
        for (std::string& name : names) {
            char word[1024];
            if (!more_on_line(stream) || stream_scanf(stream, "%1023s", word) != 1) break;
            name = name_or_none(word);
        }
        skip_rest_of_line(stream);

        // Headings outside -pi..pi are wrapped. For 4.0, turns is about 1.137, and its fraction
        // maps back to about -2.283, which is 4.0 - 2pi.
        if (p.heading < -kPiF || p.heading > kPiF) {
            double turns = (double(p.heading) + kPiF) / (2 * kPiF);
            p.heading = float(2 * kPiF * (turns - std::floor(turns)) - kPiF);
        }
        // Heading 0 puts the segment at z - 3. The returned statue index links the position to its
        // segment.
        p.statue = add_statue(statues, hf, services, p.x - 3 * std::sin(p.heading), p.y,
                              p.z - 3 * std::cos(p.heading), p.heading, names[0], names[1],
                              names[2]);
        gates.start_positions.push_back(p);
    }
}

void read_checkpoints(Stream* stream, TimingGates& gates) {
    // Reads until a line fails to parse as a checkpoint (normally at the "firstlap:" keyword) or
    // 256 are held. The trailing space in the format moves past the line break.
    while (int(gates.checkpoints.size()) < kMaxCheckpoints) {
        Checkpoint c;
        if (stream_scanf(stream, "%f [ %f %f %f ] [ %f %f %f ] ", &c.radius, &c.centre[0],
                         &c.centre[1], &c.centre[2], &c.direction[0], &c.direction[1],
                         &c.direction[2]) != 7 ||
            !finite({c.radius, c.centre[0], c.centre[1], c.centre[2], c.direction[0],
                     c.direction[1], c.direction[2]}))
            return;
        gates.checkpoints.push_back(c);
    }
}

std::vector<int32_t> read_lap_order(Stream* stream) {
    std::vector<int32_t> order;
    int v;
    // Values are kept raw here; negative and out-of-range checkpoint numbers are corrected only by
    // set_lap_orders.
    while (int(order.size()) < kMaxLapEntries && stream_scanf(stream, "%d", &v) == 1)
        order.push_back(v);
    return order;
}

}  // namespace

void read_timing_gates(Stream* stream, TimingGates& gates, StatueTable& statues,
                       const HeightField& hf, const TrackServices& services) {
    // Resetting first means an early return keeps only the parts read so far, with timing inactive
    // unless set_lap_orders succeeds. Start-gate statues already added stay in the statue table.
    gates = TimingGates{};
    char word[1024];
    if (stream_scanf(stream, " %1023s", word) != 1) return;
    if (strcmp(word, "startinggate:") == 0) {
        if (!read_start_section(stream, gates, statues, hf, services)) return;
    } else if (strcmp(word, "checkpoints:") != 0) {
        return;
    }
    read_checkpoints(stream, gates);
    if (!next_word_is(stream, "firstlap:")) return;
    std::vector<int32_t> first = read_lap_order(stream);
    if (!next_word_is(stream, "normallap:")) return;
    std::vector<int32_t> normal = read_lap_order(stream);
    set_lap_orders(gates, first, normal);
    if (gates.timing_active && services.debug_level > 0)
        log_printf("Found %d timing gates, first lap has %d gates, normal lap has %d\n",
                   int(gates.checkpoints.size()), gates.first_lap_gates, gates.gates_per_lap);
}

std::string timing_gates_text(const TimingGates& gates, const StatueTable& statues) {
    std::string text;
    // Empty names become "null", matching name_or_none in the reader.
    auto name = [](const std::string& n) { return n.empty() ? "null" : n.c_str(); };
    if (!gates.start_positions.empty()) text += "startinggate:\n";
    for (const StartPosition& p : gates.start_positions) {
        append_format(text, "[%f %f %f] %f", double(p.x), double(p.y), double(p.z),
                      double(p.heading));
        const Statue* segment =
            p.statue >= 0 && size_t(p.statue) < statues.statues.size() ? &statues.statues[size_t(p.statue)] : nullptr;
        // A segment with all three default names, or a position without a valid statue, gets a
        // bare line, and the reader fills in the defaults again.
        if (!segment || (segment->model_name == kDefaultGateModel &&
                         segment->texture_name == kDefaultGateTexture &&
                         segment->shape_name == kDefaultGateShape))
            text += "\n";
        else
            append_format(text, " %s %s %s\n", name(segment->model_name),
                          name(segment->texture_name), name(segment->shape_name));
    }
    if (!gates.checkpoints.empty()) text += "checkpoints:\n";
    for (const Checkpoint& c : gates.checkpoints)
        append_format(text, "%f [%f %f %f] [%f %f %f]\n", double(c.radius), double(c.centre[0]),
                      double(c.centre[1]), double(c.centre[2]), double(c.direction[0]),
                      double(c.direction[1]), double(c.direction[2]));
    auto lap = [&](const char* title, int from, int count) {
        // An inactive layout has both counts at 0, so neither lap line is written and a reread
        // keeps timing inactive.
        if (count <= 0) return;
        text += title;
        for (int e = from; e < from + count; ++e) append_format(text, "%d ", gates.order[size_t(e)]);
        text += "\n";
    };
    lap("firstlap:\n", 0, gates.first_lap_gates);
    lap("normallap:\n", gates.first_lap_gates, gates.gates_per_lap);
    return text;
}

bool write_timing_gates(const TimingGates& gates, const StatueTable& statues,
                        const std::string& dir) {
    if (save_data_file(dir + "/timing_gates", timing_gates_text(gates, statues))) return true;
    print_message("Can't open 'timing_gates'\n");
    return false;
}
