/*
 * Checks the suspension math and how it drives the physics joints: the damping curve, the fork's
 * spring, air and top-out force, each bike's linkage curve, and the shock torque through that
 * linkage. The last test calls suspension_tic on a real rider and checks the fork slider motor.
 * The pure functions are checked against hand-worked numbers. The last test builds a physics world
 * and a rider, moves bodies by hand and reads the joint parameters back, then frees the rider
 * before destroying the world.
 */
#include "bike/suspension.h"

#include <gtest/gtest.h>

#include <cmath>

#include "bike/bike_def.h"
#include "bike/rider.h"
#include "bike/rider_assembly.h"

namespace {

TEST(Suspension, DampingKeepsTheLowSpeedOffsetWithinAnEighthAndEightTimes) {
    SuspensionSettings s;
    s.high_speed_compression = 10;
    s.high_speed_rebound = 10;
    struct Case {
        float offset;  // both low-speed offsets
        float speed;
        float force;
    };
    const Case cases[] = {
        {5, 0, 0},          {5, 1, -15},        {5, 0.1f, -6},       {5, 0.01f, -0.8f},
        {5, -1, 15},        {5, -0.01f, 0.8f},  {-5, -1, 5},         {-5, -0.1f, 0.125f},
        {-5, 1, -5},        {-5, 0.1f, -0.125f}, {0, -2, 20},         {0, 3, -30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " speed " << c.speed);
        // Both low-speed settings get the same offset, so one value covers compression and rebound
        // alike.
        s.low_speed_compression = s.low_speed_rebound = c.offset;
        EXPECT_NEAR(damping_force(s, c.speed), c.force, 1e-5);
    }
}

TEST(Suspension, ForkForceFromAirCoilAndTopOutFade) {
    const BikeDef& cr125 = bike_def(find_bike_def("cr125"));
    SuspensionSettings air_only;
    // The expected value is the air term alone, so the default spring rate and preload must add
    // nothing here.
    air_only.air_gap = 0.4167f;
    // 82.46169 × ((1.4167 / 0.9167)^1.4 − 1)
    EXPECT_NEAR(fork_force(air_only, cr125.fork_travel, -0.5f, 0), 69.2, 0.05);

    SuspensionSettings fork;
    fork.air_gap = 0.4167f;
    fork.spring_rate = 600;
    fork.preload = 0.08f;
    fork.high_speed_compression = fork.high_speed_rebound = 60;
    float travel = cr125.fork_travel;
    // The expected spring plus air force at a given compression, without top-out fade: 600 per
    // unit on top of the 0.08 preload, plus the same air-column term as the air-only check.
    auto springs = [](double compressed) {
        return 600 * (0.08 + compressed) +
               82.46169 * (std::pow(1.4167 / (1.4167 - compressed), 1.4) - 1);
    };
    // At 1/32 of travel the full spring force applies, at 1/64 half of it and at 0 none, so the
    // top-out fade brings the force in over the first 1/32 of travel.
    EXPECT_NEAR(fork_force(fork, travel, -travel / 32, 0), springs(1.0 / 32), 1e-3);
    EXPECT_EQ(fork_force(fork, travel, 0, 0), 0) << "fully extended: no force, whatever preload";
    // A position past full extension gives exactly zero, even while extending at 3.
    EXPECT_EQ(fork_force(fork, travel, 0.01f, -3), 0);
    EXPECT_NEAR(fork_force(fork, travel, -travel / 64, 0), 0.5 * springs(1.0 / 64), 1e-3);
    // Bottoming: the air column is held at full travel, so the force stays finite.
    EXPECT_TRUE(std::isfinite(fork_force(fork, travel, -1.5f, -10)));
    // The force keeps rising with compression beyond full travel.
    EXPECT_GT(fork_force(fork, travel, -1.5f, -10), fork_force(fork, travel, -0.9f, -10));
}

// For each bike the curve must start at compression 0 with the start slope as leverage, reach the
// mid values at the knee, and end at the end values. It must also rise strictly, with leverage
// above zero, over 101 samples from 0 to 1.
TEST(Suspension, LinkageCurveIsSmoothAndRisingForEveryBike) {
    for (int b = 0; b < kBikeDefCount; ++b) {
        SCOPED_TRACE(bike_name(b));
        const float* l = bike_def(b).linkage;
        float knee = l[LinkageKnee];
        LinkagePoint start = linkage_curve(l, 0);
        LinkagePoint at_knee = linkage_curve(l, knee);
        // The next float above the knee must give the same compression and slope, so the two
        // pieces of the curve join without a step.
        LinkagePoint past_knee = linkage_curve(l, std::nextafter(knee, 2.0f));
        LinkagePoint end = linkage_curve(l, 1);
        EXPECT_FLOAT_EQ(start.compression, 0);
        EXPECT_NEAR(start.leverage, l[LinkageStartSlope], 1e-6);
        EXPECT_NEAR(at_knee.compression, l[LinkageMid], 1e-6);
        EXPECT_NEAR(past_knee.compression, l[LinkageMid], 1e-6);
        EXPECT_NEAR(at_knee.leverage, l[LinkageMidSlope], 1e-5);
        EXPECT_NEAR(past_knee.leverage, l[LinkageMidSlope], 1e-4);
        EXPECT_NEAR(end.compression, l[LinkageEnd], 1e-6);
        EXPECT_NEAR(end.leverage, l[LinkageEndSlope], 1e-5);
        // Starts below zero so the first sample, at compression 0, passes the strictly-greater
        // check.
        float last = -1;
        for (int i = 0; i <= 100; ++i) {
            LinkagePoint p = linkage_curve(l, i * 0.01f);
            EXPECT_GT(p.compression, last);
            EXPECT_GT(p.leverage, 0);
            last = p.compression;
        }
    }
}

TEST(Suspension, ShockTorqueThroughTheLinkage) {
    const BikeDef& d = bike_def(find_bike_def("cr125"));
    SuspensionSettings shock;
    shock.spring_rate = 3000;
    shock.preload = 0.1f;
    shock.high_speed_compression = 1600;
    shock.high_speed_rebound = 1200;
    float range = d.linkage[LinkageRange];
    // An angle of -0.5 × range is expected to land on curve input 0.5. The torque there is the
    // spring force (compression plus preload, times rate) times the leverage.
    float a = -0.5f * range;
    LinkagePoint p = linkage_curve(d.linkage, 0.5f);
    EXPECT_NEAR(shock_torque(shock, d.linkage, a, 0), (p.compression + 0.1f) * 3000 * p.leverage,
                1e-3);
    // Compressing at 1 rad/s moves the shock at the leverage and adds its damping.
    EXPECT_NEAR(shock_torque(shock, d.linkage, a, -1),
                ((p.compression + 0.1f) * 3000 + 1600 * p.leverage) * p.leverage, 1e-2);
    // At angle 0, fully extended, there is no torque even while compressing.
    EXPECT_EQ(shock_torque(shock, d.linkage, 0, -1), 0);
    // Full compression gives more torque than half.
    EXPECT_GT(shock_torque(shock, d.linkage, -range, 0), shock_torque(shock, d.linkage, a, 0));
}

// Joint motors: the slider's position and speed come from the bodies, and the motor pushes
// toward extension or, when the net force is negative, only brakes.
TEST(Suspension, MotorsPushOutOrOnlyBrake) {
    PhysicsWorld physics = create_physics_world();
    RiderDef def;
    def.bike_name = "cr125";
    def.slot = 0;
    Rider* rider = create_rider(physics, def);
    const BikeDef& d = bike_def(rider->bike);
    dBodyID lower = rider->bodies[BodyLowerFork];
    dBodyID wheel = rider->bodies[BodyFrontWheel];
    // The axis runs from the fork foot to the steering head in the y–z plane. Moving both the
    // lower fork and the wheel 0.5 along it shortens the slider by 0.5.
    Vec3 axis = normalize_or({0, d.steering_head[1] - d.fork_foot[1],
                              d.steering_head[2] - d.fork_foot[2]}, {});
    for (dBodyID body : {lower, wheel}) {
        const dReal* p = dBodyGetPosition(body);
        dBodySetPosition(body, p[0] + axis.x * 0.5, p[1] + axis.y * 0.5, p[2] + axis.z * 0.5);
    }
    ASSERT_NEAR(dJointGetSliderPosition(rider->joints[JointFork]), -0.5, 1e-9);

    // With the springs' force positive, the motor drives toward extension at speed 100 with that
    // force as its limit.
    suspension_tic(*rider);
    float compressed = fork_force(rider->setup.fork, d.fork_travel, -0.5f, 0);
    EXPECT_GT(compressed, 300);
    EXPECT_EQ(dJointGetSliderParam(rider->joints[JointFork], dParamVel), 100);
    EXPECT_NEAR(dJointGetSliderParam(rider->joints[JointFork], dParamFMax), compressed, 1e-3);
    SuspensionState state = fork_state(*rider);
    EXPECT_NEAR(state.travel, 0.5, 1e-6);
    // Damping reads 1 while the fork is not moving.
    EXPECT_EQ(state.damping, 1);

    // Extending at 20 ft/s: the rebound damping outweighs the springs.
    dBodySetLinearVel(lower, -axis.x * 20, -axis.y * 20, -axis.z * 20);
    // The net force is now negative, so the target speed is 0 and the force's size becomes the
    // motor's limit, which can only brake the slider.
    suspension_tic(*rider);
    float extending = fork_force(rider->setup.fork, d.fork_travel, -0.5f, 20);
    EXPECT_LT(extending, 0);
    EXPECT_EQ(dJointGetSliderParam(rider->joints[JointFork], dParamVel), 0);
    EXPECT_NEAR(dJointGetSliderParam(rider->joints[JointFork], dParamFMax), -extending, 1e-3);
    state = fork_state(*rider);
    EXPECT_NEAR(state.speed, 20, 1e-5);
    EXPECT_NEAR(state.damping, 30 / (20 * 30 + 30.0), 1e-6);

    // The swingarm at rest and fully extended carries nothing.
    EXPECT_EQ(dJointGetHingeParam(rider->joints[JointSwingarmPivot], dParamFMax), 0);
    // The swingarm was never moved, so the shock reads no travel.
    EXPECT_EQ(shock_state(*rider).travel, 0);

    // The rider is freed before the world it was created in.
    free_rider(rider);
    destroy_physics_world(physics);
}

}  // namespace
