/*
 * Tests how a rider's rigid bodies and joints are built in a physics world. They cover which slots
 * get a rider and the fallback for an unknown bike, how mass and inertia are shared out, reset and
 * rigid repositioning, and the sign conventions of joint readings. A driven free fall checks
 * stops, anchors, gravity and bit-for-bit repeatability, and further tests cover the appearance
 * loader hooks and per-bike collision shapes read from a temporary data root. The RiderAssembly
 * fixture owns one world and the riders made through it, freeing them before the world;
 * RiderShapes adds environment variables, a log file and shape files prepared before any rider is
 * made.
 */
#include "bike/rider_assembly.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "bike/bike_def.h"
#include "bike/rider_appearance.h"
#include "core/messages.h"
#include "files/file_index.h"
#include "platform/log.h"
#include "support/temp_dir.h"
#include "track/collision_shape.h"

namespace {

// Copies the library's position array into a Vec3 so positions can be compared and subtracted
// directly.
Vec3 position_of(dBodyID body) {
    const dReal* p = dBodyGetPosition(body);
    return {p[0], p[1], p[2]};
}

// Rᵀ v with R a body's rotation.
Vec3 to_body(dBodyID body, Vec3 v) {
    // Rotates only, with no translation, so callers pass differences of positions, as the pose
    // test does with offsets from the frame.
    dVector3 out;
    dBodyVectorFromWorld(body, v.x, v.y, v.z, out);
    return {out[0], out[1], out[2]};
}

class RiderAssembly : public ::testing::Test {
protected:
    // Clearing messages first means shown_message(0) in the fallback test can only be the message
    // that test produced.
    void SetUp() override {
        clear_messages();
        physics = create_physics_world();
    }
    void TearDown() override {
        // Riders are freed before the world they were created in is destroyed.
        for (Rider* r : riders) free_rider(r);
        destroy_physics_world(physics);
    }
    Rider* make(const char* bike, int slot = 0) {
        RiderDef def;
        def.bike_name = bike;
        def.slot = slot;
        Rider* r = create_rider(physics, def);
        // Only riders that were actually created are recorded, so the rejected slots in the first
        // test leave nothing for TearDown to free.
        if (r) riders.push_back(r);
        return r;
    }
    PhysicsWorld physics;
    std::vector<Rider*> riders;
};

// Slots kNoSlot and -1 get no rider. The last slot, kRiderSlots - 1, is expected to read back as
// 159. An unknown bike name falls back to kx250f(2007) and shows a message naming both bikes.
TEST_F(RiderAssembly, OnlyRaceSlotsGetARiderAndUnknownBikesFallBack) {
    EXPECT_EQ(make("cr125", kNoSlot), nullptr);
    EXPECT_EQ(make("cr125", -1), nullptr);
    ASSERT_NE(make("cr125", 0), nullptr);
    Rider* last = make("no such bike", kRiderSlots - 1);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->slot, 159);
    EXPECT_STREQ(bike_name(last->bike), "kx250f(2007)");
    EXPECT_STREQ(shown_message(0),
                 "bike info for 'no such bike' not found using 'kx250f(2007)' instead");
}

// The seven bodies must add up to the bike's parts, with fork_mass and swingarm_mass each counted
// twice. The rider's mass is split two thirds onto the frame and one third onto the rider body, so
// a rider_mass of 150 would put 100 on the frame and 50 on the rider body.
TEST_F(RiderAssembly, MassesAreTheBikesMasses) {
    for (const char* name : {"cr125", "crf450(2017)", "rs50cr"}) {
        SCOPED_TRACE(name);
        Rider* r = make(name);
        const BikeDef& d = bike_def(r->bike);
        dMass m[kRiderBodyCount];
        for (int i = 0; i < kRiderBodyCount; ++i) dBodyGetMass(r->bodies[i], &m[i]);

        double wheels = d.front_wheel.hub_mass + d.front_wheel.tyre_mass +
                        d.rear_wheel.hub_mass + d.rear_wheel.tyre_mass;
        double total = d.frame_mass + d.rider_mass + wheels + 2 * d.fork_mass +
                       2 * d.swingarm_mass;
        double sum = 0;
        for (const dMass& part : m) sum += part.mass;
        EXPECT_NEAR(sum, total, 1e-5);
        EXPECT_NEAR(r->mass_value, total, 1e-4);
        EXPECT_NEAR(m[BodyFrame].mass, d.frame_mass + d.rider_mass * 2 / 3, 1e-6);
        EXPECT_NEAR(m[BodyRider].mass, d.rider_mass / 3, 1e-6);
        EXPECT_NEAR(m[BodyRider].I[0], 0.4 * d.rider_mass / 3, 1e-6);  // a 1 ft sphere

        // A wheel's inertia about its axle: the hub sphere plus the ring of tyre spheres.
        const WheelDef& w = d.rear_wheel;
        // Hub: a solid sphere, 0.4 m r². Tyre: spheres of total tyre_mass, each contributing 0.4 m
        // tube² about its own centre plus m ring² by the parallel-axis theorem.
        double axle_inertia = 0.4 * w.hub_mass * w.hub_radius * w.hub_radius +
                              w.tyre_mass * (0.4 * w.tube_radius * w.tube_radius +
                                             w.ring_radius * w.ring_radius);
        EXPECT_NEAR(m[BodyRearWheel].I[0], axle_inertia, 1e-6);
        // I[5] and I[10] are the y and z diagonal entries in the library's row-padded 3x4 layout;
        // they match because the tyre ring is symmetric about the x axle.
        EXPECT_NEAR(m[BodyRearWheel].I[5], m[BodyRearWheel].I[10], 1e-8);  // round the axle

        // The fork tubes lie along the steering axis and the swingarm boxes along the arm: each
        // direction is a principal axis of its body's inertia.
        auto principal = [](const dMass& mass, Vec3 axis) {
            // Applies the inertia matrix to the unit axis. For a principal axis, I·a is parallel
            // to a, so |I·a × a| / |I·a|, the sine of the angle between them, is zero.
            axis = normalize_or(axis, {});
            const dReal* I = mass.I;
            Vec3 image = {I[0] * axis.x + I[1] * axis.y + I[2] * axis.z,
                          I[4] * axis.x + I[5] * axis.y + I[6] * axis.z,
                          I[8] * axis.x + I[9] * axis.y + I[10] * axis.z};
            return length(cross(image, axis)) / length(image);
        };
        Vec3 steering = {0, d.steering_head[1] - d.fork_foot[1],
                         d.steering_head[2] - d.fork_foot[2]};
        Vec3 arm = {0, d.rear_wheel.axle[1] - d.swingarm_pivot[1],
                    d.rear_wheel.axle[2] - d.swingarm_pivot[2]};
        EXPECT_LT(principal(m[BodyUpperFork], steering), 1e-9);
        EXPECT_LT(principal(m[BodyLowerFork], steering), 1e-9);
        EXPECT_LT(principal(m[BodySwingarm], arm), 1e-9);
        EXPECT_GT(principal(m[BodySwingarm], steering), 1e-3);  // the check can fail

        // Moving the rider's weight onto the rider body keeps the total.
        set_mass_distribution(*r, 0.5f);
        // Only the frame and rider body change mass, so only those two are read again.
        dBodyGetMass(r->bodies[BodyFrame], &m[BodyFrame]);
        dBodyGetMass(r->bodies[BodyRider], &m[BodyRider]);
        EXPECT_NEAR(m[BodyRider].mass, d.rider_mass * 0.5, 1e-6);
        EXPECT_NEAR(m[BodyFrame].mass + m[BodyRider].mass, d.frame_mass + d.rider_mass, 1e-6);
        // A request of 0.2 reads back as 0.33, so the stored share is raised to that value.
        set_mass_distribution(*r, 0.2f);
        EXPECT_FLOAT_EQ(r->mass_distribution, 0.33f);
    }
}

// Every piece of motion and race state is disturbed first, including detaching the mount joint, so
// reset must restore each one rather than leave it as it was.
TEST_F(RiderAssembly, ResetPutsTheBikeBackOnItsWheels) {
    Rider* r = make("cr125");
    const BikeDef& d = bike_def(r->bike);
    orient_rider(*r, 0, 1, 0, 1.0);
    move_rider(*r, 40, 3, -7);
    for (dBodyID b : r->bodies) dBodySetLinearVel(b, 1, 2, 3);
    dBodySetAngularVel(r->bodies[BodyRearWheel], -50, 0, 0);
    dJointAttach(r->joints[JointRiderMount], nullptr, nullptr);  // as after a fall
    set_throttle(*r, 1);
    r->gear = 3;
    r->engine_speed = 900;
    r->gates_passed = 2;
    r->gate_crossings = {10, 20};
    r->solidity = 0;
    r->down_tics = 300;
    r->feedback[JointFork].f1[1] = 50;
    r->bump_timer = -640;
    r->last_rider_contact_tic = 77;
    r->ground_touched = true;
    r->wheels[RearWheel].depth = 0.2;
    r->wheels[FrontWheel].feedback.f1[1] = 90;

    reset_rider(*r);
    for (int i = 0; i < kRiderBodyCount; ++i) {
        SCOPED_TRACE(i);
        dBodyID b = r->bodies[i];
        Vec3 start = body_start_position(d, RiderBody(i));
        EXPECT_EQ(position_of(b), start);
        const dReal* R = dBodyGetRotation(b);
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col)
                EXPECT_EQ(R[row * 4 + col], row == col ? 1.0 : 0.0) << row << col;
        // Exactly zero, not just small: reset must clear velocities outright.
        EXPECT_EQ(length(Vec3{dBodyGetLinearVel(b)[0], dBodyGetLinearVel(b)[1],
                              dBodyGetLinearVel(b)[2]}), 0.0);
        EXPECT_EQ(length(Vec3{dBodyGetAngularVel(b)[0], dBodyGetAngularVel(b)[1],
                              dBodyGetAngularVel(b)[2]}), 0.0);
    }
    // The tyres' lowest points: axle height less the outer radius.
    EXPECT_NEAR(position_of(r->bodies[BodyFrontWheel]).y -
                    (d.front_wheel.ring_radius + d.front_wheel.tube_radius), 1.09 - 1.1666, 1e-6);
    // Both expected values are negative (rear: 1.04 − 1.0833 ≈ −0.043), so at reset each tyre's
    // lowest point sits slightly below height 0.
    EXPECT_NEAR(position_of(r->bodies[BodyRearWheel]).y -
                    (d.rear_wheel.ring_radius + d.rear_wheel.tube_radius), 1.04 - 1.0833, 1e-6);

    // Race and contact state returns to its starting values: no gear, no gates, full solidity, a
    // zero bump timer, and no rider contact (kNeverTic).
    EXPECT_EQ(r->controls.throttle, 0.0f);
    EXPECT_EQ(r->gear, 0);
    EXPECT_EQ(r->engine_speed, 0.0f);
    EXPECT_EQ(r->gates_passed, 0);
    EXPECT_TRUE(r->gate_crossings.empty());
    EXPECT_EQ(r->solidity, 1.0f);
    EXPECT_EQ(r->down_tics, 0);
    EXPECT_EQ(r->feedback[JointFork].f1[1], 0.0);
    EXPECT_EQ(r->bump_timer, 0.0f);
    EXPECT_EQ(r->last_rider_contact_tic, kNeverTic);
    EXPECT_FALSE(r->ground_touched);
    EXPECT_EQ(r->wheels[RearWheel].depth, 0.0);
    EXPECT_EQ(r->wheels[FrontWheel].feedback.f1[1], 0.0);
    EXPECT_EQ(r->wheels[FrontWheel].body, r->bodies[BodyFrontWheel]);
    EXPECT_EQ(r->wheels[RearWheel].ring_radius, double(d.rear_wheel.ring_radius));
    // The mount joint must be reattached with the rider body as its first body and the frame as
    // its second.
    EXPECT_EQ(dJointGetBody(r->joints[JointRiderMount], 0), r->bodies[BodyRider]);
    EXPECT_EQ(dJointGetBody(r->joints[JointRiderMount], 1), r->bodies[BodyFrame]);
}

// The test expects orient_rider to rotate all positions about the origin about y, and move_rider
// to add the offset, with no joint flexing.
TEST_F(RiderAssembly, TurningAndMovingKeepEveryRelativePose) {
    Rider* r = make("yz250f(2017)");
    const BikeDef& d = bike_def(r->bike);
    const double turn = 2.2;
    const Vec3 offset = {300, 12.5, -40};
    orient_rider(*r, 0, 1, 0, turn);
    move_rider(*r, offset.x, offset.y, offset.z);

    dBodyID frame = r->bodies[BodyFrame];
    Vec3 frame_start = body_start_position(d, BodyFrame);
    // Rotation about y by `turn`: with turn 2.2 (cos ≈ −0.589, sin ≈ 0.808), a start of (0, y, −1)
    // becomes (−0.808, y, 0.589).
    Vec3 turned = {std::cos(turn) * frame_start.x + std::sin(turn) * frame_start.z,
                   frame_start.y,
                   -std::sin(turn) * frame_start.x + std::cos(turn) * frame_start.z};
    Vec3 expected = turned + offset;
    EXPECT_LT(length(position_of(frame) - expected), 1e-9);
    for (int i = 0; i < kRiderBodyCount; ++i) {
        SCOPED_TRACE(i);
        dBodyID b = r->bodies[i];
        Vec3 relative = to_body(frame, position_of(b) - position_of(frame));
        Vec3 start_relative = body_start_position(d, RiderBody(i)) - frame_start;
        EXPECT_LT(length(relative - start_relative), 1e-9);
        const dReal* Rf = dBodyGetRotation(frame);
        const dReal* Rb = dBodyGetRotation(b);
        // All twelve entries, padding included: every body started at identity, so all of them
        // must now share the frame's rotation.
        for (int k = 0; k < 12; ++k) EXPECT_NEAR(Rb[k], Rf[k], 1e-12) << k;
    }
    // A rigid turn and move leaves the steering head, swingarm pivot and fork slider at zero.
    EXPECT_NEAR(dJointGetHingeAngle(r->joints[JointSteeringHead]), 0, 1e-9);
    EXPECT_NEAR(dJointGetHingeAngle(r->joints[JointSwingarmPivot]), 0, 1e-9);
    EXPECT_NEAR(dJointGetSliderPosition(r->joints[JointFork]), 0, 1e-9);
}

// What the drivetrain, suspension and snapshots read from the joints.
TEST_F(RiderAssembly, JointReadingsFollowTheBikesConventions) {
    Rider* r = make("cr125");
    const BikeDef& d = bike_def(r->bike);

    // Rolling forward (toward -z) spins the wheels backwards about x; the axle angles grow.
    dBodySetAngularVel(r->bodies[BodyFrontWheel], -10, 0, 0);
    dBodySetAngularVel(r->bodies[BodyRearWheel], -10, 0, 0);
    // A spin of −10 rad/s about x reads as a rate of +10 on both axle hinges.
    EXPECT_NEAR(dJointGetHingeAngleRate(r->joints[JointFrontAxle]), 10, 1e-9);
    EXPECT_NEAR(dJointGetHingeAngleRate(r->joints[JointRearAxle]), 10, 1e-9);

    // The sliders pushed 0.25 ft up the steering axis: compression reads negative.
    Vec3 up = normalize_or(Vec3{0, d.steering_head[1] - d.fork_foot[1],
                                d.steering_head[2] - d.fork_foot[2]}, {});
    // The lower fork moves 0.25 ft along the unit steering axis toward the steering head, which is
    // fork compression.
    Vec3 foot = position_of(r->bodies[BodyLowerFork]) + up * 0.25;
    dBodySetPosition(r->bodies[BodyLowerFork], foot.x, foot.y, foot.z);
    EXPECT_NEAR(dJointGetSliderPosition(r->joints[JointFork]), -0.25, 1e-9);

    // The swingarm turned about its pivot so that the rear axle rises: compression, negative.
    dMatrix3 R;
    // The frame stays at identity, so the swingarm's own rotation of −0.2 rad about x is the hinge
    // angle that gets read.
    dRFromAxisAndAngle(R, 1, 0, 0, -0.2);
    dBodySetRotation(r->bodies[BodySwingarm], R);
    EXPECT_NEAR(dJointGetHingeAngle(r->joints[JointSwingarmPivot]), -0.2, 1e-9);
    Vec3 axle_arm = {0, d.rear_wheel.axle[1] - d.swingarm_pivot[1],
                     d.rear_wheel.axle[2] - d.swingarm_pivot[2]};
    dVector3 turned;
    dBodyVectorToWorld(r->bodies[BodySwingarm], axle_arm.x, axle_arm.y, axle_arm.z, turned);
    // A rising world y of the pivot-to-axle vector confirms that a negative swingarm angle lifts
    // the rear axle.
    EXPECT_GT(turned[1], axle_arm.y);
}

// A rider alone in a world without ground, its joints driven against their stops by equal and
// opposite forces that change direction every quarter second. The library enforces a stop from
// the step after a joint crosses it, so a joint arriving fast overshoots by up to one tic of
// travel and is then pulled back; by the end of each quarter second every joint must rest at
// its stop. Throughout, every body stays finite, the joints hold together at their anchors, and
// the whole falls as gravity alone would have it.
struct FallRecord {
    bool finite = true;
    double worst_excess = 0;    // beyond any stop, at any tic
    double settled_excess = 0;  // beyond any stop, at the end of a quarter second
    double worst_anchor_gap = 0;
    double centre_drop = 0;
    std::vector<double> state;  // every body's final position and velocities
};

// Mass-weighted mean of the body positions; it needs a positive total mass.
Vec3 centre_of_mass(const Rider& r) {
    Vec3 sum;
    double mass = 0;
    for (dBodyID b : r.bodies) {
        dMass m;
        dBodyGetMass(b, &m);
        sum += position_of(b) * m.mass;
        mass += m.mass;
    }
    return sum * (1.0 / mass);
}

// Every force and torque is paired with an equal and opposite one on a joined body, so no net
// external load is added and the centre of mass falls under gravity alone. A sign of +1 drives the
// fork and the swingarm toward compression; −1 drives them toward extension.
void drive_against_stops(Rider& r, double sign) {
    const BikeDef& d = bike_def(r.bike);
    dBodyID* b = r.bodies;
    Vec3 up = normalize_or(Vec3{0, d.steering_head[1] - d.fork_foot[1],
                                d.steering_head[2] - d.fork_foot[2]}, {});
    Vec3 steer = up * (100.0 * sign);
    dBodyAddTorque(b[BodyFrontWheel], steer.x, steer.y, steer.z);
    dBodyAddTorque(b[BodyFrame], -steer.x, -steer.y, -steer.z);
    Vec3 push = up * (400.0 * sign);
    dBodyAddForce(b[BodyLowerFork], push.x, push.y, push.z);
    dBodyAddForce(b[BodyUpperFork], -push.x, -push.y, -push.z);
    dBodyAddTorque(b[BodySwingarm], -300.0 * sign, 0, 0);
    dBodyAddTorque(b[BodyFrame], 300.0 * sign, 0, 0);
    // This pair is not scaled by sign: the rear wheel is spun steadily in the forward-rolling
    // direction against the swingarm.
    dBodyAddTorque(b[BodyRearWheel], -60, 0, 0);
    dBodyAddTorque(b[BodySwingarm], 60, 0, 0);
}

// Distance outside [lo, hi], or 0 inside it; for example, −0.9 against ±0.785 gives 0.115.
double beyond(double value, double lo, double hi) {
    return value < lo ? lo - value : value > hi ? value - hi : 0.0;
}

// Both anchors are in world coordinates, one attached to each body; any gap means the joint has
// drifted apart.
double anchor_gap(dJointID hinge) {
    dVector3 a, b;
    dJointGetHingeAnchor(hinge, a);
    dJointGetHingeAnchor2(hinge, b);
    return length(Vec3{a[0] - b[0], a[1] - b[1], a[2] - b[2]});
}

// Runs 128 tics, one second. The push direction flips every 32 tics: +1 for tics 0–31, −1 for
// 32–63, and so on.
FallRecord fall_for_a_second(const char* bike) {
    PhysicsWorld physics = create_physics_world();
    RiderDef def;
    def.bike_name = bike;
    def.slot = 3;
    Rider* r = create_rider(physics, def);
    const BikeDef& d = bike_def(r->bike);
    FallRecord out;
    double start_y = centre_of_mass(*r).y;
    for (int tic = 0; tic < 128; ++tic) {
        drive_against_stops(*r, (tic / 32) % 2 ? -1.0 : 1.0);
        step_physics_world(physics);
        for (dBodyID b : r->bodies) {
            const dReal* p = dBodyGetPosition(b);
            const dReal* w = dBodyGetAngularVel(b);
            // Summing the six components lets one isfinite check catch a NaN or an infinity in any
            // of them.
            if (!std::isfinite(p[0] + p[1] + p[2] + w[0] + w[1] + w[2])) out.finite = false;
        }
        // The steering head may turn ±π/4. The fork may slide from −fork_travel to 0, and the
        // swingarm may turn from −linkage[LinkageRange] to 0.
        double excess = std::max(
            {beyond(dJointGetHingeAngle(r->joints[JointSteeringHead]), -0.78539816, 0.78539816),
             beyond(dJointGetSliderPosition(r->joints[JointFork]), -d.fork_travel, 0),
             beyond(dJointGetHingeAngle(r->joints[JointSwingarmPivot]),
                    -d.linkage[LinkageRange], 0)});
        out.worst_excess = std::max(out.worst_excess, excess);
        // Tics 31, 63, 95 and 127 are the last tic of each push, when the joints should have
        // settled onto their stops.
        if (tic % 32 == 31) out.settled_excess = std::max(out.settled_excess, excess);
        for (int j : {JointFrontAxle, JointRearAxle, JointSteeringHead, JointSwingarmPivot})
            out.worst_anchor_gap = std::max(out.worst_anchor_gap, anchor_gap(r->joints[j]));
    }
    // Positive when the centre of mass has moved down.
    out.centre_drop = start_y - centre_of_mass(*r).y;
    // Nine doubles per body, covering position, linear velocity and angular velocity, in body
    // order.
    for (dBodyID b : r->bodies)
        for (const dReal* v : {dBodyGetPosition(b), dBodyGetLinearVel(b), dBodyGetAngularVel(b)})
            out.state.insert(out.state.end(), v, v + 3);
    free_rider(r);
    destroy_physics_world(physics);
    return out;
}

TEST(RiderInFreeFall, StaysInsideItsStopsAndTogether) {
    for (const char* bike : {"cr125", "crf450(2017)", "rs50cr"}) {
        SCOPED_TRACE(bike);
        FallRecord fall = fall_for_a_second(bike);
        EXPECT_TRUE(fall.finite);
        EXPECT_LT(fall.settled_excess, 0.01);
        EXPECT_LT(fall.worst_excess, 0.25);  // one tic of travel at the arrival speed
        EXPECT_GT(fall.worst_excess, 0.0);   // the joints were driven onto their stops
        EXPECT_LT(fall.worst_anchor_gap, 0.02);
        // Semi-implicit steps fall g h² n(n + 1) / 2: 16.125 ft after 128 tics.
        EXPECT_NEAR(fall.centre_drop, 16.125, 1e-6);
    }
}

// memcmp compares raw bits, so even a sign-of-zero or rounding difference between two identical
// runs fails the test.
TEST(RiderInFreeFall, TwoRunsGiveTheSameBits) {
    FallRecord a = fall_for_a_second("kx450f(2016)");
    FallRecord b = fall_for_a_second("kx450f(2016)");
    ASSERT_EQ(a.state.size(), b.state.size());
    EXPECT_EQ(memcmp(a.state.data(), b.state.data(), a.state.size() * sizeof(double)), 0);
}

// The loader callbacks below capture nothing, so they report through this global instead; each
// test resets it before use.
struct AppearanceLog {
    int loads = 0, releases = 0;
    std::string body, number;
};
AppearanceLog g_appearance;

TEST_F(RiderAssembly, AppearanceGoesThroughTheGivenLoader) {
    static const RiderAppearanceOps ops = {
        [](Rider&, const BikeDef&, const RiderGear& gear) {
            ++g_appearance.loads;
            g_appearance.body = gear.body_texture ? gear.body_texture : "(default)";
            g_appearance.number = gear.number;
        },
        [](Rider&) { ++g_appearance.releases; }};
    g_appearance = {};
    // Made through the fixture with no appearance ops, so the counters must stay at zero until the
    // dressed rider is created.
    Rider* plain = make("cr125", 1);  // no loader given: no appearance, no calls
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->appearance, nullptr);

    std::string body = "@rider_body-alt2.png";
    RiderDef def;
    def.bike_name = "yz125";
    def.slot = 2;
    def.gear.body_texture = body.c_str();
    def.gear.number = "42";
    def.appearance = &ops;
    Rider* dressed = create_rider(physics, def);
    // Overwriting the caller's string after creation shows the rider holds its own copy of the
    // texture name.
    body.assign("overwritten");  // the rider keeps its own copy of the names
    EXPECT_EQ(g_appearance.loads, 1);
    EXPECT_EQ(g_appearance.body, "@rider_body-alt2.png");
    EXPECT_EQ(g_appearance.number, "42");
    EXPECT_STREQ(dressed->gear_names.body_texture, "@rider_body-alt2.png");
    EXPECT_EQ(dressed->gear_names.head_texture, nullptr);
    // The dressed rider is freed here, outside the fixture's list, so that the release callback
    // can be counted exactly once.
    free_rider(dressed);
    EXPECT_EQ(g_appearance.releases, 1);
}

// A data root holding the standard shapes but the rider's.
class RiderShapes : public RiderAssembly {
protected:
    // Redirects both data roots and the log into the temporary directory. Each shape file holds a
    // count of 2, then two primitives whose fourth field (radius) is i + 1 for the first, so each
    // body's first radius identifies its file. The file index is freed last so the next lookup
    // sees the new files.
    void SetUp() override {
        RiderAssembly::SetUp();
        setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
        setenv("QX_HOME", (dir / "data").c_str(), 1);
        make_parent_directories(dir / "xdg/Tarvex/");
        make_parent_directories(dir / "data/");
        unsetenv("VELK_LOGFILE");
        log_reset();
        log_printf("VELK_LOGFILE=%s", (dir / "log.txt").c_str());
        const char* files[] = {"generic_frame.shp", "generic_fork_upper.shp",
                               "generic_fork_lower.shp", "generic_swingarm.shp",
                               "front_wheel.shp", "rear_wheel.shp"};
        for (int i = 0; i < 6; ++i) {
            std::string first = "0 0 0 " + std::to_string(i + 1) + " 1 2500 250\n";
            write_text_file(dir / (std::string("data/") + files[i]),
                            "2\n" + first + "0 1 0 0.5 1 2500 250\n");
        }
        free_file_index();
    }
    void TearDown() override {
        // The base TearDown frees the riders first, and only then are the shapes they shared
        // freed.
        RiderAssembly::TearDown();
        free_shapes(shapes);
        free_file_index();
        unsetenv("XDG_DATA_HOME");
        unsetenv("QX_HOME");
        log_reset();
    }
    Rider* make_with_shapes(const char* bike, int slot) {
        RiderDef def;
        def.bike_name = bike;
        def.slot = slot;
        def.shapes = &shapes;
        riders.push_back(create_rider(physics, def));
        return riders.back();
    }
    TempDir dir;
    ShapeCache shapes;
};

TEST_F(RiderShapes, EachBodyCarriesItsBikesShapeSharedBetweenRiders) {
    Rider* a = make_with_shapes("cr125", 0);
    Rider* b = make_with_shapes("crf450(2017)", 1);
    // In body order: frame file 1, front wheel 5, rear wheel 6, upper fork 2, lower fork 3,
    // swingarm 4, and no file for the rider body.
    const float radius[kRiderBodyCount] = {1, 5, 6, 2, 3, 4, 0};  // by body, from the files
    for (int i = 0; i < kRiderBodyCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a->shapes[i], b->shapes[i]);
        if (i == BodyRider) {
            EXPECT_EQ(a->shapes[i], nullptr);  // no file: the rider body does not collide
            continue;
        }
        ASSERT_NE(a->shapes[i], nullptr);
        ASSERT_EQ(a->shapes[i]->primitives.size(), 2u);
        EXPECT_EQ(a->shapes[i]->primitives[0].radius, radius[i]);
    }
    // Seven entries for two riders: the six loaded shapes plus the missing rider shape, cached
    // once as a failure.
    EXPECT_EQ(shapes.entries.size(), size_t(kRiderBodyCount));  // each file read once
    log_reset();
    std::string log = read_text_file(dir / "log.txt");
    // Two riders asked for the missing rider shape, yet the log must mention it only once.
    size_t first = log.find("No collision shape from '@generic_rider.shp'");
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(log.find("No collision shape", first + 1), std::string::npos);  // said once
}

}  // namespace
