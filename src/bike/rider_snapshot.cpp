/*
 * Packs a rider's physics pose into the fixed 39-byte snapshot, decodes it back into physical
 * values for either layout, and blends two snapshots for playback between them. Each field is a
 * fraction of its range, quantised to a u8, u16 or u24, and decoding inverts the same scaling.
 * Pack and decode must therefore be given the same SnapshotSpace and bike. Interpolation works on
 * the stored fractions directly, without decoding.
 */
#include "bike/rider_snapshot.h"

#include <cmath>

#include "bike/bike_def.h"
#include "bike/rider.h"
#include "core/bytes.h"
#include "core/math.h"
#include "track/height_field.h"

namespace {

// The largest 24-bit and 16-bit values, which are the tops that fractions are scaled to.
constexpr double kU24 = 16777215.0;
constexpr double kU16 = 65535.0;
constexpr double kMaxRpm = 32768.0;
// 60 / 2π and its inverse, converting between rad/s and rpm.
constexpr double kRadPerSecToRpm = 9.549296;
constexpr double kRpmToRadPerSec = 0.10471976;
constexpr double kOffsetRange = 16.0;  // the rider body offset is stored within ±16 ft

// Byte offsets.
constexpr int kFrameX = 0, kFrameY = 3, kFrameZ = 6, kFrameQuaternion = 9, kSteering = 17,
              kSwingarm = 18, kFork = 19, kRiderOffset = 20, kRiderQuaternion = 26,
              kFrontWheel = 34, kRearWheel = 35, kState = 36, kEngine = 37;
// Where bytes 34-38 sit in a version-4 snapshot, and its rider slide byte.
constexpr int kV4Slide = 20, kV4Tail = 21;

// Halves round upward, so 127.5 becomes 128; quantise only passes it non-negative values.
double round_half_up(double x) { return std::floor(x + 0.5); }

// `fraction` (0..1, NaN as 0) scaled to 0..top and rounded.
uint32_t quantise(double fraction, double top) {
    // The negated test sends NaN to 0 as well as negative fractions; for example quantise(0.5,
    // 255) = floor(128.0) = 128.
    if (!(fraction > 0)) return 0;
    if (fraction > 1) fraction = 1;
    return uint32_t(round_half_up(fraction * top));
}

double clamp_finite(double v, double lo, double hi) {
    if (!(v >= lo)) return lo;  // NaN too
    return v > hi ? hi : v;
}


// Each component in -1..1 is mapped to 0..1 and then to a u16, so 0 packs as 32768 and decodes to
// about 0.000015, not exactly 0.
void put_quaternion(uint8_t* p, const dReal* q) {
    for (int i = 0; i < 4; ++i)
        put_u16(p + 2 * i, quantise((clamp_finite(q[i], -1, 1) + 1) / 2, kU16));
}
void get_quaternion(const uint8_t* p, double* q) {
    for (int i = 0; i < 4; ++i) q[i] = 2.0 * (get_u16(p + 2 * i) / kU16) - 1.0;
}

// The angle range -π..π maps to 0..255, so 0 packs as 128, which decodes to π/255 ≈ 0.0123 rad.
uint8_t wheel_angle_byte(double angle) {
    return uint8_t(quantise((clamp_finite(angle, -kPi, kPi) + kPi) / (2 * kPi), 255));
}
double wheel_angle(uint8_t byte) { return byte / 255.0 * 2 * kPi - kPi; }

uint8_t state_byte(const Rider& rider) {
    // The down time is scaled so that 1 tic stores 0 and 128 tics store (1920 - 15) / 127 = 15;
    // snapshot_down_tics maps 15 back to 128.
    if (rider.down_tics >= 1) {
        int64_t down = (int64_t(rider.down_tics) * 15 - 15) / 127;
        return uint8_t(7 | (down < 15 ? down : 15) << 4);
    }
    // The gear is capped at 6 so that the value 7 in the low bits stays reserved for the down
    // marker.
    int gear = rider.gear < 0 ? 0 : rider.gear > 6 ? 6 : rider.gear;
    int dab = rider.dab_amount > 0 ? 8 : 0;
    int throttle = int(quantise(rider.controls.throttle, 15));
    return uint8_t(gear | dab | throttle << 4);
}

double blend(double a, double b, double f) { return a + (b - a) * f; }

}  // namespace

SnapshotSpace snapshot_space(const HeightField& terrain) {
    return {terrain.extent, terrain.base_min_height};
}

void snapshot_pack(const Rider& rider, SnapshotSpace space, RiderSnapshot& out) {
    const BikeDef& def = bike_def(rider.bike);
    uint8_t* b = out.bytes;
    // A non-positive size falls back to 1 so that the division stays finite.
    double w = space.size > 0 ? space.size : 1.0;

    const dReal* p = dBodyGetPosition(rider.bodies[BodyFrame]);
    put_u24(b + kFrameX, quantise(p[0] / w, kU24));
    // Height is measured from the terrain's lowest loaded height; anything below it clamps to 0.
    put_u24(b + kFrameY, quantise((p[1] - space.min_height) / w, kU24));
    put_u24(b + kFrameZ, quantise(p[2] / w, kU24));
    put_quaternion(b + kFrameQuaternion, dBodyGetQuaternion(rider.bodies[BodyFrame]));

    double steer = dJointGetHingeAngle(rider.joints[JointSteeringHead]);
    // The range ±π/4 shifted by π/4 and multiplied by 2/π gives 0..1, so straight bars store 128.
    b[kSteering] =
        uint8_t(quantise((clamp_finite(steer, -kPi / 4, kPi / 4) + kPi / 4) * (2 / kPi), 255));
    double range = def.linkage[LinkageRange];
    double arm = dJointGetHingeAngle(rider.joints[JointSwingarmPivot]);
    // Forcing bit 0 on costs one step of resolution; snapshot_interpolate clears it, so the bit
    // tells a packed snapshot from a blended one.
    b[kSwingarm] = uint8_t(quantise((clamp_finite(arm, -range, 0) + range) / range, 255) | 1);
    double travel = def.fork_travel;
    double fork = dJointGetSliderPosition(rider.joints[JointFork]);
    b[kFork] = uint8_t(quantise((clamp_finite(fork, -travel, 0) + travel) / travel, 255) & ~1u);

    const dReal* r = dBodyGetPosition(rider.bodies[BodyRider]);
    for (int i = 0; i < 3; ++i) {
        // Each axis offset is clamped to ±16 ft and then centred, so 0 ft stores 32768.
        double d = clamp_finite(r[i] - p[i], -kOffsetRange, kOffsetRange);
        put_u16(b + kRiderOffset + 2 * i, quantise((d + kOffsetRange) / (2 * kOffsetRange), kU16));
    }
    put_quaternion(b + kRiderQuaternion, dBodyGetQuaternion(rider.bodies[BodyRider]));

    b[kFrontWheel] = wheel_angle_byte(dJointGetHingeAngle(rider.joints[JointFrontAxle]));
    b[kRearWheel] = wheel_angle_byte(dJointGetHingeAngle(rider.joints[JointRearAxle]));
    b[kState] = state_byte(rider);
    // For example, 500 rad/s ≈ 4775 rpm, which is stored as 4775 / 32768 of 65535.
    double rpm = rider.engine_speed * kRadPerSecToRpm;
    put_u16(b + kEngine, quantise(clamp_finite(rpm, 0, kMaxRpm) / kMaxRpm, kU16));
}

Vec3 snapshot_frame_position(const RiderSnapshot& snapshot, SnapshotSpace space) {
    const uint8_t* b = snapshot.bytes;
    // No clamping is done here: 16777215 decodes to exactly the terrain size.
    return {space.size * (get_u24(b + kFrameX) / kU24),
            space.min_height + space.size * (get_u24(b + kFrameY) / kU24),
            space.size * (get_u24(b + kFrameZ) / kU24)};
}

SnapshotPose snapshot_decode(const RiderSnapshot& snapshot, int version, int bike,
                             SnapshotSpace space) {
    const BikeDef& def = bike_def(bike);
    const uint8_t* b = snapshot.bytes;
    SnapshotPose pose{};
    pose.frame_position = snapshot_frame_position(snapshot, space);
    get_quaternion(b + kFrameQuaternion, pose.frame_quaternion);
    // Byte 128 decodes to 128/255 · π/2 − π/4 ≈ +0.003 rad.
    pose.steering_angle = b[kSteering] / 255.0 * (kPi / 2) - kPi / 4;
    double range = def.linkage[LinkageRange];
    pose.swingarm_angle = range * (b[kSwingarm] / 255.0) - range;
    double travel = def.fork_travel;
    pose.fork_position = travel * (b[kFork] / 255.0) - travel;

    // The wheel, state and engine bytes start at 34 in the current layout and at 21 in version 4.
    const uint8_t* tail = b + kFrontWheel;
    if (version == 4) {
        pose.rider_slide = true;
        // The rider offset and quaternion stay zero from the value-initialised pose.
        pose.rider_slide_fraction = b[kV4Slide] / 255.0;
        tail = b + kV4Tail;
    } else {
        double d[3];
        for (int i = 0; i < 3; ++i)
            d[i] = 2 * kOffsetRange * (get_u16(b + kRiderOffset + 2 * i) / kU16) - kOffsetRange;
        pose.rider_offset = {d[0], d[1], d[2]};
        get_quaternion(b + kRiderQuaternion, pose.rider_quaternion);
    }
    pose.front_wheel_angle = wheel_angle(tail[0]);
    pose.rear_wheel_angle = wheel_angle(tail[1]);
    pose.state = tail[2];
    // The stored fraction of 32768 rpm is converted back to rad/s.
    pose.engine_speed = get_u16(tail + 3) / kU16 * kMaxRpm * kRpmToRadPerSec;
    return pose;
}

void snapshot_interpolate(RiderSnapshot& out, const RiderSnapshot& a, const RiderSnapshot& b,
                          double f, int version) {
    out = a;
    // Returning here leaves an exact copy, including a's swingarm marker bit.
    if (f == 0 || version == 4) return;
    const uint8_t* pa = a.bytes;
    const uint8_t* pb = b.bytes;
    uint8_t* po = out.bytes;

    // The frame position may run on past the newer snapshot.
    for (int offset : {kFrameX, kFrameY, kFrameZ}) {
        // The blend is not clamped, so f > 1 extrapolates; quantise still caps the result to 0..1
        // of the stored range.
        double r = blend(get_u24(pa + offset) / kU24, get_u24(pb + offset) / kU24, f);
        put_u24(po + offset, quantise(r, kU24));
    }
    // From here on every field stays between a and b.
    if (f > 1) f = 1;

    for (int offset : {kFrameQuaternion, kRiderQuaternion}) {
        double qa[4], qb[4], q[4];
        get_quaternion(pa + offset, qa);
        get_quaternion(pb + offset, qb);
        double dot = qa[0] * qb[0] + qa[1] * qb[1] + qa[2] * qb[2] + qa[3] * qb[3];
        // q and −q are the same orientation, so a is flipped onto b's side for the shorter blend,
        // which is then renormalised.
        double sign = dot < 0 ? -1.0 : 1.0;
        double norm = 0;
        for (int i = 0; i < 4; ++i) {
            q[i] = blend(sign * qa[i], qb[i], f);
            norm += q[i] * q[i];
        }
        norm = std::sqrt(norm);
        if (!(norm > 1e-9)) continue;  // opposite orientations meet at nothing: keep a's
        for (int i = 0; i < 4; ++i) q[i] /= norm;
        put_quaternion(po + offset, q);
    }

    for (int offset : {kSteering, kSwingarm, kFork})
        po[offset] = uint8_t(quantise(blend(pa[offset] / 255.0, pb[offset] / 255.0, f), 255));
    // The three rider-offset axes and the engine speed are each a u16.
    for (int offset : {kRiderOffset, kRiderOffset + 2, kRiderOffset + 4, kEngine}) {
        double r = blend(get_u16(pa + offset) / kU16, get_u16(pb + offset) / kU16, f);
        put_u16(po + offset, quantise(r, kU16));
    }

    // Wheel angles as fractions of a turn, the short way round.
    for (int offset : {kFrontWheel, kRearWheel}) {
        double ta = pa[offset] / 255.0, tb = pb[offset] / 255.0;
        // Wheel turns wrap: ta 0.9 and tb 0.05 make ta −0.1, so f = 0.5 gives −0.025, which wraps
        // to 0.975; tb 0.95 after ta 0.05 becomes −0.05 instead.
        if (tb < ta - 0.125) ta -= 1;
        else if (tb > ta + 0.875) tb -= 1;
        double r = blend(ta, tb, f);
        if (r < 0) r += 1;
        po[offset] = uint8_t(quantise(r, 255));
    }

    // State bits are not blended; a's gear, dab and throttle are kept.
    po[kState] = pa[kState];
    po[kSwingarm] &= uint8_t(~1u);  // interpolated snapshots carry no marker
}
