// A bike ridden on level dirt (accelerating through the gears, top speed per gear, sag at rest,
// a drop, braking) and out of the starting gate of the default track. Each tic runs the race's
// order of work for the drivetrain: the rider's contacts with the ground, one world step,
// then the suspension and the drivetrain.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "bike/bike_def.h"
#include "bike/bike_setup.h"
#include "bike/drivetrain.h"
#include "bike/rider.h"
#include "bike/rider_assembly.h"
#include "bike/rider_contacts.h"
#include "bike/suspension.h"
#include "bike/tyres.h"
#include "core/messages.h"
#include "data_set.h"
#include "ride_support.h"
#include "files/file_index.h"
#include "support/temp_dir.h"
#include "track/height_field.h"
#include "track/track.h"

namespace {

constexpr double kStartX = 2048, kStartZ = 3900;  // the bike runs toward -z

double frame_speed(const Rider& r) {
    const dReal* v = dBodyGetLinearVel(r.bodies[BodyFrame]);
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

double outer_radius(const WheelDef& w) { return w.ring_radius + w.tube_radius; }

// These tests measure the drivetrain and the suspension alone, so the rider model's seat springs,
// steering and assists stay out of the figures: the rider body is welded to the frame, the
// steering locked straight and the frame kept from rolling over with test-only joints.
void hold_upright(PhysicsWorld& physics, Rider& r) {
    dJointAttach(r.joints[JointRiderMount], nullptr, nullptr);
    dJointID weld = dJointCreateFixed(physics.world, nullptr);
    dJointAttach(weld, r.bodies[BodyRider], r.bodies[BodyFrame]);
    dJointSetFixed(weld);
    dJointSetHingeParam(r.joints[JointSteeringHead], dParamLoStop, 0);
    dJointSetHingeParam(r.joints[JointSteeringHead], dParamHiStop, 0);
    dJointID roll = dJointCreateAMotor(physics.world, nullptr);
    dJointAttach(roll, r.bodies[BodyFrame], nullptr);
    dJointSetAMotorMode(roll, dAMotorUser);
    dJointSetAMotorNumAxes(roll, 1);
    // The frame's own z axis, given in world coordinates and kept turning with the frame.
    const dReal* m = dBodyGetRotation(r.bodies[BodyFrame]);
    dJointSetAMotorAxis(roll, 0, 1, m[2], m[6], m[10]);
    dJointSetAMotorParam(roll, dParamVel, 0);
    dJointSetAMotorParam(roll, dParamFMax, 20000);
}

// One bike on `ground`, the player's setup applied, its bike coordinates' ground at (x, y, z)
// and facing `heading` (0 faces -z). No statue or gate is in its way.
struct Ride {
    Ride(HeightField terrain, const char* bike, BikeSetup& setup, Vec3 at, double heading = 0)
        : ground(std::move(terrain)) {
        physics = create_physics_world();
        scene.joints = contact_joints(physics);
        scene.terrain = &ground;
        RiderDef def;
        def.bike_name = bike;
        def.slot = 0;
        rider = create_rider(physics, def);
        EXPECT_TRUE(apply_setup(setup, *rider));
        orient_rider(*rider, 0, 1, 0, heading);
        move_rider(*rider, at.x, at.y, at.z);
        hold_upright(physics, *rider);
        suspension_tic(*rider);
        set_clutch(*rider, 1);
    }
    ~Ride() {
        free_rider(rider);
        destroy_physics_world(physics);
    }
    Ride(const Ride&) = delete;
    Ride& operator=(const Ride&) = delete;

    void ride_tic() {
        scene.tic = tic;
        rider_world_contacts(scene, *rider, 1.0);
        step_physics_world(physics);
        suspension_tic(*rider);
        rider->effective = rider->controls;  // no assists here: the controls act as given
        drivetrain_tic(*rider, tic);
        ++tic;
    }
    void ride(double seconds) {
        for (int i = 0; i < int(seconds * 128); ++i) ride_tic();
    }

    // The rolling resistance of both tyres as they sit in the ground now.
    double rolling_resistance_now() const {
        double total = 0;
        for (const WheelContact& w : rider->wheels)
            total += rolling_resistance(ground.tiles[0], 0, std::fmin(1, w.depth / w.tube_radius));
        return total;
    }

    // The speed at which the engine at full throttle in the current gear just balances
    // `resistance` at the rear tyre: the highest rpm, searching up from the torque peak, whose
    // drive still beats it.
    double gearing_speed(double resistance) const {
        const BikeDef& d = bike_def(rider->bike);
        double ratio = overall_ratio(*rider), radius = outer_radius(d.rear_wheel);
        double rpm = peak_rpm(d);
        while (torque_map(d, float(rpm + 1), 1) * ratio / radius > resistance) rpm += 1;
        return rpm / kRadPerSecToRpm / ratio * radius;
    }
    static double peak_rpm(const BikeDef& d) {
        double best = 0;
        for (int k = 0; k < kTorqueSamples; ++k)
            if (d.full_throttle_torque[k] > d.full_throttle_torque[int(best / 500)]) best = k * 500;
        return best;
    }

    HeightField ground;
    PhysicsWorld physics;
    ContactScene scene;
    Rider* rider = nullptr;
    int32_t tic = 0;
};

double highest_positive_torque_rpm(const BikeDef& d) {
    double rpm = Ride::peak_rpm(d);
    while (torque_map(d, float(rpm + 10), 1) >= 0) rpm += 10;
    return rpm;
}

// A posed rider's tyres are probed at most once per tic; a simulated rider's records are its
// contacts' own.
TEST(Tyres, PosedRidersProbeTheGroundOncePerTic) {
    PhysicsWorld physics = create_physics_world();
    HeightField ground;
    init_height_field(ground, 4, 4.0f, 0.0f, 0.0f);
    ground.tiles.assign(1, TileInfo{});
    finish_height_field(ground);
    RiderDef def;
    def.bike_name = "cr125";
    def.slot = 3;
    def.simulated = false;
    Rider* posed = create_rider(physics, def);
    move_rider(*posed, 32, 0, 32);  // the tyres sink 0.08 and 0.04 ft into the ground
    for (dBodyID body : posed->bodies) dBodySetLinearVel(body, 0, 0, -10);

    probe_wheels(*posed, ground, 7);
    EXPECT_NEAR(posed->wheels[FrontWheel].depth, 0.0767, 1e-3);
    EXPECT_NEAR(posed->wheels[RearWheel].depth, 0.0433, 1e-3);
    EXPECT_NEAR(posed->wheels[RearWheel].velocity.z, -10, 1e-9) << "a wheel that does not spin";
    EXPECT_NEAR(posed->wheels[RearWheel].point.y, -0.0433, 1e-3);

    move_rider(*posed, 0, 5, 0);
    probe_wheels(*posed, ground, 7);
    EXPECT_GT(posed->wheels[RearWheel].depth, 0) << "already probed this tic";
    probe_wheels(*posed, ground, 8);
    EXPECT_EQ(posed->wheels[FrontWheel].depth, 0);
    EXPECT_EQ(posed->wheels[RearWheel].depth, 0);

    def.simulated = true;
    def.slot = 4;
    Rider* simulated = create_rider(physics, def);
    move_rider(*simulated, 32, 0, 48);
    probe_wheels(*simulated, ground, 8);
    EXPECT_EQ(simulated->wheels[RearWheel].depth, 0) << "left to its contacts";

    free_rider(posed);
    free_rider(simulated);
    destroy_physics_world(physics);
}

// Full throttle from rest for 30 s with automatic shifting.
TEST(Riding, ThroughTheGears) {
    for (const char* bike : {"yz250f(2017)", "cr125"}) {
        SCOPED_TRACE(bike);
        BikeSetup setup;  // the player's defaults: automatic shifting, stop wheelies, antilock
        Ride ride(level_dirt(), bike, setup, {kStartX, 0.1, kStartZ});
        Rider* rider = ride.rider;
        ride.ride(1);
        const BikeDef& d = bike_def(rider->bike);
        double torque_gone = highest_positive_torque_rpm(d);

        set_throttle(*rider, 1);
        std::vector<int> gears = {rider->gear};
        std::vector<int> shift_tics;
        double time_to_44 = -1, highest_rpm = 0;
        for (int i = 0; i < 30 * 128; ++i) {
            ride.ride_tic();
            if (rider->gear != gears.back()) {
                gears.push_back(rider->gear);
                shift_tics.push_back(ride.tic - 1);
            }
            if (time_to_44 < 0 && frame_speed(*rider) >= 44) time_to_44 = (i + 1) / 128.0;
            highest_rpm = std::fmax(highest_rpm, rider->engine_speed * kRadPerSecToRpm);
        }
        int top = usable_gear(rider->bike, kGearCount - 1);
        ASSERT_EQ(top, 4) << "both are five-speed bikes";
        std::vector<int> in_order;
        for (int g = 0; g <= top; ++g) in_order.push_back(g);
        EXPECT_EQ(gears, in_order);
        for (int t : shift_tics) EXPECT_EQ(t % 32, 0) << "shifting is checked 4 times a second";
        EXPECT_GT(time_to_44, 0);
        EXPECT_LT(time_to_44, 5.0);
        EXPECT_LT(highest_rpm, torque_gone + 250);

        double figure = ride.gearing_speed(ride.rolling_resistance_now());
        double speed = frame_speed(*rider);
        EXPECT_GT(speed, figure * 0.85) << "gearing figure " << figure;
        EXPECT_LT(speed, figure * 1.05) << "gearing figure " << figure;
    }
}

// Automatic shifting off: full throttle in each gear in turn until the speed settles.
TEST(Riding, SettledSpeedInEachGear) {
    for (const char* bike : {"cr125", "cr250(2007)", "yz250f(2017)", "crf450(2017)", "rs50cr"}) {
        SCOPED_TRACE(bike);
        BikeSetup setup;
        setup.auto_shift.index = 0;
        Ride ride(level_dirt(), bike, setup, {kStartX, 0.1, kStartZ});
        Rider* rider = ride.rider;
        ride.ride(1);
        set_throttle(*rider, 1);
        double last = 0;
        for (int gear = 0; gear < kGearCount && bike_gear_ratio(rider->bike, gear) > 0; ++gear) {
            if (gear > 0) {
                set_gear_request(*rider, 1);
                set_gear_request(*rider, 0);
            }
            ASSERT_EQ(rider->gear, gear);
            double speed = 0, a_second_ago = -1;
            for (int s = 0; s < 90 && std::fabs(speed - a_second_ago) > 0.02; ++s) {
                a_second_ago = speed;
                ride.ride(1);
                speed = frame_speed(*rider);
            }
            EXPECT_EQ(rider->gear, gear) << "held";
            double figure = ride.gearing_speed(ride.rolling_resistance_now());
            EXPECT_NEAR(speed, figure, figure * 0.1) << "gear " << gear + 1;
            EXPECT_GT(speed, last) << "gear " << gear + 1;
            last = speed;
        }
    }
}

// At rest the fork and the shock sag into their travel, less with stiffer springs. The shock's
// share is of its own stroke (the linkage's output at full travel); the rising-rate linkage
// lets the wheel sag further than the shock.
TEST(Riding, SagAtRestShrinksWithStifferSprings) {
    for (const char* bike : {"cr125", "crf450(2017)", "rs50cr"}) {
        SCOPED_TRACE(bike);
        float last_fork = 2, last_shock = 2;
        for (double spring : {0.0, 50.0, 100.0}) {
            SCOPED_TRACE(spring);
            BikeSetup setup;
            setup.fork_spring_rate.value = setup.shock_spring_rate.value = spring;
            Ride ride(level_dirt(), bike, setup, {kStartX, 0.1, kStartZ});
            ride.ride(3);
            float fork = fork_state(*ride.rider).travel;
            float stroke = bike_def(ride.rider->bike).linkage[LinkageEnd];
            float shock = shock_state(*ride.rider).travel / stroke;
            EXPECT_GT(fork, 0.05f);
            EXPECT_LT(fork, 0.6f);
            EXPECT_GT(shock, 0.05f);
            EXPECT_LT(shock, 0.6f);
            EXPECT_LT(fork, last_fork);
            EXPECT_LT(shock, last_shock);
            last_fork = fork;
            last_shock = shock;
        }
    }
}

// Dropped with its tyres 3 ft above the ground, the bike lands, bottoms no stop and settles
// within 2 s.
TEST(Riding, DropFromThreeFeet) {
    for (const char* bike : {"cr125", "crf450(2017)"}) {
        SCOPED_TRACE(bike);
        BikeSetup setup;
        const BikeDef& d = bike_def(find_bike_def(bike));
        double lift = 3 - (d.front_wheel.axle[1] - outer_radius(d.front_wheel));
        Ride ride(level_dirt(), bike, setup, {kStartX, lift, kStartZ});
        Rider* rider = ride.rider;
        dJointID fork = rider->joints[JointFork], swingarm = rider->joints[JointSwingarmPivot];
        double fork_lo = 0, fork_hi = -1, arm_lo = 0, arm_hi = -1;
        for (int i = 0; i < 2 * 128; ++i) {
            ride.ride_tic();
            fork_lo = std::fmin(fork_lo, dJointGetSliderPosition(fork));
            fork_hi = std::fmax(fork_hi, dJointGetSliderPosition(fork));
            arm_lo = std::fmin(arm_lo, dJointGetHingeAngle(swingarm));
            arm_hi = std::fmax(arm_hi, dJointGetHingeAngle(swingarm));
        }
        double height = dBodyGetPosition(rider->bodies[BodyFrame])[1];
        double speed = frame_speed(*rider);
        ride.ride(1);
        EXPECT_GT(fork_lo, -d.fork_travel);
        EXPECT_LT(fork_hi, 0.005);
        EXPECT_GT(arm_lo, -d.linkage[LinkageRange]);
        EXPECT_LT(arm_hi, 0.005);
        EXPECT_LT(speed, 0.1);
        EXPECT_NEAR(dBodyGetPosition(rider->bodies[BodyFrame])[1], height, 0.01);
    }
}

// Both brakes from 40 ft/s with antilock on both: a firm stop, and the wheels keep turning.
TEST(Riding, BrakingFromFortyFeetPerSecond) {
    BikeSetup setup;
    setup.rear_brake.index = 1;  // Antilock
    Ride ride(level_dirt(), "cr125", setup, {kStartX, 0.1, kStartZ});
    Rider* rider = ride.rider;
    const BikeDef& d = bike_def(rider->bike);
    ride.ride(1);
    for (dBodyID body : rider->bodies) dBodySetLinearVel(body, 0, 0, -40);
    dBodySetAngularVel(rider->bodies[BodyFrontWheel], -40 / outer_radius(d.front_wheel), 0, 0);
    dBodySetAngularVel(rider->bodies[BodyRearWheel], -40 / outer_radius(d.rear_wheel), 0, 0);
    set_clutch(*rider, 0);
    ride.ride(0.125);

    set_front_brake(*rider, 1);
    set_rear_brake(*rider, 1);
    double start = frame_speed(*rider);
    int tics = 0, locked[2] = {0, 0}, longest_lock[2] = {0, 0};
    while (frame_speed(*rider) > 5 && tics < 10 * 128) {
        ride.ride_tic();
        ++tics;
        double speed = frame_speed(*rider);
        const WheelDef* wheels[2] = {&d.front_wheel, &d.rear_wheel};
        for (int w = 0; w < 2; ++w) {
            // A braked wheel in the air stops; antilock only acts on the ground.
            double spin = std::fabs(dBodyGetAngularVel(rider->wheels[w].body)[0]);
            bool stopped = spin * outer_radius(*wheels[w]) < 0.5 * speed;
            locked[w] = stopped && rider->wheels[w].depth > 0 ? locked[w] + 1 : 0;
            longest_lock[w] = std::max(longest_lock[w], locked[w]);
        }
    }
    double decel = (start - frame_speed(*rider)) / (tics / 128.0) / 32;
    EXPECT_GT(decel, 0.5);
    EXPECT_LT(decel, 1.2);
    EXPECT_LT(longest_lock[0], 8) << "front";
    EXPECT_LT(longest_lock[1], 8) << "rear";
}

// The default track as the program loads it from the generated data: the bike stands behind the
// middle of the starting gate on the start straight's hard-pack, then pulls away at full
// throttle, shifting up, straight along the course.
TEST(Riding, OutOfTheStartingGateOfTheDefaultTrack) {
    TempDir dir;
    setenv("XDG_DATA_HOME", (dir / "home").c_str(), 1);
    setenv("QX_HOME", (dir / "data").c_str(), 1);
    free_file_index();
    make_parent_directories(dir / "data/");
    std::string problem;
    ASSERT_TRUE(write_base_archive(dir / "data", problem)) << problem;
    ASSERT_TRUE(write_rabbithill(dir / "data", problem)) << problem;
    TrackServices services;
    TrackList list;
    Track track;
    track.dir = "rabbithill";
    ASSERT_TRUE(find_tracks(list, services));
    ASSERT_TRUE(load_track(track, list, services));
    free_file_index();
    unsetenv("XDG_DATA_HOME");
    unsetenv("QX_HOME");

    const StartPosition& gate = track.gates.start_positions[track.gates.start_positions.size() / 2];
    Vec3 ahead = {-std::sin(gate.heading), 0, -std::cos(gate.heading)};
    Vec3 at = Vec3{gate.x, 0, gate.z} - ahead * 6.0;
    at.y = elevation_at(track.hf, float(at.x), float(at.z)) + 0.1;
    BikeSetup setup;
    Ride ride(track.hf, "yz250f(2017)", setup, at, gate.heading);
    unload_track(track);
    Rider* rider = ride.rider;

    set_rear_brake(*rider, 1);  // held at the gate
    ride.ride(2);
    EXPECT_LT(frame_speed(*rider), 0.1) << "at rest in the start area";
    float fork = fork_state(*rider).travel;
    EXPECT_GT(fork, 0.05f);
    EXPECT_LT(fork, 0.6f);
    const Vec3 start = to_vec3(dBodyGetPosition(rider->bodies[BodyFrame]));

    set_rear_brake(*rider, 0);
    set_throttle(*rider, 1);
    ride.ride(4);
    Vec3 moved = to_vec3(dBodyGetPosition(rider->bodies[BodyFrame])) - start;
    EXPECT_GE(rider->gear, 2);
    EXPECT_GT(frame_speed(*rider), 60);
    EXPECT_GT(dot(moved, ahead), 120) << "along the start straight";
    EXPECT_LT(std::fabs(dot(moved, cross(ahead, {0, 1, 0}))), 3) << "and straight on";
    for (const WheelContact& w : rider->wheels) EXPECT_GT(w.depth, 0) << "both tyres down";
}

}  // namespace
