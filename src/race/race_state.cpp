/*
 * Small operations on a race's riders and slots, shared by the tic driver, the drawing and the
 * physics update. Solidity switches a rider's bodies between simulated and posed. Lap counts come
 * from gates passed and the track's lap layout. rider_hidden weighs the slot kind, the online
 * state and how well the state history covers the current tic. rider_scene gathers what the
 * physics update reads this tic, including a realign callback that holds the race by reference, so
 * a scene must not outlive its race.
 */
#include "race/race_state.h"

#include "bike/rider_assembly.h"
#include "bike/rider_contacts.h"
#include "core/messages.h"
#include "race/realign_target.h"
#include "track/track.h"

namespace {

constexpr float kSolidLevel = 0.25f;  // above it a rider is simulated

}  // namespace

void set_solidity(Rider& rider, float level) {
    rider.solidity = level;
    for (dBodyID body : rider.bodies) {
        if (!body) continue;
        // A level of exactly 0.25 counts as not solid. Null bodies are skipped, so a partly built
        // rider still switches its remaining bodies.
        if (level <= kSolidLevel) {
            dBodySetForce(body, 0, 0, 0);
            dBodySetTorque(body, 0, 0, 0);
            dBodyDisable(body);
        } else {
            dBodyEnable(body);
        }
    }
}

void free_slot_rider(RaceState& race, int slot) {
    RaceSlot& s = race.slots[size_t(slot)];
    // The engine sound is released only when the slot had a rider and the service is set. The kind
    // goes back to Replay, which is what an empty slot counts as.
    if (s.rider && race.services.release_engine_sound) race.services.release_engine_sound(slot);
    free_rider(s.rider);
    s.rider = nullptr;
    s.kind = SlotKind::Replay;
}

void add_state_to_history(RaceState& race, int slot, const RiderSnapshot& snapshot, int32_t tic) {
    if (slot < 0 || slot >= kRiderSlots) {
        print_message("add_state_to_history: slot out of range");
        return;
    }
    insert_into_history(race.slots[size_t(slot)].history, snapshot, tic);
}

int laps_of_gates(const RaceState& race, int gates) {
    if (!race.has_timing_gates || race.gates_per_lap <= 0 || gates < race.first_lap_gates)
        return 0;
    // With first_lap_gates 10 and gates_per_lap 8: 9 gates give 0 laps, 10 give 1, 17 still give
    // 1, 18 give 2.
    return (gates - race.first_lap_gates) / race.gates_per_lap + 1;
}

int lap_count(const RaceState& race, const Rider& rider) {
    return laps_of_gates(race, rider.gates_passed);
}

void set_gates_passed(Rider& rider, int n) {
    // A negative n counts as 0. The finish is lost only when the count goes back, and the
    // crossings are truncated, never grown.
    if (n < 0) n = 0;
    if (n < rider.gates_passed) rider.finished = false;
    if (rider.gate_crossings.size() > size_t(n)) rider.gate_crossings.resize(size_t(n));
    rider.gates_passed = n;
    rider.ground_touched = false;
}

bool rider_hidden(const RaceState& race, int slot, int viewed_slot) {
    if (slot < 0 || slot >= kRiderSlots || !race.slots[size_t(slot)].rider) return true;
    SlotKind kind = race.slots[size_t(slot)].kind;
    // Online and not racing (a spectator or warming up), every Human rider except the viewed one
    // is left out.
    if (race.online.connected && race.online.gate_position == kNoSlot && kind == SlotKind::Human &&
        slot != viewed_slot)
        return true;
    if (kind == SlotKind::Human || kind == SlotKind::Robot) return false;

    // A replayed rider with no snapshot within a second of now is not shown.
    const StateHistory& history = race.slots[size_t(slot)].history;
    int lo, hi;
    // History is searched at tic 0 before the race clock starts. The rider is hidden when now is
    // more than kHistoryLength tics before the older neighbour or after the newer one.
    if (!history_neighbours(history, race.tic < 0 ? 0 : race.tic, &lo, &hi)) return true;
    if (race.tic < history_entry(history, lo).tic - kHistoryLength ||
        history_entry(history, hi).tic + kHistoryLength < race.tic)
        return true;

    int client = race.online.client_slot;
    if (!race.online.connected || client == kNoSlot || !race.slots[size_t(client)].rider) return false;
    // A remote rider is hidden once nothing has been received from it for kHistoryLength tics; the
    // local client's own slot is exempt.
    if (slot != client && race.tic - int64_t(race.slots[size_t(slot)].last_received) >= kHistoryLength)
        return true;
    // Online, riders off the course are hidden as well; that test comes with the network client.
    return false;
}

void make_solid(Rider& rider) { set_solidity(rider, 1.0f); }

void make_ghost(Rider& rider) { set_solidity(rider, 0.0f); }

void wake(Rider& rider) {
    // Waking to 0.25 still leaves the bodies disabled, because set_solidity treats 0.25 as not
    // solid; levels above 0.25 are left as they are.
    if (rider.solidity == 0)
        set_solidity(rider, 1.0f);
    else if (rider.solidity <= kSolidLevel)
        set_solidity(rider, kSolidLevel);
}

RiderScene rider_scene(const RaceState& race) {
    RiderScene scene;
    scene.joints = contact_joints(*race.physics);
    if (race.track) {
        scene.terrain = &race.track->hf;
        scene.gates = &race.track->gates;
    }
    scene.tic = race.tic;
    scene.start_tic = race.start_tic;
    if (race.online.connected) scene.knockout = race.online.knockout.data();
    scene.realign_target = [&race](const Rider& rider, Vec3& target) {
        return realign_target(race, rider, target);
    };
    // A finished leader's last crossing is its finish.
    const int leader = race.running_order.count > 0 ? race.running_order.entries[0].slot : kNoSlot;
    const Rider* first = leader >= 0 && leader < kRiderSlots ? race.slots[size_t(leader)].rider : nullptr;
    if (first && first->finished && first->gates_passed > 0)
        scene.leader_finish_tic = gate_crossing(*first, first->gates_passed - 1);
    return scene;
}
