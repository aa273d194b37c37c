/*
 * Reads and writes the flaggers file and moves its three kinds of flagger during a race.
 * read_flaggers parses the records in file order, checks each placement with sane_place and
 * creates a billboard through place_billboard as each record is accepted; flaggers_text writes the
 * same layout back, and save_flaggers stores that text. animate_flaggers works from the race
 * state: the start flagger's position and picture follow the time since the drop, the lap board's
 * picture follows the leader's gate count, and gate flaggers take their second picture while a
 * checkpoint they watch has a fallen rider. Picture changes for the start flagger and the lap
 * board go through show, which passes each real change to the optional callback.
 */
#include "track/flaggers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/messages.h"
#include "core/tic.h"
#include "files/stream.h"
#include "track/height_field.h"
#include "track/timing_gates.h"
#include "track/track_files.h"

namespace {

// Rejects non-finite values and placements outside |x|, |z| <= 1e6, |y| <= 1e5, height 0..4096 and
// aspect 0..256. Both ends of the start walk are checked against one shared height and aspect.
bool sane_place(const float p[3], float height, float aspect) {
    for (float v : {p[0], p[1], p[2], height, aspect})
        if (!std::isfinite(v)) return false;
    return std::fabs(p[0]) <= 1e6f && std::fabs(p[2]) <= 1e6f && std::fabs(p[1]) <= 1e5f &&
           height >= 0 && height <= 4096 && aspect >= 0 && aspect <= 256;
}

// Reports a skipped record, e.g. "Bad lap board in 'flaggers' skipped"; a longer text would be cut
// to fit the 128-byte buffer.
void bad_record(const char* what) {
    char message[128];
    snprintf(message, sizeof message, "Bad %s in 'flaggers' skipped", what);
    print_message(message);
}

// The next picture name; false at the end of the file or at a name that is not a data name
// (which ends the file's reading, as the pictures after it would fall into the wrong places).
bool read_name(Stream* stream, std::string& out) {
    // The width 1023 leaves room for the terminator in the 1024-byte buffer.
    char name[1024];
    if (stream_scanf(stream, " %1023s", name) != 1) return false;
    if (!data_name_accepted(name, "Texture")) return false;
    out = name;
    return true;
}

int place_billboard(BillboardTable& billboards, const HeightField& hf, const TrackServices& services,
                    const float p[3], float height, float aspect, const std::string& texture) {
    return add_billboard(billboards, hf, services, p[0], p[1], p[2], height, aspect, texture);
}

void show(BillboardTable& billboards, int index, TextureId texture, int32_t tic,
          FlaggerTextureSwitch on_switch) {
    // An index outside the table (-1 for a flagger without a billboard) is ignored. An unchanged
    // picture returns before the callback, so on_switch fires only on a real change, and it sees
    // the old texture still in place.
    if (index < 0 || index >= int(billboards.billboards.size())) return;
    Billboard& b = billboards.billboards[size_t(index)];
    if (b.texture == texture) return;
    if (on_switch) on_switch(b.texture, texture, tic);
    b.texture = texture;
}

}  // namespace

void read_flaggers(Stream* stream, Flaggers& flaggers, BillboardTable& billboards,
                   const HeightField& hf, int checkpoint_count, const TrackServices& services) {
    StartFlagger& start = flaggers.start;
    float height, aspect, walk;
    // Fewer than nine numbers leaves the flaggers untouched and ends reading without a message. A
    // bad placement or a walk time outside 0..600 s resets the start flagger and also ends
    // reading, so no lap board or gate flagger is read after it.
    if (stream_scanf(stream, " [ %f %f %f ] [ %f %f %f ] %f %f %f ", &start.a[0], &start.a[1],
                     &start.a[2], &start.b[0], &start.b[1], &start.b[2], &height, &aspect, &walk) != 9)
        return;
    if (!sane_place(start.a, height, aspect) || !sane_place(start.b, height, aspect) ||
        !(walk >= 0 && walk <= 600)) {
        start = StartFlagger{};
        bad_record("start flagger");
        return;
    }
    start.height = height;
    start.aspect = aspect;
    start.walk_time = walk;
    // The billboard is placed at end A with the first picture. A missing name ends reading with
    // fewer than five names, which flaggers_text treats as an incomplete start flagger.
    for (int t = 0; t < 5; ++t) {
        std::string name;
        if (!read_name(stream, name)) return;
        if (t == 0)
            start.billboard = place_billboard(billboards, hf, services, start.a, height, aspect, name);
        start.textures[t] = load_track_texture(services, name);
        start.texture_names.push_back(name);
    }

    LapBoard& board = flaggers.lap_board;
    float p[3];
    std::string name;
    // A missing number or picture ends reading quietly; a bad placement is reported and ends it
    // too, leaving the board without a billboard.
    if (stream_scanf(stream, " [ %f %f %f ] %f %f ", &p[0], &p[1], &p[2], &height, &aspect) != 5 ||
        !read_name(stream, name))
        return;
    if (!sane_place(p, height, aspect)) {
        bad_record("lap board");
        return;
    }
    std::copy(p, p + 3, board.position);
    board.height = height;
    board.aspect = aspect;
    board.billboard = place_billboard(billboards, hf, services, p, height, aspect, name);
    board.textures[0] = load_track_texture(services, name);
    board.texture_names.push_back(name);
    // Pictures 1 to 3 follow the first. A missing one leaves the board with fewer than four names
    // and ends reading.
    for (int t = 1; t < 4; ++t) {
        if (!read_name(stream, name)) return;
        board.textures[t] = load_track_texture(services, name);
        board.texture_names.push_back(name);
    }

    // Gate flaggers repeat until a record fails to parse, which is how the file normally ends. A
    // record with a bad placement is skipped only after all its fields, both pictures included,
    // were consumed, so the next record starts in the right place.
    for (;;) {
        GateFlagger g;
        if (stream_scanf(stream, " [ %f %f %f ] %f %f %d %d %d %d", &g.position[0], &g.position[1],
                         &g.position[2], &g.height, &g.aspect, &g.gates[0], &g.gates[1], &g.gates[2],
                         &g.gates[3]) != 9 ||
            !read_name(stream, g.texture_names[0]) || !read_name(stream, g.texture_names[1]))
            return;
        if (!sane_place(g.position, g.height, g.aspect)) {
            bad_record("gate flagger");
            continue;
        }
        for (int& gate : g.gates)
            if (gate < -1 || gate >= checkpoint_count) gate = -1;
        g.billboard = place_billboard(billboards, hf, services, g.position, g.height, g.aspect,
                                      g.texture_names[0]);
        for (int t = 0; t < 2; ++t) g.textures[t] = load_track_texture(services, g.texture_names[t]);
        flaggers.gate_flaggers.push_back(std::move(g));
    }
}

std::string flaggers_text(const Flaggers& flaggers) {
    std::string text;
    const StartFlagger& s = flaggers.start;
    if (s.billboard < 0) return text;
    // %f writes six decimals, so a value read back from this text is rounded to the nearest
    // millionth.
    append_format(text, "[%f %f %f] [%f %f %f] %f %f %f\n", double(s.a[0]), double(s.a[1]),
                  double(s.a[2]), double(s.b[0]), double(s.b[1]), double(s.b[2]), double(s.height),
                  double(s.aspect), double(s.walk_time));
    for (const std::string& name : s.texture_names) append_format(text, "%s\n", name.c_str());
    const LapBoard& board = flaggers.lap_board;
    if (s.texture_names.size() < 5 || board.billboard < 0) return text;
    append_format(text, "[%f %f %f] %f %f", double(board.position[0]), double(board.position[1]),
                  double(board.position[2]), double(board.height), double(board.aspect));
    for (const std::string& name : board.texture_names) append_format(text, " %s", name.c_str());
    text += "\n";
    if (board.texture_names.size() < 4) return text;
    for (const GateFlagger& g : flaggers.gate_flaggers)
        append_format(text, "[%f %f %f] %f %f %d %d %d %d %s %s\n", double(g.position[0]),
                      double(g.position[1]), double(g.position[2]), double(g.height), double(g.aspect),
                      g.gates[0], g.gates[1], g.gates[2], g.gates[3], g.texture_names[0].c_str(),
                      g.texture_names[1].c_str());
    return text;
}

bool save_flaggers(const Flaggers& flaggers, const std::string& dir) {
    if (save_data_file(dir + "/flaggers", flaggers_text(flaggers))) return true;
    print_message("Can't open 'flaggers'\n");
    return false;
}

void animate_flaggers(Flaggers& flaggers, BillboardTable& billboards, TimingGates& gates,
                      const HeightField& hf, const FlaggerRace& race, FlaggerTextureSwitch on_switch) {
    const int first = gates.first_lap_gates, per_lap = gates.gates_per_lap;
    // A track with neither first-lap nor per-lap gates has no laps to count. Returning here also
    // leaves the checkpoints' rider_down marks as they were.
    if (first == 0 && per_lap == 0) return;
    const double t = double(race.tic) * kTicSeconds;
    // s is the drop rounded down to whole seconds: a start_tic at 3.7 s gives s = 3, so the
    // pictures change at 3.1, 3.4 and 4 s and the walk starts at 4 s.
    const double s = std::floor(double(race.start_tic) * kTicSeconds);

    // The start flagger steps back a second after the drop and walks to B.
    StartFlagger& start = flaggers.start;
    if (start.billboard >= 0 && start.billboard < int(billboards.billboards.size())) {
        const double walk = start.walk_time;
        // f is the share of the walk done. With walk = 2 and s = 3, t = 5 gives (5 - 4) / 2 = 0.5,
        // halfway from A to B. A walk of 0 jumps to B at s + 1. The terrain height under the
        // current point is added, as A and B give y above the ground.
        const double f = walk > 0 ? std::clamp((t - (s + 1)) / walk, 0.0, 1.0) : (t >= s + 1 ? 1.0 : 0.0);
        Billboard& b = billboards.billboards[size_t(start.billboard)];
        b.x = float(start.a[0] + (start.b[0] - start.a[0]) * f);
        b.z = float(start.a[2] + (start.b[2] - start.a[2]) * f);
        b.y = float(start.a[1] + (start.b[1] - start.a[1]) * f) + elevation_at(hf, b.x, b.z);
        // Picture 0 before s + 0.1, 1 until s + 0.4, 2 until s + 1, 3 while walking, 4 once at B.
        const int picture = t < s + 0.1 ? 0 : t < s + 0.4 ? 1 : t < s + 1 ? 2 : t < s + 1 + walk ? 3 : 4;
        show(billboards, start.billboard, start.textures[picture], race.tic, on_switch);
    }

    // The lap board shows the lap the leader completes at its next gate.
    LapBoard& board = flaggers.lap_board;
    if (board.billboard >= 0 && !race.order.empty()) {
        const int64_t g = race.order[0].gates_passed;
        // lap is the laps completed once the leader passes its next gate. With first = 3 and
        // per_lap = 5, g = 2 gives (3 - 3) / 5 + 1 = 1, g = 7 gives (8 - 3) / 5 + 1 = 2, and g
        // below 2 gives 0. last_gate is the g whose next gate ends lap `lap`: 7 for lap 2.
        const int64_t lap = per_lap != 0 && g + 1 >= first ? (g + 1 - first) / per_lap + 1 : 0;
        const int64_t last_gate = lap != 0 ? int64_t(per_lap) * (lap - 1) + first - 1 : 0;
        // Once the time limit has passed, and only while the leader sits at last_gate, the total
        // is cut to lap + extra_laps, never above lap_count.
        int64_t total = race.lap_count;
        // A race run by laps alone (no time limit) never runs out of time.
        if (race.race_length_tics > 0 && int64_t(race.start_tic) + race.race_length_tics <= race.tic &&
            g == last_gate)
            total = std::min<int64_t>(lap + race.extra_laps, race.lap_count);
        // Picture 3 when lap reaches the total, 2 one lap before it, 1 at halfway_lap, else 0.
        // With a total of 10, lap 9 shows 2 and lap 10 shows 3.
        const int picture = lap >= total ? 3 : lap == total - 1 ? 2 : lap == race.halfway_lap ? 1 : 0;
        show(billboards, board.billboard, board.textures[picture], race.tic, on_switch);
    }

    // Yellow flags where a fallen rider lies.
    for (Checkpoint& c : gates.checkpoints) c.rider_down = 0;
    // The marks are cleared on every call, so a rider who is back up loses its flag on the next
    // frame. A gate count past the first lap is folded into one lap: with first = 3 and per_lap =
    // 5, p = 9 gives 3 + 6 % 5 = 4, the index into gates.order.
    for (const FlaggerRider& rider : race.order) {
        if (!rider.down || rider.gates_passed < 0) continue;
        const int64_t p = rider.gates_passed;
        const int64_t in_lap = p < first ? p : per_lap != 0 ? first + (p - first) % per_lap : 0;
        if (in_lap >= int64_t(gates.order.size())) continue;
        int checkpoint = gates.order[size_t(in_lap)];
        // Entries at or above kGateMark carry that mark; subtracting it leaves the checkpoint
        // number.
        if (checkpoint >= kGateMark) checkpoint -= kGateMark;
        if (checkpoint >= 0 && checkpoint < int(gates.checkpoints.size()))
            gates.checkpoints[size_t(checkpoint)].rider_down = 1;
    }
    // A flagger waves (picture 1) when any checkpoint it watches has a rider down. The texture is
    // written directly rather than through show, so on_switch is not called for gate flaggers.
    for (GateFlagger& flagger : flaggers.gate_flaggers) {
        bool waving = false;
        for (int gate : flagger.gates)
            if (gate >= 0 && gate < int(gates.checkpoints.size()) && gates.checkpoints[size_t(gate)].rider_down)
                waving = true;
        if (flagger.billboard >= 0 && flagger.billboard < int(billboards.billboards.size()))
            billboards.billboards[size_t(flagger.billboard)].texture = flagger.textures[waving ? 1 : 0];
    }
}
