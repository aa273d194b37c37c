#include "race/ruts.h"

#include <vector>

#include "race/demo.h"
#include "race/race_state.h"
#include "track/track.h"

namespace {

// The contact log's label for the rider's wheels, when the layers above want one. It reads the
// wheels' pushes as the sampler works them out and changes nothing in the race.
void log_wheels(const RaceState& race, const Rider& rider, const WheelErosionInput& front,
                const WheelErosionInput& rear) {
    const WheelLogHooks& hooks = race.services.wheel_log;
    if (!hooks.wanted || !hooks.add || !rider.bodies[BodyFrame]) return;
    const dReal* p = dBodyGetPosition(rider.bodies[BodyFrame]);
    const Vec3 frame{p[0], p[1], p[2]};
    if (!hooks.wanted(rider, frame)) return;
    const HeightField& hf = race.track->hf;
    hooks.add(frame, wheel_log_text(wheel_push(front, true, hf), wheel_push(rear, false, hf)));
}

}  // namespace

void sample_ruts(RaceState& race, Rider& rider, const WheelErosionInput& front,
                 const WheelErosionInput& rear) {
    if (!race.track) return;
    // The log shows the tyres' forces whether or not the ruts are on.
    log_wheels(race, rider, front, rear);
    if (race.erosion <= 0) return;
    if (race.online.connected && race.online.gate_position == kNoSlot) return;
    std::vector<ErosionPacket>& sent = race.rut_packets;
    sent.clear();
    erosion_sample(rider.ruts[0], front, true, race.track->hf, race.tic, sent);
    erosion_sample(rider.ruts[1], rear, false, race.track->hf, race.tic, sent);
    for (const ErosionPacket& packet : sent) {
        send_erosion_packet(race, packet);
        post_erosion_packet(race.events, rider.slot, race.tic, packet);
    }
}

WheelErosionInput wheel_erosion_input(const WheelContact& wheel) {
    WheelErosionInput in;
    if (!wheel.body) return in;
    const dReal* velocity = dBodyGetLinearVel(wheel.body);
    const dReal* force = wheel.feedback.f1;  // the wheel is the joint's first body
    in.depth = wheel.depth;
    in.point = wheel.point;
    in.contact_velocity = wheel.velocity;
    in.velocity = {velocity[0], velocity[1], velocity[2]};
    in.force = {force[0], force[1], force[2]};
    return in;
}

void sample_rider_ruts(RaceState& race, Rider& rider) {
    sample_ruts(race, rider, wheel_erosion_input(rider.wheels[FrontWheel]),
                wheel_erosion_input(rider.wheels[RearWheel]));
}

void clear_wheel_forces(RaceState& race) {
    for (const RaceSlot& s : race.slots)
        if (Rider* rider = s.rider)
            for (WheelContact& wheel : rider->wheels) wheel.feedback = dJointFeedback{};
}

void send_erosion_packet(RaceState& race, const ErosionPacket& packet) {
    // Online the packet must come back through the server before any copy applies it, so all
    // copies apply it in the same order; that path belongs to the network client.
    if (race.online.connected || !race.track) return;
    decode_erosion_packet(race.track->erosion, packet.bytes, packet.length,
                          race.track->hf.extent);
    append_demo_block(race, DemoDeformation, packet.bytes, uint32_t(packet.length));
}

void update_ruts(RaceState& race) {
    if (race.erosion <= 0 || !race.track) return;
    const Vec3* reference = nullptr;
    Vec3 position;
    for (int slot = kRiderSlots - 1; slot >= 0; --slot) {
        const Rider* rider = race.slots[size_t(slot)].rider;
        if (!rider || race.slots[size_t(slot)].kind != SlotKind::Human) continue;
        if (rider->bodies[BodyFrame]) {
            const dReal* p = dBodyGetPosition(rider->bodies[BodyFrame]);
            position = {p[0], p[1], p[2]};
            reference = &position;
        }
        break;
    }
    apply_erosion(race.track->erosion, race.track->hf, float(race.erosion) / 1024.0f, reference,
                  race.tic);
}
