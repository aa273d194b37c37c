#include <algorithm>
#include <array>
#include <cmath>

#include "bike/rider_model.h"
#include "bike/rider_posing.h"
#include "bike/suspension.h"
#include "bike/tyres.h"
#include "core/messages.h"
#include "core/tic.h"
#include "race/demo.h"
#include "race/race_contacts.h"
#include "race/race_state.h"
#include "race/ruts.h"
#include "race/results.h"
#include "race/starting_gate.h"
#include "race/time_trial.h"
#include "track/roost.h"
#include "track/track.h"

namespace {

constexpr int kMaxExtrapolationTics = 64;     // half a second past the newest snapshot
constexpr double kFalseStartDistance2 = 9.0;  // 3 ft from the start position, squared
constexpr int32_t kFalseStartPenaltyTics = 1920;  // 15 s after the drop
constexpr int kOnlineResultsPeriodMask = 511;

// Step 2: a replayed rider is shown as its snapshots say it was at max(0, tic - view_delay),
// interpolated between the two around that tic, or carried on for at most half a second past the
// newest one.
void pose_replayed_rider_for_tic(RaceState& race, int slot, Rider& rider) {
    const StateHistory& history = race.slots[size_t(slot)].history;
    const int32_t target = std::max(0, race.tic - race.view_delay);
    int lo, hi;
    if (!history_neighbours(history, target, &lo, &hi)) return;
    const HistoryEntry& older = history_entry(history, lo);
    const HistoryEntry& newer = history_entry(history, hi);
    const int version = demo_snapshot_version(race);

    RiderSnapshot between;
    ReplayFrames frames{&older.snapshot, &older.snapshot, &older.snapshot, 1, version};
    if (older.tic < target && older.tic != newer.tic) {
        frames.newer = &newer.snapshot;
        frames.span = newer.tic - older.tic;
        if (target == newer.tic) {
            frames.target = &newer.snapshot;
        } else {
            const int32_t t = std::min(target, newer.tic + kMaxExtrapolationTics);
            snapshot_interpolate(between, older.snapshot, newer.snapshot,
                                 double(t - older.tic) / frames.span, version);
            frames.target = &between;
        }
    }
    const HeightField& terrain = race.track->hf;
    if (rider.solidity <= 0.25f)
        pose_replayed_rider(rider, frames, terrain);
    else
        pull_toward_snapshot(rider, frames, terrain);
}

// Step 8, online, for the local rider: moving 3 ft before the gate drops holds the bike with
// both brakes until 15 s after the drop.
void false_start_rule(RaceState& race, Rider& rider) {
    if (race.false_start_hold > 0) {
        --race.false_start_hold;
        set_front_brake(rider, 1);
        set_rear_brake(rider, 1);
        set_back_up(rider, 0);
        set_clutch(rider, 0);
        set_throttle(rider, 0);
        set_sit_dab(rider, 1);
        return;
    }
    if (race.tic > race.start_tic) return;
    set_sit_dab(rider, 1);
    const dReal* frame = dBodyGetPosition(rider.bodies[BodyFrame]);
    const Vec3 moved = Vec3{frame[0], frame[1], frame[2]} - race.start_position;
    if (dot(moved, moved) >= kFalseStartDistance2) {
        race.false_start_hold = kFalseStartPenaltyTics + (race.start_tic - race.tic);
        post_race_message(race.events, rider.slot, race.tic, "15 second false start penalty");
    }
}

// Step 8: line recording (riders without an auto pilot), the crossing test on the front wheel,
// line learning, then the finish rule and the results.
void observe_rider(RaceState& race, Rider& rider) {
    if (rider.finished || !race.track) return;
    if (race.slots[size_t(rider.slot)].robot_personality == 0) record_line_sample(race, rider);
    const int due = rider.gates_passed;
    const dReal* wheel = dBodyGetPosition(rider.bodies[BodyFrontWheel]);
    if (!update_gate_crossings(race.track->gates, float(wheel[0]), float(wheel[2]), race.tic,
                               rider.gates_passed, rider.gate_crossings))
        return;
    learn_at_crossing(race, rider, rider.gates_passed - 1 == due);
    after_gate_crossing(race, rider);
    if (rider.finished && race.slots[size_t(rider.slot)].robot_personality != 0)
        robot_finished(race, rider);
}

RoostWorld roost_world(RaceState& race) {
    return RoostWorld{race.roost, race.track->billboards, race.track->hf};
}

// Both wheels of a rider throw roost, the front from a narrow arc of its tyre. Each rider draws
// its own budget; a skip catching up throws none.
void emit_roost(RaceState& race, const Rider& rider) {
    const int frequency = race.demo.playback.catching_up ? 0 : race.options.roost_frequency;
    const int budget = roost_budget(frequency, race.random);
    if (budget == 0) return;
    const RoostWorld world = roost_world(race);
    emit_wheel_roost(world, race.random, rider.wheels[FrontWheel], budget, kFrontRoostAngle, race.tic);
    emit_wheel_roost(world, race.random, rider.wheels[RearWheel], budget, kRearRoostAngle, race.tic);
}

// Step 5: every rider's tyre records are brought up to date (a simulated rider's contacts already
// did that) and its wheels throw roost. The first rider served moves on by one every tic.
void wheel_contacts(RaceState& race) {
    if (!race.track || !race.track->loaded) return;
    std::array<Rider*, kRiderSlots> riders;
    int count = 0;
    for (const RaceSlot& s : race.slots)
        if (Rider* rider = s.rider) riders[size_t(count++)] = rider;
    for (int i = 0; i < count; ++i) {
        Rider& rider = *riders[size_t((int64_t(race.tic) + i) % count)];
        probe_wheels(rider, race.track->hf, race.tic);
        emit_roost(race, rider);
    }
}

// Step 8: the forces, torques, motors and per-tic joints of a rider for the next world step. The
// rider model runs the suspension and the drivetrain in their places; a rider at or below
// solidity 0.25 only moves its feet.
void physics_update(RaceState& race, Rider& rider) {
    if (race.physics) rider_physics_tic(rider_scene(race), rider);
}

// What the outbox reports of a rider: how it stood as the tic began.
struct RiderTally {
    int32_t gates = 0;
    int32_t crashes = 0;
    bool finished = false;
};

std::array<RiderTally, kRiderSlots> tally_riders(const RaceState& race) {
    std::array<RiderTally, kRiderSlots> tally{};
    for (int slot = 0; slot < kRiderSlots; ++slot)
        if (const Rider* rider = race.slots[size_t(slot)].rider)
            tally[size_t(slot)] = RiderTally{rider->gates_passed, rider->crash_count, rider->finished};
    return tally;
}

// Falls, gate crossings, laps and finishes of the tic, found by comparing every rider with how
// it stood as the tic began, in slot order.
void post_rider_events(RaceState& race, const std::array<RiderTally, kRiderSlots>& before) {
    const int32_t tic = race.tic - 1;
    for (int slot = 0; slot < kRiderSlots; ++slot) {
        const Rider* rider = race.slots[size_t(slot)].rider;
        if (!rider) continue;
        const RiderTally& was = before[size_t(slot)];
        if (rider->crash_count > was.crashes)
            post_race_event(race.events, RaceEventKind::Crash, slot, tic);
        for (int gate = was.gates; gate < rider->gates_passed; ++gate)
            post_race_event(race.events, RaceEventKind::GateCrossing, slot, tic, gate);
        const int laps = laps_of_gates(race, rider->gates_passed);
        if (laps > laps_of_gates(race, was.gates))
            post_race_event(race.events, RaceEventKind::Lap, slot, tic, laps);
        if (rider->finished && !was.finished)
            post_race_event(race.events, RaceEventKind::Finish, slot, tic);
    }
}

// Step 14: the viewed rider's suspension, one sample a tic.
void trace_suspension(RaceState& race) {
    SuspensionTrace& trace = race.suspension_trace;
    if (!trace.enabled || trace.slot < 0 || trace.slot >= kRiderSlots) return;
    const Rider* rider = race.slots[size_t(trace.slot)].rider;
    if (!rider) return;
    const SuspensionState fork = fork_state(*rider), shock = shock_state(*rider);
    const float samples[] = {fork.travel,  fork.speed,  fork.damping,
                             shock.travel, shock.speed, shock.damping};
    for (size_t ring = 0; ring < trace.rings.size(); ++ring)
        trace.rings[ring][size_t(trace.write_index)] = samples[ring];
    trace.write_index = (trace.write_index + 1) % kSuspensionTraceSamples;
}

}  // namespace

// One tic of the race, in the fixed order every copy of the race keeps (demos and the network
// depend on it). Steps whose subsystem is not built yet keep their place as a comment.
void race_tic(RaceState& race) {
    const bool online = race.online.connected;
    clear_race_events(race.events);
    const std::array<RiderTally, kRiderSlots> before = tally_riders(race);

    // 1. The track script's tic handler sees max(0, tic - view_delay).
    script_tic(race);

    // 2. Replayed riders are posed from their histories.
    if (race.track) {
        for (int slot = 0; slot < kRiderSlots; ++slot) {
            Rider* rider = race.slots[size_t(slot)].rider;
            if (rider && race.slots[size_t(slot)].kind == SlotKind::Replay)
                pose_replayed_rider_for_tic(race, slot, *rider);
        }
    }

    // 3. Time trial: the lap counts of the player (slot 0) and the ghost (slot 1) as the tic
    //    begins, so step 13 sees who completed a lap.
    if (race.time_trial) {
        for (int slot = 0; slot < 2; ++slot) {
            const Rider* rider = race.slots[size_t(slot)].rider;
            race.laps_before_tic[slot] = rider ? lap_count(race, *rider) : 0;
        }
    }

    // 4. Contacts: riders against the terrain, statues and the starting gate, then against each
    //    other; online only the local rider, meeting the others one-sidedly.
    if (online)
        online_rider_contacts(race);
    else
        rider_contacts(race);
    // 5. Wheel contacts and roost, the first rider served rotating with the tic.
    wheel_contacts(race);

    // 6. Exactly one world step of one tic, then the contact group is emptied. The wheels'
    //    joint forces are this step's alone.
    clear_wheel_forces(race);
    if (race.physics) step_physics_world(*race.physics);

    // 7. Ruts: the wheels of simulated riders sample the ground with this tic's contacts, then
    //    the deformation update runs.
    for (int slot = 0; slot < kRiderSlots; ++slot) {
        Rider* rider = race.slots[size_t(slot)].rider;
        if (rider && race.slots[size_t(slot)].kind != SlotKind::Replay)
            sample_rider_ruts(race, *rider);
    }
    update_ruts(race);

    // 8. Controls, forces and timing, slot by slot.
    for (int slot = 0; slot < kRiderSlots; ++slot) {
        Rider* rider = race.slots[size_t(slot)].rider;
        if (!rider) continue;
        const SlotKind kind = race.slots[size_t(slot)].kind;
        const bool autopilot = kind == SlotKind::Human && race.options.player_autopilot;
        if (kind == SlotKind::Robot || autopilot) auto_pilot_tic(race, *rider);
        if (kind == SlotKind::Human && !autopilot)
            human_pilot_tic(race.slots[size_t(slot)].human,
                            human_preferences(race.options.player_setup), *rider);
        if (online && kind == SlotKind::Replay)
            set_solidity(*rider, std::clamp(rider->solidity - float(kTicSeconds), 0.0f, 1.0f));
        if (online && kind == SlotKind::Human) false_start_rule(race, *rider);
        physics_update(race, *rider);
        if (!online || kind == SlotKind::Human) observe_rider(race, *rider);
    }

    // 9. Roost particles move.
    if (race.track && race.track->loaded) advance_roost(roost_world(race));

    // 10. The starting gate drops.
    if (race.track && int64_t(race.tic) == int64_t(race.start_tic) + race.view_delay + 1)
        post_race_event(race.events, RaceEventKind::GateDrop, kNoSlot, race.tic);
    animate_starting_gate(race);
    race.tic += 1;

    // 11. Online, results are recomputed every 512 tics.
    if (online && (race.tic & kOnlineResultsPeriodMask) == kOnlineResultsPeriodMask)
        recompute_results(race);

    // 12. Demo recording and playback.
    demo_record_step(race, false);
    demo_playback_step(race);

    // 13. Time-trial laps.
    time_trial_laps(race);

    // 14. The suspension trace of the viewed rider.
    trace_suspension(race);

    // What happened to the riders, for the outbox.
    post_rider_events(race, before);
}
