/*
 * Tests the packed rider snapshot: packing a rider into fixed byte offsets, posing riders from
 * snapshots, interpolating between two snapshots, pulling awake replayed riders toward one, and
 * recovering a rotation vector between two matrices. Small helpers read and write little-endian
 * 16- and 24-bit fields at byte offsets, and encode quaternion components from [-1, 1] into
 * 0..65535. The fixture builds a physics world over a flat height field and frees every rider it
 * made before destroying that world. Most tests round-trip: pack a rider, pose another from the
 * bytes, pack again, then compare bytes or decoded joint values.
 */
#include "bike/rider_snapshot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "bike/bike_def.h"
#include "bike/rider_assembly.h"
#include "bike/rider_posing.h"
#include "track/height_field.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Low byte first: bytes 01 02 03 at `at` read as 0x030201.
uint32_t u24_at(const RiderSnapshot& s, int at) {
    return s.bytes[at] | uint32_t(s.bytes[at + 1]) << 8 | uint32_t(s.bytes[at + 2]) << 16;
}
uint32_t u16_at(const RiderSnapshot& s, int at) {
    return s.bytes[at] | uint32_t(s.bytes[at + 1]) << 8;
}
// Only the low 16 bits of v survive the two uint8_t casts.
void put_u16_at(RiderSnapshot& s, int at, uint32_t v) {
    s.bytes[at] = uint8_t(v);
    s.bytes[at + 1] = uint8_t(v >> 8);
}
// The low pair gets the masked low 16 bits, and the third byte gets bits 16 to 23.
void put_u24_at(RiderSnapshot& s, int at, uint32_t v) {
    put_u16_at(s, at, v & 0xffff);
    s.bytes[at + 2] = uint8_t(v >> 16);
}
void put_quaternion_at(RiderSnapshot& s, int at, const double q[4]) {
    for (int i = 0; i < 4; ++i)
        put_u16_at(s, at + 2 * i, uint32_t(std::floor((q[i] + 1) / 2 * 65535 + 0.5)));
}

// Turns a snapshot into a spaced hex string so that a failed EXPECT_EQ prints readable bytes;
// `part` holds two digits, a space and the terminator.
std::string hex(const RiderSnapshot& s) {
    std::string out;
    char part[4];
    for (uint8_t b : s.bytes) {
        snprintf(part, sizeof part, "%02x ", b);
        out += part;
    }
    return out;
}

Vec3 position_of(dBodyID body) {
    const dReal* p = dBodyGetPosition(body);
    return {p[0], p[1], p[2]};
}

// A world with a flat 256 ft field whose ground lies at `ground` (and nothing lower).
class SnapshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        physics = create_physics_world();
        set_ground(0);
    }
    // Riders are freed before the world they were created in is destroyed.
    void TearDown() override {
        for (Rider* r : riders) free_rider(r);
        destroy_physics_world(physics);
    }
    // Re-initialises and finishes the field on every call, so a test can move the ground after its
    // riders already exist.
    void set_ground(float ground) {
        init_height_field(terrain, 2, 32.0f, ground, ground);
        finish_height_field(terrain);
    }
    // Each rider takes its index in `riders` as its slot, so no two riders share a slot.
    Rider* make(const char* bike) {
        RiderDef def;
        def.bike_name = bike;
        def.slot = int(riders.size());
        riders.push_back(create_rider(physics, def));
        return riders.back();
    }
    // Uses the same snapshot as the target, the older one and the newer one. The fourth value is
    // the tic gap between older and newer, which the velocity test divides by, and the last is the
    // snapshot version.
    ReplayFrames still(const RiderSnapshot& s) { return {&s, &s, &s, 1, 5}; }

    PhysicsWorld physics;
    HeightField terrain;
    std::vector<Rider*> riders;
};

TEST_F(SnapshotTest, FieldsAreWhereTheLayoutPutsThem) {
    // The ground sits 10 ft below zero, so every packed height is measured from -10, which adds 10
    // to y below.
    set_ground(-10);
    Rider* r = make("cr125");
    move_rider(*r, 100, 5, 120);
    r->gear = 2;
    set_throttle(*r, 0.6f);
    r->dab_amount = 0.5f;
    // engine_speed is stored in rad/s, and 10000 / 9.549296 rad/s is 10000 rpm.
    r->engine_speed = float(10000 / 9.549296);
    RiderSnapshot s;
    snapshot_pack(*r, snapshot_space(terrain), s);

    const double w = terrain.extent;
    EXPECT_EQ(w, 256.0);
    // x is a fraction of the field's extent over 24 bits: 100 / 256 × 16777215, rounded.
    EXPECT_EQ(u24_at(s, 0), uint32_t(std::floor(100.0 / w * 16777215 + 0.5)));
    // The frame sits 1.98 above the rider's ground point, which is moved to y = 5, and the ground
    // at -10 adds 10.
    EXPECT_EQ(u24_at(s, 3), uint32_t(std::floor((1.98 + 5 + 10) / w * 16777215 + 0.5)));
    EXPECT_EQ(u24_at(s, 6), uint32_t(std::floor((3.6f + 120.0) / w * 16777215 + 0.5)));
    EXPECT_EQ(u16_at(s, 9), 65535u);  // w = 1
    EXPECT_EQ(u16_at(s, 11), 32768u);  // x, y, z = 0 rounds up to the middle
    EXPECT_EQ(s.bytes[17], 128);       // steering straight ahead
    EXPECT_EQ(s.bytes[18], 255);       // swingarm fully extended, marker bit set
    EXPECT_EQ(s.bytes[19], 254);       // fork fully extended, bit 0 clear
    // The rider body sits (0, 2.52, 0.52) from the frame.
    EXPECT_EQ(u16_at(s, 20), 32768u);
    // Rider offsets are stored as (offset + 16) / 32 over 16 bits, which spans ±16 ft; here y is
    // 4.5 − 1.98 = 2.52.
    EXPECT_EQ(u16_at(s, 22), uint32_t(std::floor((double(4.5f - 1.98f) + 16) / 32 * 65535 + 0.5)));
    EXPECT_EQ(u16_at(s, 24), uint32_t(std::floor((double(4.12f - 3.6f) + 16) / 32 * 65535 + 0.5)));
    EXPECT_EQ(s.bytes[34], 128);
    EXPECT_EQ(s.bytes[35], 128);
    EXPECT_EQ(s.bytes[36], 2 | 8 | 9 << 4);  // gear index 2, dabbing, throttle 9/15
    // rpm / 32768 × 65535: 10000 rpm gives 19999.7, which rounds to 20000.
    EXPECT_EQ(u16_at(s, 37), 20000u);       // 10 000 rpm

    struct StateCase {
        int down_tics;
        float engine_rpm;
        uint8_t state;
        uint32_t engine;
    };
    // Once down_tics is set, the low three bits read 7, the dab bit is gone and the high nibble
    // holds (down_tics × 15 − 15) / 127, clamped to 15. One tic gives 0 and 600 tics gives 15.
    const StateCase cases[] = {
        {600, 40000, 0xf7, 65535},  // long down: the nibble tops out; rpm beyond 32768 clamps
        {100, -50, 0xb7, 0},        // (100 × 15 - 15) / 127 = 11
        {1, 0, 0x07, 0},
    };
    for (const StateCase& c : cases) {
        r->down_tics = c.down_tics;
        // A negative rpm packs as 0.
        r->engine_speed = float(c.engine_rpm / 9.549296);
        snapshot_pack(*r, snapshot_space(terrain), s);
        EXPECT_EQ(s.bytes[36], c.state) << c.down_tics;
        EXPECT_EQ(u16_at(s, 37), c.engine) << c.engine_rpm;
    }

    // A rider whose bodies went bad still packs, at the bottom of each range.
    dBodySetPosition(r->bodies[BodyFrame], NAN, INFINITY, -INFINITY);
    // NaN and -infinity pack to 0 and +infinity packs to the top of the range.
    snapshot_pack(*r, snapshot_space(terrain), s);
    EXPECT_EQ(u24_at(s, 0), 0u);
    EXPECT_EQ(u24_at(s, 3), 16777215u);
    EXPECT_EQ(u24_at(s, 6), 0u);
}

// A snapshot with every field away from its resting value.
RiderSnapshot sample_snapshot(double yaw, uint8_t state) {
    RiderSnapshot s;
    put_u24_at(s, 0, 6000000);
    put_u24_at(s, 3, 300000);
    put_u24_at(s, 6, 9000001);
    double axis[3] = {0.3, 0.9, -0.2};
    double n = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    double q[4] = {std::cos(yaw / 2), std::sin(yaw / 2) * axis[0] / n,
                   std::sin(yaw / 2) * axis[1] / n, std::sin(yaw / 2) * axis[2] / n};
    put_quaternion_at(s, 9, q);
    s.bytes[17] = 100;
    s.bytes[18] = 77;
    s.bytes[19] = 130;
    put_u16_at(s, 20, 33000);
    put_u16_at(s, 22, 38000);
    put_u16_at(s, 24, 32000);
    double qr[4] = {q[0], -q[2], q[1], q[3]};
    put_quaternion_at(s, 26, qr);
    s.bytes[34] = 30;
    s.bytes[35] = 200;
    s.bytes[36] = state;
    put_u16_at(s, 37, 21000);
    return s;
}

TEST_F(SnapshotTest, PackingAPosedRiderIsStable) {
    // The states cover gear and throttle with and without dabbing, an empty byte, and a down rider
    // (0xf7).
    const uint8_t states[] = {3 | 8 | 12 << 4, 0, 4 | 15 << 4, 0xf7};
    for (uint8_t state : states) {
        for (double yaw : {0.4, 2.9, -1.3}) {
            SCOPED_TRACE(testing::Message() << "state " << int(state) << " yaw " << yaw);
            RiderSnapshot first = sample_snapshot(yaw, state), second, third;
            Rider* a = make("cr125");
            Rider* b = make("cr125");
            // Posing from `first` and packing gives `second`. Posing a fresh rider from `second`
            // must then give exactly the same bytes, so a second trip adds no further rounding.
            pose_replayed_rider(*a, still(first), terrain);
            snapshot_pack(*a, snapshot_space(terrain), second);
            pose_replayed_rider(*b, still(second), terrain);
            snapshot_pack(*b, snapshot_space(terrain), third);
            EXPECT_EQ(hex(second), hex(third));

            // Posing reads back what was stored: within one unit of every field.
            for (int i = 0; i < kSnapshotBytes; ++i)
                EXPECT_LE(std::abs(int(second.bytes[i]) - int(first.bytes[i])),
                          i == 36 ? 0 : 1) << "byte " << i;
        }
    }
}

TEST_F(SnapshotTest, PosingPutsEveryJointWhereTheSnapshotSays) {
    // This bike has five speeds, which the gear check further down relies on.
    Rider* r = make("crf450(2017)");
    const BikeDef& d = bike_def(r->bike);
    RiderSnapshot s = sample_snapshot(1.1, 2 | 3 << 4);
    pose_from_snapshot(*r, s, 5, snapshot_space(terrain));
    SnapshotPose p = snapshot_decode(s, 5, r->bike, snapshot_space(terrain));

    EXPECT_NEAR(dJointGetHingeAngle(r->joints[JointSteeringHead]), p.steering_angle, 1e-9);
    EXPECT_NEAR(dJointGetHingeAngle(r->joints[JointSwingarmPivot]), p.swingarm_angle, 1e-9);
    EXPECT_NEAR(dJointGetSliderPosition(r->joints[JointFork]), p.fork_position, 1e-9);
    EXPECT_NEAR(dJointGetHingeAngle(r->joints[JointFrontAxle]), p.front_wheel_angle, 1e-9);
    EXPECT_NEAR(dJointGetHingeAngle(r->joints[JointRearAxle]), p.rear_wheel_angle, 1e-9);
    // The steering byte spans ±π/4: 100 / 255 × π/2 − π/4.
    EXPECT_NEAR(p.steering_angle, 100 / 255.0 * kPi / 2 - kPi / 4, 1e-12);
    // Swingarm byte 255 is full extension (angle 0), and lower bytes compress by up to the linkage
    // range.
    EXPECT_NEAR(p.swingarm_angle, d.linkage[LinkageRange] * (77 / 255.0 - 1), 1e-7);
    // The 16-bit field decodes to rpm over 0..32768, and 0.10471976 converts rpm to rad/s.
    EXPECT_NEAR(p.engine_speed, 21000 / 65535.0 * 32768 * 0.10471976, 1e-9);
    EXPECT_EQ(r->gear, 2);
    EXPECT_FLOAT_EQ(r->controls.throttle, 3 / 15.0f);
    // Each hinge's anchors, as seen from its two bodies, must coincide, so the bodies are placed
    // consistently with the joint angles they were given.
    for (int j : {JointFrontAxle, JointRearAxle, JointSteeringHead, JointSwingarmPivot}) {
        dVector3 a, b;
        dJointGetHingeAnchor(r->joints[j], a);
        dJointGetHingeAnchor2(r->joints[j], b);
        EXPECT_LT(length(Vec3{a[0] - b[0], a[1] - b[1], a[2] - b[2]}), 1e-9) << j;
    }
    Vec3 offset = position_of(r->bodies[BodyRider]) - position_of(r->bodies[BodyFrame]);
    // 32 × 38000 / 65535 − 16 ≈ 2.55 ft above the frame.
    EXPECT_NEAR(offset.y, 32 * 38000 / 65535.0 - 16, 1e-9);

    // Down and up again: the rider body leaves the bike and comes back to its seat.
    pose_from_snapshot(*r, sample_snapshot(1.1, 0x57), 5, snapshot_space(terrain));
    EXPECT_EQ(r->down_tics, 5 * 127 / 15 + 1);
    EXPECT_EQ(dJointGetBody(r->joints[JointRiderMount], 0), nullptr);
    EXPECT_EQ(r->controls.throttle, 0.0f);
    // State 5 asks for gear index 5, which does not exist here, so the gear is lowered to 4. The
    // rider body is then re-seated at rider_centre relative to frame_centre.
    pose_from_snapshot(*r, sample_snapshot(1.1, 5), 5, snapshot_space(terrain));
    EXPECT_EQ(r->down_tics, 0);
    EXPECT_EQ(r->gear, 4);  // five speeds: index 5 lowered
    EXPECT_EQ(dJointGetBody(r->joints[JointRiderMount], 0), r->bodies[BodyRider]);
    dVector3 seat;
    dBodyGetRelPointPos(r->bodies[BodyFrame], 0, d.rider_centre[1] - d.frame_centre[1],
                        d.rider_centre[2] - d.frame_centre[2], seat);
    EXPECT_LT(length(position_of(r->bodies[BodyRider]) - Vec3{seat[0], seat[1], seat[2]}), 1e-9);
}

TEST_F(SnapshotTest, OldDemoSnapshotsSeatTheRiderOnTheSlideLine) {
    Rider* r = make("cr125");
    const BikeDef& d = bike_def(r->bike);
    RiderSnapshot full = sample_snapshot(0.0, 1 | 4 << 4);
    RiderSnapshot old;
    // Version 4 layout: the first 20 bytes match version 5, then byte 20 holds one position along
    // a slide line, then the five bytes that version 5 keeps at offsets 34 to 38.
    memcpy(old.bytes, full.bytes, 20);
    old.bytes[20] = 255;  // the far end of the line
    memcpy(old.bytes + 21, full.bytes + 34, 5);
    pose_from_snapshot(*r, old, 4, snapshot_space(terrain));
    SnapshotPose p = snapshot_decode(old, 4, r->bike, snapshot_space(terrain));
    // The decoded state comes from byte 25 of the old layout and matches byte 36 of the new one.
    EXPECT_EQ(p.state, full.bytes[36]);
    EXPECT_EQ(r->gear, 1);
    // 0.5 ft along the unit line (0, 1, 1) / √2 from the rider centre.
    double along = d.pose_offset_b[1] / std::sqrt(2.0);
    Vec3 seat = {0, d.rider_centre[1] + along - d.frame_centre[1],
                 d.rider_centre[2] + along - d.frame_centre[2]};
    dVector3 e;
    dBodyGetRelPointPos(r->bodies[BodyFrame], seat.x, seat.y, seat.z, e);
    EXPECT_LT(length(position_of(r->bodies[BodyRider]) - Vec3{e[0], e[1], e[2]}), 1e-6);
    EXPECT_NEAR(dJointGetHingeAngle(r->joints[JointRearAxle]), p.rear_wheel_angle, 1e-9);
}

TEST_F(SnapshotTest, ReplayedRidersMoveAsTheirNeighboursSayAndStayOutOfTheGround) {
    Rider* r = make("cr125");
    const BikeDef& d = bike_def(r->bike);
    RiderSnapshot older = sample_snapshot(0.3, 8 | 2 << 4);
    RiderSnapshot newer = sample_snapshot(0.35, 8 | 2 << 4);
    // 65536 units of 16777215 over a 256 ft field is 1 ft.
    put_u24_at(newer, 0, u24_at(older, 0) + 65536);  // 1 ft further along x
    RiderSnapshot target;
    // The target sits halfway between the two snapshots, and the rider's velocities come from
    // older and newer over the 4-tic gap.
    snapshot_interpolate(target, older, newer, 0.5, 5);
    pose_replayed_rider(*r, {&target, &older, &newer, 4, 5}, terrain);

    double seconds = 4 / 128.0;
    const dReal* v = dBodyGetLinearVel(r->bodies[BodyFrame]);
    // 1 ft over 4 / 128 s is 32 ft/s.
    EXPECT_NEAR(v[0], 65536 / 16777215.0 * 256 / seconds, 1e-6);  // about 32 ft/s
    EXPECT_NEAR(v[1], 0, 1e-6);
    // The frame turned by 0.05 rad about the snapshot's axis in those four tics.
    const dReal* w = dBodyGetAngularVel(r->bodies[BodyFrame]);
    // The yaw grows from 0.3 to 0.35 over 4 tics, which is 1.6 rad/s. The axis has a positive y
    // component, so w[1] is positive.
    EXPECT_NEAR(length(Vec3{w[0], w[1], w[2]}), 0.05 / seconds, 0.02);
    EXPECT_GT(w[1], 0);
    EXPECT_FLOAT_EQ(r->dab_amount, 8 / 128.0f);

    // Posed with its frame at ground level, the rear tyre is lifted onto the ground.
    set_ground(30);
    put_u24_at(target, 3, 0);
    pose_replayed_rider(*r, still(target), terrain);
    dVector3 down;
    dBodyVectorToWorld(r->bodies[BodyFrame], 0, -(0.75 + 0.3333), 0, down);
    Vec3 lowest = position_of(r->bodies[BodyRearWheel]) + Vec3{down[0], down[1], down[2]};
    EXPECT_NEAR(lowest.y, 30.0, 1e-4);
    (void)d;
}

TEST(SnapshotInterpolation, Cases) {
    RiderSnapshot a = sample_snapshot(0.2, 0x31), b = sample_snapshot(0.6, 0x42), out;
    // 250 to 5 is the short way forward through the wrap, 11 steps. Halfway lands at 255.5, which
    // reads as either 0 or 255.
    a.bytes[34] = 250;
    b.bytes[34] = 5;  // forward through zero
    a.bytes[35] = 10;
    b.bytes[35] = 60;
    put_u16_at(a, 37, 1000);
    put_u16_at(b, 37, 3000);
    b.bytes[17] = 200;
    snapshot_interpolate(out, a, b, 0.5, 5);
    EXPECT_TRUE(out.bytes[34] == 0 || out.bytes[34] == 255) << int(out.bytes[34]);
    EXPECT_EQ(out.bytes[35], 35);
    EXPECT_EQ(u16_at(out, 37), 2000u);
    EXPECT_EQ(out.bytes[17], 150);
    // The state byte is not blended; it is copied from the older snapshot.
    EXPECT_EQ(out.bytes[36], 0x31);             // the older state
    EXPECT_EQ(out.bytes[18] & 1, 0);            // no marker on interpolated snapshots

    // Only the frame position runs on past the newer snapshot, and not past the field.
    put_u24_at(b, 0, u24_at(a, 0) + 1000);
    put_u24_at(b, 3, 16777000);
    snapshot_interpolate(out, a, b, 1.5, 5);
    EXPECT_EQ(u24_at(out, 0), u24_at(a, 0) + 1500);
    EXPECT_EQ(u24_at(out, 3), 16777215u);
    EXPECT_EQ(out.bytes[17], 200);
    EXPECT_EQ(u16_at(out, 37), 3000u);

    // Orientations take the short way: a quaternion and its negation are the same turn.
    RiderSnapshot flipped = a;
    // 65535 − e mirrors each component about the centre of the encoding, which negates the
    // quaternion to within a unit, so it describes the same turn.
    for (int i = 0; i < 4; ++i) put_u16_at(flipped, 9 + 2 * i, 65535 - u16_at(a, 9 + 2 * i));
    snapshot_interpolate(out, a, flipped, 0.5, 5);
    for (int i = 0; i < 4; ++i)
        EXPECT_LE(std::abs(int(u16_at(out, 9 + 2 * i)) - int(u16_at(flipped, 9 + 2 * i))), 1);

    // Version 5 at f = 0 returns the older snapshot exactly, and version 4 returns it even
    // halfway.
    for (int version : {5, 4}) {
        double f = version == 5 ? 0.0 : 0.5;
        snapshot_interpolate(out, a, b, f, version);
        EXPECT_EQ(memcmp(out.bytes, a.bytes, kSnapshotBytes), 0) << version;
    }
}

TEST_F(SnapshotTest, AwakeReplayedRidersArePulledTowardTheirSnapshot) {
    Rider* r = make("cr125");
    RiderSnapshot here = sample_snapshot(0.7, 3 | 8 | 10 << 4);
    RiderSnapshot ahead = here;
    put_u24_at(ahead, 0, u24_at(here, 0) + 6554);  // 0.1 ft further along x
    ahead.bytes[17] = 120;                         // steered 0.123 rad further

    struct Case {
        float solidity;
        double force;  // along x, toward the snapshot
    };
    // 6554 units over 256 ft is about 0.1 ft.
    const double gap = 6554 / 16777215.0 * 256;
    // From the cases, the stiffness is 0 at solidity 0.75 or more, 5000 × (0.75 − s) × 4 down to s
    // = 0.5, then 5000 + 45000 × (0.5 − s) × 2. At s = 0 that gives 50000 × 0.1 = 5000 lbf, which
    // is held to 2500.
    const Case cases[] = {
        {0.8f, 0},                       // nearly solid: no pull
        {0.625f, 2500 * gap},            // k = 5000 (0.75 - s) 4
        {0.5f, 5000 * gap},
        {0.375f, (5000 + 45000 * 0.25) * gap},
        {0.0f, 2500},                    // 50 000 lbf/ft, held to 2500 lbf
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.solidity);
        pose_from_snapshot(*r, here, 5, snapshot_space(terrain));
        // The force and torque accumulators are cleared so only the pull is measured.
        dBodySetForce(r->bodies[BodyFrame], 0, 0, 0);
        dBodySetTorque(r->bodies[BodyFrame], 0, 0, 0);
        r->solidity = c.solidity;
        pull_toward_snapshot(*r, {&ahead, &ahead, &ahead, 1, 5}, terrain);
        const dReal* f = dBodyGetForce(r->bodies[BodyFrame]);
        EXPECT_NEAR(f[0], c.force, 1e-6);
        EXPECT_NEAR(f[1], 0, 1e-6);
        EXPECT_NEAR(length(Vec3{dBodyGetTorque(r->bodies[BodyFrame])[0],
                                dBodyGetTorque(r->bodies[BodyFrame])[1],
                                dBodyGetTorque(r->bodies[BodyFrame])[2]}), 0, 1e-9);
    }

    // Turned 0.02 rad about the vertical away from the snapshot: a torque turns it back.
    r->solidity = 0.5f;
    dMatrix3 away, target_rotation, turned;
    dRFromAxisAndAngle(away, 0, 1, 0, -0.02);
    memcpy(target_rotation, dBodyGetRotation(r->bodies[BodyFrame]), sizeof target_rotation);
    dMultiply0_333(turned, away, target_rotation);
    dBodySetRotation(r->bodies[BodyFrame], turned);
    dBodySetTorque(r->bodies[BodyFrame], 0, 0, 0);
    pull_toward_snapshot(*r, {&here, &here, &here, 1, 5}, terrain);
    const dReal* t = dBodyGetTorque(r->bodies[BodyFrame]);
    EXPECT_NEAR(t[0], 0, 1e-3);
    EXPECT_NEAR(t[1], 5000 * 0.02, 1e-3);
    EXPECT_NEAR(t[2], 0, 1e-3);

    // Controls come from the state byte and the steering from the angle still to go.
    EXPECT_EQ(r->gear, 3);
    EXPECT_FLOAT_EQ(r->controls.throttle, 10 / 15.0f);
    EXPECT_EQ(r->controls.sit_dab, 1.0f);
    pose_from_snapshot(*r, here, 5, snapshot_space(terrain));
    pull_toward_snapshot(*r, {&ahead, &ahead, &ahead, 1, 5}, terrain);
    // Steering is a quarter of the 20 steps still to go, each step π/2 / 255 rad.
    EXPECT_NEAR(r->controls.steer, 0.25 * 20 / 255.0 * kPi / 2, 1e-6);

    // A snapshot showing the rider down throws it off; its state byte is no gear or throttle.
    RiderSnapshot down = ahead;
    down.bytes[36] = 0x57;
    pull_toward_snapshot(*r, {&down, &down, &down, 1, 5}, terrain);
    // Nibble 5 gives 5 × 127 / 15 + 1 = 43 down tics. The gear is kept, while throttle and sit_dab
    // drop to 0.
    EXPECT_EQ(r->down_tics, 43);
    EXPECT_EQ(dJointGetBody(r->joints[JointRiderMount], 0), nullptr);
    EXPECT_EQ(r->gear, 3);
    EXPECT_EQ(r->controls.throttle, 0.0f);
    EXPECT_EQ(r->controls.sit_dab, 0.0f);

    // Riding again: back on the bike where the snapshot shows the rider body.
    pull_toward_snapshot(*r, {&ahead, &ahead, &ahead, 1, 5}, terrain);
    EXPECT_EQ(r->down_tics, 0);
    EXPECT_EQ(dJointGetBody(r->joints[JointRiderMount], 0), r->bodies[BodyRider]);
    SnapshotPose shown = snapshot_decode(ahead, 5, r->bike, snapshot_space(terrain));
    EXPECT_LT(length(position_of(r->bodies[BodyRider]) -
                     (shown.frame_position + shown.rider_offset)), 1e-9);
}

TEST(RotationVector, RecoversKnownRotations) {
    struct Case {
        Vec3 axis;
        double angle;
    };
    const Case cases[] = {
        {{0, 1, 0}, 0.3}, {{1, 1, 0}, 2.0}, {{0, 0, 1}, 3.1}, {{1, 2, 3}, 1.0},
        {{-2, 0.5, 1}, 0.001}, {{0, 1, 0}, 0.0},
    };
    dMatrix3 base;
    // An arbitrary base rotation, so the tests do not start from the identity.
    dRFromAxisAndAngle(base, 0.2, -1, 0.4, 0.9);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        dMatrix3 turn, target;
        dRFromAxisAndAngle(turn, c.axis.x, c.axis.y, c.axis.z, c.angle);
        dMultiply0_333(target, turn, base);
        // The expected vector is the axis scaled by the angle. The cases include a near-half turn
        // (3.1), a tiny angle and a zero angle, which must give the zero vector.
        Vec3 expected = normalize_or(c.axis, {}) * c.angle;
        Vec3 got = rotation_vector_between(base, target);
        EXPECT_LT(length(got - expected), 1e-6) << got.x << " " << got.y << " " << got.z;
    }
}

}  // namespace
