/*
 * Runs the contact pass of a race tic, offline and online. prepare_contact_scene points the shared
 * ContactScene at this tic, the physics world's contact joints and the loaded track's height field
 * and statues. Both passes call it first, so they return early without a physics world or a loaded
 * track. Replayed riders only touch the starting gate statues, and only until kGateActiveTics
 * after start_tic. Simulated riders meet the world, crash on a reported crash, and are then paired
 * with each other fastest first.
 */
#include "race/race_contacts.h"

#include <algorithm>
#include <array>

#include "core/tic.h"
#include "race/starting_gate.h"
#include "track/track.h"

namespace {

double squared_speed(const Rider& rider) {
    const dReal* v = dBodyGetLinearVel(rider.bodies[BodyFrame]);
    // The squared speed orders riders the same as the speed, without a square root.
    return v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
}

// A ghost holding the gate holds it as the rider it replays did.
void starting_gate_test(RaceState& race, ContactScene& scene, Rider& rider) {
    // The sum is taken in 64 bits so it cannot overflow near the end of the tic range.
    if (int64_t(race.tic) > int64_t(race.start_tic) + kGateActiveTics) return;
    for (const StartingGateSegment& segment : race.gate_segments)
        touch_statue(scene, rider, segment.statue);
}

}  // namespace

ContactScene& prepare_contact_scene(RaceState& race) {
    ContactScene& scene = race.contacts;
    scene.joints = contact_joints(*race.physics);
    scene.terrain = &race.track->hf;
    scene.statues = &race.track->statues;
    scene.tic = race.tic;
    return scene;
}

void rider_contacts(RaceState& race) {
    if (!race.physics || !race.track || !race.track->loaded) return;
    ContactScene& scene = prepare_contact_scene(race);
    // Slots of the non-replayed riders, in slot order until they are sorted below.
    std::array<int, kRiderSlots> simulated;
    int count = 0;
    for (int slot = 0; slot < kRiderSlots; ++slot) {
        Rider* rider = race.slots[size_t(slot)].rider;
        if (!rider) continue;
        if (race.slots[size_t(slot)].kind == SlotKind::Replay) {
            starting_gate_test(race, scene, *rider);
            continue;
        }
        simulated[size_t(count++)] = slot;
        if (rider_world_contacts(scene, *rider, grip_factor(*rider)).crash)
            crash(rider_scene(race), *rider);
    }
    // Fastest first, riders of equal speed in slot order. An insertion sort: a stable sort would
    // take a buffer from the heap every tic.
    std::array<double, kRiderSlots> speeds;
    for (int i = 0; i < count; ++i) {
        const int slot = simulated[size_t(i)];
        const double speed = squared_speed(*race.slots[size_t(slot)].rider);
        int k = i;
        // A strict comparison keeps equal speeds in slot order. For example, squared speeds 4, 9,
        // 4 in slots 1, 2, 3 sort to slots 2, 1, 3.
        for (; k > 0 && speeds[size_t(k - 1)] < speed; --k) {
            speeds[size_t(k)] = speeds[size_t(k - 1)];
            simulated[size_t(k)] = simulated[size_t(k - 1)];
        }
        speeds[size_t(k)] = speed;
        simulated[size_t(k)] = slot;
    }
    // Pairs too far apart to touch are passed over without looking at their parts.
    std::array<Vec3, kRiderSlots> frames;
    std::array<double, kRiderSlots> reaches;
    // Frames and reaches are cached by sorted position, so the pair loop reads each body only
    // once.
    for (int i = 0; i < count; ++i) {
        const Rider& rider = *race.slots[size_t(simulated[size_t(i)])].rider;
        frames[size_t(i)] = to_vec3(dBodyGetPosition(rider.bodies[BodyFrame]));
        reaches[size_t(i)] = rider_contact_reach(rider);
    }
    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j) {
            const Vec3 apart = frames[size_t(j)] - frames[size_t(i)];
            const double reach = reaches[size_t(i)] + reaches[size_t(j)];
            // The negated test also skips a pair whose distance is NaN.
            if (!(dot(apart, apart) < reach * reach)) continue;
            collide_riders(scene.joints, *race.slots[size_t(simulated[size_t(i)])].rider,
                           *race.slots[size_t(simulated[size_t(j)])].rider, race.tic, false);
        }
}

void online_rider_contacts(RaceState& race) {
    if (!race.physics || !race.track || !race.track->loaded) return;
    ContactScene& scene = prepare_contact_scene(race);
    const int client = race.online.client_slot;
    // Racing means this client has a gate position. Otherwise it only watches the gate hold the
    // other riders.
    const bool racing = race.online.gate_position != kNoSlot;
    std::array<int, kRiderSlots> remote;
    int count = 0;
    for (int slot = 0; slot < kRiderSlots; ++slot) {
        const RaceSlot& s = race.slots[size_t(slot)];
        if (!s.rider || s.kind != SlotKind::Replay || slot == client) continue;
        // A remote rider whose last state is a second or more old takes no part. For example,
        // last_received 100 drops out at tic 100 plus kTicsPerSecond.
        if (int64_t(race.tic) - int64_t(s.last_received) >= kTicsPerSecond) continue;
        if (!racing) starting_gate_test(race, scene, *s.rider);
        remote[size_t(count++)] = slot;
    }
    // The remote list is built before this check, so the gate test still runs for remote riders
    // when there is no local rider.
    if (client < 0 || client >= kRiderSlots || !race.slots[size_t(client)].rider) return;
    Rider& local = *race.slots[size_t(client)].rider;
    if (rider_world_contacts(scene, local, grip_factor(local)).crash) crash(rider_scene(race), local);
    if (!racing) return;
    // The stable sort keeps riders of equal speed in slot order.
    std::stable_sort(remote.begin(), remote.begin() + count, [&race](int a, int b) {
        return squared_speed(*race.slots[size_t(a)].rider) > squared_speed(*race.slots[size_t(b)].rider);
    });
    for (int i = 0; i < count; ++i) {
        Rider& other = *race.slots[size_t(remote[size_t(i)])].rider;
        if (collide_riders(scene.joints, local, other, race.tic, true)) wake(other);
        // Only a remote rider with solidity above 0.25 meets the ground and the statues.
        if (other.solidity > 0.25f) rider_world_contacts(scene, other, grip_factor(other));
    }
}
