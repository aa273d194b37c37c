#include "race/time_trial.h"

#include <cmath>

#include "bike/rider_assembly.h"
#include "race/results.h"
#include "race/rider_placement.h"
#include "track/track.h"

namespace {

void free_ghosts(RaceState& race) {
    // The ghost demo being played back is closed, and the attempt's recording written out and
    // closed, here.
    race.ghost_count = 0;
    for (int slot = 1; slot < kRiderSlots; ++slot) {
        // The slot's engine sound is released here too.
        free_rider(race.riders[size_t(slot)]);
        race.riders[size_t(slot)] = nullptr;
        race.slot_kind[size_t(slot)] = SlotKind::Replay;
    }
}

void note_lap_tics(RaceState& race, int32_t tics) {
    if (tics > 0 && (tics < race.best_lap_tics || race.best_lap_tics == 0))
        race.best_lap_tics = tics;
}

// Gate first_lap_gates - 1, the finish line, is the next gate to pass.
void ride_to_the_finish(RaceState& race, Rider& rider) {
    set_gates_passed(rider, race.first_lap_gates > 0 ? race.first_lap_gates - 1 : 0);
}

// The crossing that completed the lap starts the next one: the player counts as having just
// passed the first lap's gates, the finish line last. (Sent back to ride to the finish line, the
// player would cross it again on the next tic while still on it, and no lap would ever be timed.)
void carry_finish_crossing(RaceState& race, Rider& player) {
    const int32_t finish = gate_crossing(player, player.gates_passed - 1);
    set_gates_passed(player, 0);
    player.gate_crossings.assign(size_t(race.first_lap_gates), finish);
    player.gates_passed = race.first_lap_gates;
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
    // The fast-lap demo's riders are loaded here as ghosts in the slots from 1 on, each riding
    // to the finish line like the player.
    if (Rider* player = race.riders[0]) ride_to_the_finish(race, *player);
    // The computer riders' line learning observes the player here.
}

void time_trial_laps(RaceState& race) {
    if (!race.time_trial) return;
    Rider* ghost = race.riders[1];
    if (ghost && lap_count(race, *ghost) != race.laps_before_tic[1])
        note_lap_tics(race, time_trial_lap_tics(race, *ghost));

    Rider* player = race.riders[0];
    if (!player || lap_count(race, *player) == race.laps_before_tic[0]) return;
    free_ghosts(race);
    if (race.has_timing_gates) {
        const int32_t tics = time_trial_lap_tics(race, *player);
        note_lap_tics(race, tics);
        race.last_lap_tics = tics;
        // "lastlap.qxdemo" is copied over "fastlap.qxdemo" here when the track had no fast lap
        // yet, or when the lap was timed and the player passed more gates than the ghost.
    }
    carry_finish_crossing(race, *player);
    // The fast-lap ghosts are loaded here (as at the start), the line learning observes the
    // player, and a new "lastlap.qxdemo" recording starts with its first block.
    recompute_results(race);
}

void abort_time_trial_attempt(RaceState& race) {
    free_ghosts(race);
    Rider* player = race.riders[0];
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
    if (race.physics) dJointGroupEmpty(race.physics->contacts);

    set_gates_passed(*player, gate);
    race.last_lap_tics = 0;
    recompute_results(race);
}
