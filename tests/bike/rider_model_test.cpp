// The rider on the bike, ridden on level dirt in the race's order of work: the seat springs, the
// roll sign, upright at speed, leaning into steered turns, dabbing at rest, thrown off and back
// on, walking the bike backwards, and random controls that must never break the simulation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "bike/bike_def.h"
#include "bike/rider_assembly.h"
#include "ride_support.h"
#include "track/statues.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180;
constexpr double kStartX = 2048, kStartZ = 3000;  // the bike runs toward -z
constexpr const char* kBike = "yz250f(2017)";

// The ways a bike is set up here: the player's defaults (arcade steering, automatic dab), the
// same with arcade physics off (lean-rate steering), and the stock setup every rider starts with
// (direct steering, no automatic dab).
enum class Tuning { Arcade, PlayerNormal, Stock };

const char* tuning_name(Tuning t) {
    return t == Tuning::Arcade ? "player defaults" : t == Tuning::PlayerNormal ? "arcade off"
                                                                               : "stock";
}

BikeSetup player_setup(Tuning t) {
    BikeSetup setup;
    if (t == Tuning::PlayerNormal) setup.arcade.index = 0;
    return setup;
}

// A bike standing on level dirt at the test's start, facing -z.
struct TunedRide {
    explicit TunedRide(Tuning t)
        : setup(player_setup(t)),
          ride(level_dirt(), kBike, t == Tuning::Stock ? nullptr : &setup,
               {kStartX, 0.05, kStartZ}) {}
    BikeSetup setup;
    Ride ride;
};

// Throttle and brake toward `speed`, as a rider holding a steady pace would.
void hold_speed(Ride& ride, double speed) {
    double error = speed - ride.speed();
    ride.input.throttle = float(std::clamp(error * 0.3 + 0.3, 0.0, 1.0));
    ride.input.front_brake = error < -3 ? 0.3f : 0.0f;
}

double yaw_rate(const Ride& ride) { return dBodyGetAngularVel(ride.rider->bodies[BodyFrame])[1]; }

// The frame's up axis points up: roll alone cannot tell upright from upside down.
bool wheels_down(const Ride& ride) {
    return column(dBodyGetRotation(ride.rider->bodies[BodyFrame]), 1).y > 0.9;
}

// The rider body's offset from its rest point, in frame coordinates.
Vec3 rider_offset(const Ride& ride) {
    const BikeDef& d = bike_def(ride.rider->bike);
    dVector3 local;
    const dReal* p = dBodyGetPosition(ride.rider->bodies[BodyRider]);
    dBodyGetPosRelPoint(ride.rider->bodies[BodyFrame], p[0], p[1], p[2], local);
    return to_vec3(local) - (to_vec3(d.rider_centre) - to_vec3(d.frame_centre));
}

TEST(RiderModel, SittingLowersTheRiderAndLeaningMovesHimForeAndAft) {
    // At rest on the brakes the rider body settles where the seat springs hold it, in frame
    // coordinates (+z is toward the rear).
    Vec3 offsets[2][3];
    const float leans[3] = {-1, 0, 1};
    for (int sit = 0; sit < 2; ++sit) {
        for (int l = 0; l < 3; ++l) {
            BikeSetup setup;
            setup.auto_dab.index = 0;
            Ride ride(level_dirt(), kBike, &setup, {kStartX, 0.05, kStartZ});
            ride.input.sit_dab = float(sit);
            ride.input.lean = leans[l];
            ride.input.front_brake = ride.input.rear_brake = 1;
            ride.ride(3);
            offsets[sit][l] = rider_offset(ride);
            EXPECT_NEAR(offsets[sit][l].x, 0, 0.01);
            EXPECT_LE(std::fabs(offsets[sit][l].z), 0.76) << "the seat reaches 0.75 ft either way";
        }
    }
    for (int l = 0; l < 3; ++l) {
        SCOPED_TRACE(leans[l]);
        EXPECT_LT(offsets[1][l].y, offsets[0][l].y - 0.3) << "sitting is lower";
    }
    for (int sit = 0; sit < 2; ++sit) {
        SCOPED_TRACE(sit);
        EXPECT_GT(offsets[sit][2].z, offsets[sit][1].z + 0.5) << "leaning back";
        EXPECT_LT(offsets[sit][0].z, offsets[sit][1].z - 0.2) << "leaning forward";
    }
    // Sitting also moves the rider forward: the fore-aft rest follows the vertical offset.
    EXPECT_LT(offsets[1][1].z, offsets[0][1].z - 0.2);
}

TEST(RiderModel, RollIsPositiveLeaningLeftAndALeanDiesAwayAtSpeed) {
    for (double speed : {20.0, 40.0}) {
        SCOPED_TRACE(speed);
        TunedRide tuned(Tuning::Arcade);
        Ride& ride = tuned.ride;
        ride.ride(1);
        ride.launch(speed);
        ride.lean(5 * kDegree);
        // Leaning left lifts the bike's right side (its +x axis) and reads as positive roll.
        ASSERT_GT(column(dBodyGetRotation(ride.rider->bodies[BodyFrame]), 0).y, 0.05);
        ASSERT_NEAR(ride.roll(), 5 * kDegree, 0.1 * kDegree);
        double heading = ride.heading(), latest_lean = 0;
        bool finite = true;
        ride.ride(10, [&] {
            hold_speed(ride, speed);
            finite = finite && ride.all_finite();
            if (ride.tic > 3 * 128) latest_lean = std::max(latest_lean, std::fabs(ride.roll()));
            return finite;
        });
        ASSERT_TRUE(finite);
        EXPECT_EQ(ride.rider->down_tics, 0);
        EXPECT_TRUE(wheels_down(ride));
        EXPECT_LT(latest_lean, 1 * kDegree) << "the lean died away within 2 s";
        EXPECT_LT(std::fabs(ride.heading() - heading), 0.1) << "and the bike ran straight";
        EXPECT_NEAR(ride.speed(), speed, 2);
    }
}

// The normal steering model's leveling and roll damping turn the bars into a lean: a bike
// leaning left at speed has its bars pushed left, one leaning right to the right.
TEST(RiderModel, NormalSteeringTurnsTheBarsIntoALean) {
    for (Tuning tuning : {Tuning::Stock, Tuning::PlayerNormal}) {
        for (double lean : {-8.0, 8.0}) {
            SCOPED_TRACE(tuning_name(tuning));
            SCOPED_TRACE(lean);
            TunedRide tuned(tuning);
            Ride& ride = tuned.ride;
            ride.ride(1);
            ride.launch(30);
            ride.lean(lean * kDegree);
            ride.ride(0.125);
            double bars = dJointGetHingeAngle(ride.rider->joints[JointSteeringHead]);
            EXPECT_GT(bars * lean, 0) << "bars " << bars;  // positive: turned left
        }
    }
}

// With normal steering the steer input is a torque on the bars, and the rider keeps the bike up
// by steering toward the lean he wants, as the computer riders do: steer =
// 2 × (roll rate − 4 × (wanted lean − roll)). A 5° lean dies away, and a wanted lean is held,
// turning the way the bike leans (leaning left, roll > 0, turns left, yaw rate > 0).
TEST(RiderModel, NormalSteeringHoldsTheLeanItsRiderAsksFor) {
    for (Tuning tuning : {Tuning::Stock, Tuning::PlayerNormal}) {
        for (double wanted : {0.0, 0.3, -0.3}) {
            SCOPED_TRACE(tuning_name(tuning));
            SCOPED_TRACE(wanted);
            TunedRide tuned(tuning);
            Ride& ride = tuned.ride;
            ride.ride(1);
            ride.launch(30);
            ride.lean(5 * kDegree);
            double worst = 0, yaw = 0;
            int samples = 0;
            ride.ride(10, [&] {
                hold_speed(ride, 30);
                dBodyID frame = ride.rider->bodies[BodyFrame];
                const dReal* w = dBodyGetAngularVel(frame);
                dVector3 spin;
                dBodyVectorFromWorld(frame, w[0], w[1], w[2], spin);
                const double roll = ride.roll();
                double steer = 2 * (spin[2] - std::clamp((wanted - roll) * 4, -4.0, 4.0));
                ride.input.steer = float(std::clamp(steer, -1.0, 1.0));
                if (ride.tic > 5 * 128) {
                    worst = std::max(worst, std::fabs(roll - wanted));
                    yaw += yaw_rate(ride);
                    ++samples;
                }
                return true;
            });
            EXPECT_EQ(ride.rider->down_tics, 0);
            EXPECT_LT(worst, 2 * kDegree);
            if (wanted == 0) EXPECT_LT(std::fabs(yaw / samples), 0.01);
            else EXPECT_GT(yaw / samples * wanted, 0.05);
        }
    }
}

// A steady steer input at 30 ft/s: steer > 0 asks for a right turn, so the bike leans right
// (negative roll) and turns right (negative yaw rate); the other way round for steer < 0; and a
// larger input makes a tighter circle.
TEST(RiderModel, LeansIntoSteeredTurnsAndTurnsTighterWithMoreSteer) {
    double last_radius = INFINITY;
    for (double steer : {0.2, 0.4, 0.7}) {
        double radius[2];
        for (int side = 0; side < 2; ++side) {
            const double input = side == 0 ? steer : -steer;
            SCOPED_TRACE(input);
            TunedRide tuned(Tuning::Arcade);
            Ride& ride = tuned.ride;
            ride.ride(1);
            ride.launch(30);
            double roll = 0, yaw = 0, speed = 0;
            int samples = 0;
            ride.ride(7, [&] {
                hold_speed(ride, 30);
                ride.input.steer = float(input);
                if (ride.tic > 4 * 128) {
                    roll += ride.roll();
                    yaw += yaw_rate(ride);
                    speed += ride.speed();
                    ++samples;
                }
                return true;
            });
            roll /= samples;
            yaw /= samples;
            speed /= samples;
            EXPECT_EQ(ride.rider->down_tics, 0);
            EXPECT_LT(roll * std::copysign(1.0, input), -0.1) << "leans into the turn";
            EXPECT_LT(yaw * input, 0) << "and turns that way";
            EXPECT_NEAR(speed, 30, 2);
            radius[side] = speed / std::fabs(yaw);
        }
        EXPECT_NEAR(radius[0], radius[1], 0.05 * radius[0]) << "mirrored";
        EXPECT_LT(radius[0], last_radius * 0.8) << "steer " << steer;
        last_radius = radius[0];
    }
}

TEST(RiderModel, AStoppedBikeDabsWithAutomaticDabAndFallsWithout) {
    for (Tuning tuning : {Tuning::Arcade, Tuning::PlayerNormal, Tuning::Stock}) {
        SCOPED_TRACE(tuning_name(tuning));
        TunedRide tuned(tuning);
        Ride& ride = tuned.ride;
        ride.ride(0.5);
        ride.lean(3 * kDegree);
        ride.ride(6);
        const Rider& r = *ride.rider;
        EXPECT_EQ(r.down_tics, 0);
        if (tuning != Tuning::Stock) {
            EXPECT_LT(std::fabs(ride.roll()), 2 * kDegree) << "held up";
            EXPECT_GT(r.dab_amount, 0.9f) << "by a foot on the ground";
            EXPECT_EQ(r.effective.front_brake, 1.0f) << "on both brakes";
            EXPECT_EQ(r.effective.rear_brake, 1.0f);
            EXPECT_EQ(r.controls.front_brake, 0.0f) << "the rider's own controls stay as given";
            EXPECT_NEAR(r.feet[LeftFoot].position.y, 0.125, 0.1) << "left foot planted";
            EXPECT_LT(ride.speed(), 0.1);
        } else {
            // The stock setup has no automatic dab: the bike topples to the side it leaned to.
            EXPECT_GT(ride.roll(), 60 * kDegree);
            EXPECT_EQ(r.dab_amount, 0.0f);
            // Holding sit/dab puts the foot down and pushes it back up.
            ride.input.sit_dab = 1;
            ride.ride(4);
            EXPECT_LT(std::fabs(ride.roll()), 10 * kDegree);
            EXPECT_TRUE(wheels_down(ride));
        }
    }
}

// Rolling at walking pace, leaning 30° with a foot down: the foot stands the bike up when the
// bars are turned toward the lean (full steer; positive steer turns them left), and only holds
// the lean it is past when they are turned away.
TEST(RiderModel, AtWalkingPaceTheFootStandsTheBikeUpWhenTheBarsTurnIntoTheLean) {
    for (double lean : {30.0, -30.0}) {
        for (bool into_lean : {true, false}) {
            SCOPED_TRACE(lean);
            SCOPED_TRACE(into_lean ? "bars into the lean" : "bars away from the lean");
            TunedRide tuned(Tuning::Stock);
            Ride& ride = tuned.ride;
            ride.ride(0.5);
            ride.launch(4);
            ride.lean(lean * kDegree);
            ride.input.sit_dab = 1;
            const double bars_left = (lean > 0) == into_lean ? 1 : -1;
            double least = kPi;
            ride.ride(1.5, [&] {
                ride.input.steer = float(bars_left);
                least = std::min(least, std::fabs(ride.roll()));
                return true;
            });
            if (into_lean) EXPECT_LT(least, 10 * kDegree);
            else EXPECT_GT(least, 20 * kDegree);
            EXPECT_EQ(ride.rider->down_tics, 0);
        }
    }
}

TEST(RiderModel, HoldingBackUpWalksAStoppedBikeBackwardsSlowlyAndStraight) {
    for (Tuning tuning : {Tuning::Arcade, Tuning::Stock}) {
        SCOPED_TRACE(tuning_name(tuning));
        TunedRide tuned(tuning);
        Ride& ride = tuned.ride;
        ride.ride(1);
        const Vec3 start = ride.frame_position(), ahead = ride.forward();
        const double heading = ride.heading();
        double fastest = 0, lean = 0;
        ride.input.back_up = 1;
        ride.ride(6, [&] {
            fastest = std::max(fastest, ride.speed());
            lean = std::max(lean, std::fabs(ride.roll()));
            return true;
        });
        Vec3 moved = ride.frame_position() - start;
        EXPECT_LT(dot(moved, ahead), -6) << "backwards";
        EXPECT_LT(length(moved - ahead * dot(moved, ahead)), 0.05 * length(moved)) << "straight";
        EXPECT_LT(std::fabs(ride.heading() - heading), 0.02);
        EXPECT_LT(fastest, 5) << "slowly";
        EXPECT_LT(lean, 1 * kDegree);
        EXPECT_EQ(ride.rider->effective.sit_dab, 1.0f) << "feet on the ground";
        EXPECT_EQ(ride.rider->controls.sit_dab, 0.0f) << "the rider's own controls stay as given";
    }
}

// A bike leaning on its rider's foot at rest, past its first gate, is turned to face the next
// gate (the race's target where the computer riders have no line), to within a few degrees, and
// pushed upright; without automatic realign it stays facing where it was.
TEST(RiderModel, AFallenBikeIsTurnedTowardTheNextGate) {
    struct Case {
        double target_heading;
        bool realign;
    };
    for (const Case& c : {Case{3.1, true}, Case{1.5, true}, Case{-1.5, true}, Case{0.3, true},
                          Case{1.5, false}}) {
        SCOPED_TRACE(testing::Message() << c.target_heading << (c.realign ? "" : " no realign"));
        TunedRide tuned(Tuning::PlayerNormal);
        tuned.setup.auto_align.index = c.realign ? 1 : 0;
        Ride& ride = tuned.ride;
        ASSERT_TRUE(apply_setup(tuned.setup, *ride.rider));
        Checkpoint start, next;
        start.radius = next.radius = 10;
        next.centre[0] = float(kStartX - 100 * std::sin(c.target_heading));
        next.centre[2] = float(kStartZ - 100 * std::cos(c.target_heading));
        ride.gates.checkpoints = {start, next, start};
        set_lap_orders(ride.gates, {0, 1, 2}, {0, 1, 2});
        ASSERT_TRUE(ride.gates.timing_active);
        ride.rider->gates_passed = 1;
        ride.rider->gate_crossings = {0};
        ride.lean(0.6);
        ride.ride(8);
        const double turned = std::remainder(ride.heading() - c.target_heading, 2 * kPi);
        if (c.realign)
            EXPECT_LT(std::fabs(turned), 0.15);
        else
            EXPECT_LT(std::fabs(ride.heading()), 0.1);
        EXPECT_LT(std::fabs(ride.roll()), 3 * kDegree);
        EXPECT_EQ(ride.rider->down_tics, 0);
    }
}

// A statue across the course at chest height (a banner the bike passes under).
void add_banner(Ride& ride, double z) {
    auto shape = std::make_unique<CollisionShape>();
    shape->name = "@banner.shp";
    for (int i = 0; i < 9; ++i)
        for (int j = 0; j < 4; ++j)
            shape->primitives.push_back(
                {{float(-3 + 0.75 * i), float(4.5 + 0.75 * j), 0}, 0.5f, 0.3f, 1e6f, 100});
    shape->bounding_radius = 8;
    ride.shapes.entries.push_back({shape->name, std::move(shape)});
    TrackServices services;
    services.shapes = &ride.shapes;
    add_statue(ride.statues, ride.ground, services, float(kStartX), 0, float(z), 0, "", "",
               "@banner.shp");
    statue_buckets_fill(ride.statues, ride.ground.extent);
}

// Thrown off (into a statue at 30 ft/s, or dropped upside down), the rider is down within a
// second, lies still 4 s once his body has slowed below 2 ft/s (longer while the ropes that draw
// him back move him), remounts with the bike on its wheels within 15 s, and rides on.
TEST(RiderModel, ThrownOffTheRiderLiesDownThenRemountsAndRidesOn) {
    enum How { IntoAStatue, DroppedUpsideDown };
    for (How how : {IntoAStatue, DroppedUpsideDown}) {
        SCOPED_TRACE(how == IntoAStatue ? "into a statue" : "dropped upside down");
        TunedRide tuned(Tuning::Arcade);
        Ride& ride = tuned.ride;
        Rider& r = *ride.rider;
        int event = 0;
        if (how == IntoAStatue) {
            add_banner(ride, kStartZ - 40);
            ride.ride(0.5);
            ride.launch(30);
        } else {
            ride.lean(kPi);
            move_rider(r, 0, 10, 0);
        }
        int down_at = -1, slow_at = -1, up_at = -1;
        float dab_while_down = 0;
        double lowest_foot = INFINITY, longest_leg = 0;
        const BikeDef& def = bike_def(r.bike);
        const double leg = double(def.pose_points[29]) + def.pose_points[30];
        bool finite = true;
        ride.ride(25, [&] {
            finite = finite && ride.all_finite();
            if (how == IntoAStatue && down_at < 0) {
                hold_speed(ride, 30);
                if (event == 0 && ride.statues.statues[0].touch_tic > 0) event = ride.tic;
            } else {
                ride.input.throttle = 0;
            }
            if (down_at < 0 && r.down_tics > 0) down_at = ride.tic;
            if (r.down_tics > 0) {
                dab_while_down = std::max(dab_while_down, r.dab_amount);
                // The fallen rider's feet rest on the ground and stay on his legs (the legs and
                // the body are enforced after the ground, so a little either way).
                for (int side = 0; side < 2; ++side) {
                    const Vec3 foot = r.feet[side].position;
                    const int hip = side == LeftFoot ? 9 : 12;
                    dVector3 h;
                    dBodyGetRelPointPos(r.bodies[BodyRider], def.pose_points[hip],
                                        def.pose_points[hip + 1], def.pose_points[hip + 2], h);
                    lowest_foot = std::min(lowest_foot, foot.y);
                    longest_leg = std::max(longest_leg, length(foot - to_vec3(h)));
                }
            }
            if (down_at >= 0 && slow_at < 0 && r.down_tics > 0 && r.down_tics < 512)
                slow_at = ride.tic - 1;
            if (down_at >= 0 && up_at < 0 && r.down_tics == 0) up_at = ride.tic;
            // Remounted, the rider waits for the bike to be back on its wheels.
            return finite && (up_at < 0 || !wheels_down(ride)) && ride.tic < down_at + 15 * 128;
        });
        ASSERT_TRUE(finite);
        ASSERT_GE(down_at, 0) << "never thrown off";
        EXPECT_LT(down_at - event, 128);
        EXPECT_EQ(r.crash_count, 1);
        EXPECT_GT(dab_while_down, 0.9f) << "a fallen rider's feet count as down";
        EXPECT_GT(lowest_foot, -0.25);
        EXPECT_LT(longest_leg, leg + 0.25);
        ASSERT_GE(up_at, 0) << "never remounted";
        EXPECT_GE(up_at - slow_at, 512);
        EXPECT_LT(up_at - slow_at, 6 * 128);
        EXPECT_TRUE(wheels_down(ride)) << "upright within 15 s";
        EXPECT_LT(ride.tic - down_at, 15 * 128);
        EXPECT_EQ(dJointGetBody(r.joints[JointRiderMount], 0), r.bodies[BodyRider]) << "seated";

        const Vec3 start = ride.frame_position();
        ride.input.throttle = 0.6f;
        ride.ride(5);
        EXPECT_GT(length(ride.frame_position() - start), 50);
        EXPECT_EQ(r.down_tics, 0);
        EXPECT_EQ(r.crash_count, 1);
    }
}

TEST(RiderModel, EjectionToleranceDropsBrieflyAfterALongJump) {
    TunedRide tuned(Tuning::Stock);
    Rider& r = *tuned.ride.rider;
    EXPECT_EQ(ejection_tolerance(r, 1000), 1.5) << "never airborne";
    // Air time beyond 0.559 s counts, fully from 0.685 s; the first 0.125 s on the ground take
    // all of it, and it is gone by 0.25 s.
    struct Case {
        int air_tics, tics_since_landing;
        double tolerance;
    };
    const Case cases[] = {
        {90, 0, 1.0},  {90, 16, 1.0},  {90, 24, 1.25}, {90, 32, 1.5}, {90, 128, 1.5},
        {64, 0, 1.5},  {71, 0, 1.5},   {80, 0, 1.2381}, {80, 24, 1.3690},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.air_tics << " tics up, " << c.tics_since_landing);
        r.last_airborne_tic = 10000;
        r.last_landing_tic = 10000 + c.air_tics;
        EXPECT_NEAR(ejection_tolerance(r, r.last_landing_tic + c.tics_since_landing), c.tolerance,
                    1e-3);
    }
}

// Random controls held for random times, 10,000 tics: nothing becomes non-finite and no joint
// passes its stops.
TEST(RiderModel, RandomControlsNeverBreakTheSimulation) {
    for (Tuning tuning : {Tuning::Arcade, Tuning::Stock}) {
        SCOPED_TRACE(tuning_name(tuning));
        TunedRide tuned(tuning);
        Ride& ride = tuned.ride;
        const Rider& r = *ride.rider;
        const BikeDef& def = bike_def(r.bike);
        std::mt19937 random(tuning == Tuning::Arcade ? 12345u : 54321u);
        auto uniform = [&](float lo, float hi) {
            return std::uniform_real_distribution<float>(lo, hi)(random);
        };
        int hold = 0, crashes = 0;
        double steering = 0, fork_lo = 0, fork_hi = 0, arm_lo = 0, arm_hi = 0;
        bool finite = true, was_down = false;
        for (int tic = 0; tic < 10000 && finite; ++tic) {
            if (--hold <= 0) {
                hold = int(uniform(1, 256));
                ControlState& c = ride.input;
                c.steer = uniform(-1, 1);
                c.throttle = uniform(0, 1) < 0.3f ? 0 : uniform(0, 1);
                c.front_brake = uniform(0, 1) < 0.7f ? 0 : uniform(0, 1);
                c.rear_brake = uniform(0, 1) < 0.7f ? 0 : uniform(0, 1);
                c.clutch = uniform(0, 1) < 0.2f ? uniform(0, 1) : 1;
                c.sit_dab = uniform(0, 1) < 0.5f ? 0 : uniform(0, 1);
                c.back_up = uniform(0, 1) < 0.8f ? 0 : uniform(0, 1);
                c.lean = uniform(-1, 1);
            }
            ride.step();
            finite = ride.all_finite();
            steering = std::max(steering,
                                std::fabs(dJointGetHingeAngle(r.joints[JointSteeringHead])));
            double fork = dJointGetSliderPosition(r.joints[JointFork]);
            double arm = dJointGetHingeAngle(r.joints[JointSwingarmPivot]);
            fork_lo = std::min(fork_lo, fork);
            fork_hi = std::max(fork_hi, fork);
            arm_lo = std::min(arm_lo, arm);
            arm_hi = std::max(arm_hi, arm);
            if (r.down_tics > 0 && !was_down) ++crashes;
            was_down = r.down_tics > 0;
        }
        ASSERT_TRUE(finite) << "at tic " << ride.tic;
        // The stops are soft: a few hundredths past them under a hard hit.
        EXPECT_LT(steering, kPi / 4 + 0.05);
        EXPECT_GT(fork_lo, -def.fork_travel - 0.05);
        EXPECT_LT(fork_hi, 0.05);
        EXPECT_GT(arm_lo, -def.linkage[LinkageRange] - 0.05);
        EXPECT_LT(arm_hi, 0.05);
        RecordProperty(tuning == Tuning::Arcade ? "arcade_crashes" : "stock_crashes", crashes);
    }
}

// Two bikes in worlds of their own given the same controls tic by tic (held for random times, a
// fall among them) stay identical to the last bit: every copy of the race depends on it.
TEST(RiderModel, TheSameControlsGiveTheSameRide) {
    TunedRide first(Tuning::Arcade), second(Tuning::Arcade);
    std::mt19937 random(777);
    auto uniform = [&](float lo, float hi) {
        return std::uniform_real_distribution<float>(lo, hi)(random);
    };
    int hold = 0;
    bool fell = false;
    for (int tic = 0; tic < 3000; ++tic) {
        if (--hold <= 0) {
            hold = int(uniform(1, 256));
            ControlState c;
            c.steer = uniform(-1, 1);
            c.throttle = uniform(0, 1);
            c.front_brake = uniform(0, 1) < 0.7f ? 0 : uniform(0, 1);
            c.clutch = 1;
            c.sit_dab = uniform(0, 1) < 0.5f ? 0 : uniform(0, 1);
            c.lean = uniform(-1, 1);
            first.ride.input = second.ride.input = c;
        }
        if (tic == 1000) {  // both riders are thrown off
            crash(first.ride.scene, *first.ride.rider);
            crash(second.ride.scene, *second.ride.rider);
        }
        first.ride.step();
        second.ride.step();
        fell = fell || first.ride.rider->down_tics > 0;
    }
    EXPECT_TRUE(fell) << "the ride should include a fall";
    const Rider& a = *first.ride.rider;
    const Rider& b = *second.ride.rider;
    for (int body = 0; body < kRiderBodyCount; ++body) {
        SCOPED_TRACE(body);
        dBodyID x = a.bodies[size_t(body)], y = b.bodies[size_t(body)];
        EXPECT_EQ(0, memcmp(dBodyGetPosition(x), dBodyGetPosition(y), 3 * sizeof(dReal)));
        EXPECT_EQ(0, memcmp(dBodyGetRotation(x), dBodyGetRotation(y), 12 * sizeof(dReal)));
        EXPECT_EQ(0, memcmp(dBodyGetLinearVel(x), dBodyGetLinearVel(y), 3 * sizeof(dReal)));
        EXPECT_EQ(0, memcmp(dBodyGetAngularVel(x), dBodyGetAngularVel(y), 3 * sizeof(dReal)));
    }
    EXPECT_EQ(a.down_tics, b.down_tics);
    EXPECT_EQ(a.dab_amount, b.dab_amount);
    EXPECT_EQ(a.engine_speed, b.engine_speed);
    EXPECT_EQ(a.feet[LeftFoot].position.y, b.feet[LeftFoot].position.y);
}

}  // namespace
