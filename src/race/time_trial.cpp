#include "race/time_trial.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "bike/rider_assembly.h"
#include "files/file_index.h"
#include "files/stream.h"
#include "race/demo.h"
#include "race/line_learning.h"
#include "race/playback.h"
#include "race/results.h"
#include "race/rider_placement.h"
#include "track/track.h"

namespace {

constexpr char kLapDemo[] = "lastlap.qxdemo";
constexpr char kFastLapDemo[] = "fastlap.qxdemo";
constexpr int kCopyBlockBytes = 1024;

std::string track_file(const RaceState& race, const char* name) {
    return "@" + race.track->dir + "/" + name;
}

bool file_exists(const std::string& name) {
    return UniqueStream(stream_open(name.c_str(), "rb")) != nullptr;
}

// The lap just recorded becomes the fast lap, through a temporary file so that a failed copy
// keeps the old one.
void keep_lap_as_fast_lap(const RaceState& race) {
    const std::string target = track_file(race, kFastLapDemo);
    const std::string temporary = target + ".tmp";
    UniqueStream in(stream_open(track_file(race, kLapDemo).c_str(), "rb"));
    if (!in) return;
    Stream* out = stream_open(temporary.c_str(), "wb");
    if (!out) return;
    char block[kCopyBlockBytes];
    size_t got;
    bool ok = true;
    while (ok && (got = read_bytes(in.get(), block, sizeof block)) > 0)
        ok = write_bytes(out, block, got) == got;
    ok = stream_close(out) && ok;
    if (!ok || !replace_file(temporary.c_str(), target.c_str())) {
        std::remove(home_path(temporary.c_str()).c_str());
        report_failed_save("Can't save the fast lap " + home_path(target.c_str()));
    }
}

// The attempt is over: the ghost's demo closes, the lap's recording is finished and the ghosts
// go.
void end_attempt(RaceState& race) {
    demo_close_playback(race);
    demo_record_step(race, true);
    demo_stop_recording(race);
    race.ghost_count = 0;
    for (int slot = 1; slot < kRiderSlots; ++slot) {
        free_slot_rider(race, slot);
        race.slots[size_t(slot)].name.clear();
        // The next ghost in the slot must not be posed from this one's states.
        clear_history(race.slots[size_t(slot)].history);
    }
}

// Gate first_lap_gates - 1, the finish line, is the next gate to pass.
void ride_to_the_finish(RaceState& race, Rider& rider) {
    set_gates_passed(rider, race.first_lap_gates > 0 ? race.first_lap_gates - 1 : 0);
}

// The riders of the fast lap, as ghosts in the slots from 1 on, riding to the finish line. A
// missing or unreadable fast lap leaves no ghost.
void load_fast_lap_ghosts(RaceState& race) {
    const TrackList no_tracks;  // the ghost plays on the track it was recorded on
    if (!race.physics || !demo_open_playback(race, nullptr, no_tracks)) return;
    add_demo_riders(race);
    for (int slot = 1; slot < kRiderSlots; ++slot)
        if (Rider* ghost = race.slots[size_t(slot)].rider) ride_to_the_finish(race, *ghost);
}

// A new attempt: the fast lap's ghosts, and a new lap recording with its first block.
void start_attempt(RaceState& race) {
    load_fast_lap_ghosts(race);
    DemoRecordingSetup setup;
    for (const RaceSlot& s : race.slots) setup.names.push_back(s.name);
    if (demo_start_recording(race, setup)) demo_record_step(race, true);
}

void note_lap_tics(RaceState& race, int32_t tics) {
    if (tics > 0 && (tics < race.best_lap_tics || race.best_lap_tics == 0))
        race.best_lap_tics = tics;
}

// The crossing that completed the lap starts the next one: the player counts as having just
// passed the first lap's gates, the finish line last. (Sent back to ride to the finish line, the
// player would cross it again on the next tic while still on it, and no lap would ever be timed.)
// The line learning sees a new run from the finish line: the other gates were not ridden.
void carry_finish_crossing(RaceState& race, Rider& player) {
    const int32_t finish = gate_crossing(player, player.gates_passed - 1);
    set_gates_passed(player, 0);
    player.gate_crossings.assign(size_t(race.first_lap_gates), finish);
    player.gates_passed = race.first_lap_gates;
    restart_line_recording(race, player, race.first_lap_gates - 1);
}

}  // namespace

int32_t time_trial_lap_tics(const RaceState& race, const Rider& rider) {
    const int start_gate = race.first_lap_gates - 1;
    const int end_gate = start_gate + race.gates_per_lap;
    if (start_gate < 0) return 0;
    for (int gate = start_gate; gate <= end_gate; ++gate)
        if (gate_crossing(rider, gate) < 0) return 0;
    return gate_crossing(rider, end_gate) - gate_crossing(rider, start_gate);
}

void begin_time_trial(RaceState& race) {
    if (Rider* player = race.slots[0].rider) ride_to_the_finish(race, *player);
    start_attempt(race);
}

void time_trial_laps(RaceState& race) {
    if (!race.time_trial) return;
    Rider* ghost = race.slots[1].rider;
    if (ghost && lap_count(race, *ghost) != race.laps_before_tic[1])
        note_lap_tics(race, time_trial_lap_tics(race, *ghost));

    Rider* player = race.slots[0].rider;
    if (!player || lap_count(race, *player) == race.laps_before_tic[0]) return;
    const int player_gates = player->gates_passed;
    const int ghost_gates = ghost ? ghost->gates_passed : -1;
    end_attempt(race);
    if (race.has_timing_gates && race.track) {
        const bool had_fast_lap = file_exists(track_file(race, kFastLapDemo));
        const int32_t tics = time_trial_lap_tics(race, *player);
        note_lap_tics(race, tics);
        race.last_lap_tics = tics;
        // A lap ridden before the ghost finished its own is the new fast lap.
        if (!had_fast_lap || (tics >= 1 && ghost_gates < player_gates)) keep_lap_as_fast_lap(race);
    }
    carry_finish_crossing(race, *player);
    start_attempt(race);
    recompute_results(race);
}

void abort_time_trial_attempt(RaceState& race) {
    end_attempt(race);
    Rider* player = race.slots[0].rider;
    if (!player || !race.has_timing_gates || !race.track) return;
    const TimingGates& gates = race.track->gates;
    const int gate = race.first_lap_gates > 3 ? race.first_lap_gates - 3 : 0;
    const int checkpoint = gate_of(gates, gate);
    if (checkpoint < 0) return;
    const Checkpoint& at = gates.checkpoints[size_t(checkpoint)];

    // On the ground at the checkpoint's centre, facing the way riders pass it.
    const HeightField& hf = race.track->hf;
    if (hf.n <= 0) return;
    auto grid_index = [&hf](float c) {
        const double i = hf.spacing > 0 ? std::trunc(double(c) / hf.spacing) : 0.0;
        if (!(i >= 0)) return 0;  // negative or not a number
        return i >= hf.n - 1 ? hf.n - 1 : int(i);
    };
    const double heading = std::atan2(-at.direction[0], -at.direction[2]);
    const double height = vertex_height(hf, grid_index(at.centre[0]), grid_index(at.centre[2]));
    place_rider(race, *player, at.centre[0], height, at.centre[2], heading);
    if (race.physics) empty_contact_group(*race.physics);

    set_gates_passed(*player, gate);
    restart_line_recording(race, *player, gate);
    race.last_lap_tics = 0;
    recompute_results(race);
}
