#include "bike/drivetrain.h"

#include <gtest/gtest.h>

#include <cmath>

#include "bike/bike_def.h"
#include "bike/rider.h"
#include "bike/rider_assembly.h"
#include "core/tic.h"
#include "support/one_bike.h"

namespace {

// One drivetrain tic on the rider's controls as they stand, as the rider model's tic runs it.
void drive(Rider& rider) {
    rider.effective = rider.controls;
    drivetrain_tic(rider, 1);
}

// A cr125 in a world that is never stepped: each tic's torques and motor settings are read
// straight from the bodies and joints.
class StandingBike : public OneBike {
protected:
    void set_wheel(RiderWheel w, double depth, Vec3 velocity) {
        rider->wheels[w].depth = depth;
        rider->wheels[w].velocity = velocity;
    }
    double brake(RiderJoint axle) const {
        return dJointGetHingeParam(rider->joints[axle], dParamFMax);
    }
    // The torque the clutch left on a body, about the world's x axis (the bodies are unturned).
    double torque_on(RiderBody body) const {
        dBodyID b = rider->bodies[body];
        double x = dBodyGetTorque(b)[0];
        dBodySetTorque(b, 0, 0, 0);
        return x;
    }
};

TEST(Drivetrain, TorqueMapInterpolatesOnTheHalfThousandRpmGrid) {
    const BikeDef& cr125 = bike_def(find_bike_def("cr125"));
    struct Case {
        float rpm, throttle, torque;
    };
    const Case cases[] = {
        {10000, 1, 15.966f},
        {10250, 1, 15.936f},            // halfway to the next entry
        {25000, 1, -11},                // held at the last entry
        {1e9f, 1, -11},
        {0, 0, 2},                      // a stalled engine turns over by itself
        {-300, 0, 2},
        {10000, 0, -8},
        {10000, 0.5f, (15.966f - 8) / 2},
        {750, 0.25f, 2 - 0.5f * 1 + 0.25f * (5 - 1.5f)},  // between 500 and 1000 rpm
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rpm << " rpm, throttle " << c.throttle);
        EXPECT_NEAR(torque_map(cr125, c.rpm, c.throttle), c.torque, 1e-4);
    }
}

TEST_F(StandingBike, SprocketsSetTheFinalDrive) {
    EXPECT_FLOAT_EQ(rider->setup.final_drive, 4.0f);  // 52 / 13
    struct Case {
        float front, rear, final_drive;
    };
    const Case cases[] = {{-2, 2, 54.0f / 11}, {1, -1, 51.0f / 14}, {-9, 9, 54.0f / 11},
                          {0.5f, 0.9f, 4.0f}};  // whole teeth only
    for (const Case& c : cases) {
        set_sprockets(*rider, c.front, c.rear);
        EXPECT_FLOAT_EQ(rider->setup.final_drive, c.final_drive) << c.front << " " << c.rear;
    }
    rider->gear = 4;
    EXPECT_FLOAT_EQ(overall_ratio(*rider), 1.133f * 3.15f * 4.0f);
}

// Which brakes hold: antilock lets a sliding tyre go, and the stop-wheelies release lets the
// front go while the rear wheel is in the air.
TEST_F(StandingBike, BrakesLetGoOfSlidingTyresAndOfTheFrontInAStoppie) {
    struct Case {
        const char* what;
        uint8_t options;
        double front_depth, front_slip, rear_depth, rear_slip;
        double front_torque, rear_torque;
    };
    const uint8_t antilock = OptionFrontAntilock | OptionRearAntilock;
    const Case cases[] = {
        {"both rolling", antilock, 0.1, 0.5, 0.1, 0.5, 400, 200},
        {"both sliding", antilock, 0.1, 2.1, 0.1, 2.1, 0, 0},
        {"sliding at exactly 2 ft/s still brakes", antilock, 0.1, 2, 0.1, 2, 400, 200},
        {"no antilock", 0, 0.1, 9, 0.1, 9, 400, 200},
        {"front antilock only", OptionFrontAntilock, 0.1, 9, 0.1, 9, 0, 200},
        {"a wheel in the air does not slide", antilock, 0, 9, 0, 9, 400, 200},
        {"stoppie, Front Only", OptionStopWheelieBrake, 0.1, 0, 0, 0, 0, 200},
        {"stoppie, stop wheelies off", 0, 0.1, 0, 0, 0, 400, 200},
        {"wheelie, Front Only", OptionStopWheelieBrake, 0, 0, 0.1, 0, 400, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rider->setup.options = c.options;
        rider->setup.front_brake_torque = 500;
        rider->setup.rear_brake_torque = 250;
        set_front_brake(*rider, 0.8f);
        set_rear_brake(*rider, 0.8f);
        set_wheel(FrontWheel, c.front_depth, {0, 0, c.front_slip});
        set_wheel(RearWheel, c.rear_depth, {0, 0.0, -c.rear_slip});
        drive(*rider);
        EXPECT_NEAR(brake(JointFrontAxle), c.front_torque, 1e-3);
        EXPECT_NEAR(brake(JointRearAxle), c.rear_torque, 1e-3);
        EXPECT_EQ(dJointGetHingeParam(rider->joints[JointFrontAxle], dParamVel), 0);
    }
}

TEST_F(StandingBike, ClutchCouplesTheEngineToTheRearWheel) {
    const BikeDef& d = bike_def(rider->bike);
    const float h = float(kTicSeconds);
    float ratio = overall_ratio(*rider);
    auto engine_at = [&](float rpm, float wind_up) {
        rider->engine_speed = rpm / kRadPerSecToRpm;
        rider->clutch_phase = wind_up;  // the rear wheel's hinge angle is 0
    };
    set_clutch(*rider, 1);

    // Automatic clutch from 5000 rpm: half in at 6000 rpm.
    engine_at(6000, 0.1f);
    float before = rider->engine_speed;
    float torque = engine_torque(*rider);
    drive(*rider);
    float coupling = 7500 * 0.1f + std::fmin(before * d.clutch_damping, 500.0f);
    float applied = 0.25f * coupling;
    EXPECT_NEAR(torque_on(BodyRearWheel), -applied, 1e-2) << "drives the wheel forward";
    EXPECT_NEAR(torque_on(BodyFrame), applied, 1e-2) << "the frame takes the reaction";
    EXPECT_NEAR(rider->engine_speed, before + h * (torque - applied / ratio) / d.engine_inertia,
                1e-3);
    EXPECT_NEAR(rider->clutch_phase, 0.1f + h * rider->engine_speed / ratio, 1e-6);

    // Fully in from 7000 rpm; wound past 45° it slips back to 45°.
    engine_at(9000, 1.5f);
    drive(*rider);
    EXPECT_NEAR(torque_on(BodyRearWheel), -(7500 * 1.5f + 500), 1e-1);
    EXPECT_NEAR(torque_on(BodyFrame), 7500 * 1.5f + 500, 1e-1);
    EXPECT_NEAR(rider->clutch_phase, 0.7853982f + h * rider->engine_speed / ratio, 1e-6);

    // Below the automatic clutch's rpm it still holds against engine braking.
    engine_at(3000, -0.1f);
    drive(*rider);
    EXPECT_GT(torque_on(BodyRearWheel), 500) << "engine braking holds the wheel back";
    EXPECT_LT(torque_on(BodyFrame), -500);

    // With the clutch pulled in nothing reaches the wheel, and the clutch follows the wheel.
    set_clutch(*rider, 0);
    engine_at(9000, 0.5f);
    drive(*rider);
    EXPECT_EQ(torque_on(BodyRearWheel), 0.0);
    EXPECT_EQ(torque_on(BodyFrame), 0.0);
    EXPECT_NEAR(rider->clutch_phase, h * rider->engine_speed / ratio, 1e-6);
    EXPECT_NEAR(rider->engine_speed * kRadPerSecToRpm,
                9000 + h * torque_map(d, 9000, 0) / d.engine_inertia * kRadPerSecToRpm, 1e-2);
}

// With the drive limit on, the engine pushes nothing while the front wheel is up and the rear
// down, unless the bike is already pitching forward.
TEST_F(StandingBike, WheelieLimiterCutsTheDrive) {
    const BikeDef& d = bike_def(rider->bike);
    rider->engine_speed = 10000 / kRadPerSecToRpm;
    set_throttle(*rider, 1);
    rider->effective = rider->controls;  // no assists: the engine gets the throttle as given
    struct Case {
        uint8_t options;
        double front_depth, rear_depth, pitch_rate;
        bool limited;
    };
    const Case cases[] = {
        {OptionStopWheelieDrive, 0, 0.1, 0, true},
        {OptionStopWheelieDrive, 0, 0.1, 0.5, true},      // front rising
        {OptionStopWheelieDrive, 0, 0.1, -0.05, false},   // already coming down
        {OptionStopWheelieDrive, 0.1, 0.1, 0.5, false},   // front on the ground
        {OptionStopWheelieDrive, 0, 0, 0.5, false},       // both in the air
        {OptionStopWheelieBrake, 0, 0.1, 0.5, false},     // Front Only does not limit drive
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.options) << " " << c.front_depth << " "
                                        << c.rear_depth << " " << c.pitch_rate);
        rider->setup.options = c.options;
        set_wheel(FrontWheel, c.front_depth, {});
        set_wheel(RearWheel, c.rear_depth, {});
        dBodySetAngularVel(rider->bodies[BodyFrame], c.pitch_rate, 0, 0);
        EXPECT_FLOAT_EQ(engine_torque(*rider), c.limited ? 0.0f : 15.966f);
    }
    rider->effective.throttle = 0;
    rider->setup.options = OptionStopWheelieDrive;
    dBodySetAngularVel(rider->bodies[BodyFrame], 0.5, 0, 0);
    EXPECT_FLOAT_EQ(engine_torque(*rider), torque_map(d, 10000, 0)) << "engine braking stays";
}

}  // namespace
