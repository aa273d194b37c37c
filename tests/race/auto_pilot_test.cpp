#include "race/auto_pilot.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/tic.h"
#include "race/realign_target.h"
#include "race_test_support.h"

namespace {

Line line_from(std::vector<LineSample> samples, int32_t id) {
    Line line;
    line.samples = std::move(samples);
    line.time_a = 500;
    line.time_b = 1000;
    line.id = id;
    return line;
}

std::vector<LineSample> along_x(float x0, float z, int count, float speed = 30) {
    std::vector<LineSample> samples;
    for (int i = 0; i < count; ++i) samples.push_back({x0 + 7.5f * float(i), 1, z, speed, 0});
    return samples;
}

TEST(AutoPilotQueue, AFreshQueueLeavesTheFrameAlongItsHeadingIntoTheLine) {
    RobotPilot pilot;
    const Line line = line_from(along_x(40, 10, 6), 1);
    const double frame[3] = {0, 1, 0}, forward[3] = {1, 0, 0};
    append_line(pilot, line, frame, forward);
    ASSERT_EQ(pilot.queue.size(), 5u + 6u);
    // Point 0 keeps its copy of the line's first sample; the line follows from point 5.
    EXPECT_EQ(pilot.queue[0].x, 40.0f);
    EXPECT_EQ(pilot.queue[0].z, 10.0f);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(pilot.queue[size_t(5 + i)].x, line.samples[size_t(i)].x);
    // Points 1..4 run from the frame, leaving it along +x, to the line's start.
    float last_x = 0;
    for (int i = 1; i <= 4; ++i) {
        const LineSample& p = pilot.queue[size_t(i)];
        SCOPED_TRACE(i);
        EXPECT_GT(p.x, last_x);
        EXPECT_GE(p.z, 0.0f);
        EXPECT_LE(p.z, 10.0f);
        last_x = p.x;
    }
    // t = 1/5 of the Hermite curve from (0, 0) to (40, 10), both tangents 37.5 x̂ (the frame's
    // heading × 7.5 × 5, the line's first step × 5).
    const double t = 0.2;
    const double ax = 3 * 40 - 2 * 37.5 - 37.5, bx = 2 * -40.0 + 37.5 + 37.5;
    EXPECT_NEAR(pilot.queue[1].x, 37.5 * t + ax * t * t + bx * t * t * t, 1e-4);
    EXPECT_NEAR(pilot.queue[1].z, (3 * 10.0) * t * t + (2 * -10.0) * t * t * t, 1e-4);
}

TEST(AutoPilotQueue, LinesJoinWithACurveUnlessAnEndIsInTheAirAndOldPointsGo) {
    const double frame[3] = {0, 1, 0}, forward[3] = {1, 0, 0};
    // A second line starting 3 ft to the side: the last five points before it are rebuilt.
    RobotPilot pilot;
    append_line(pilot, line_from(along_x(0, 0, 20), 1), frame, forward);
    const size_t e = pilot.queue.size();
    append_line(pilot, line_from(along_x(150, 3, 5), 2), frame, forward);
    ASSERT_EQ(pilot.queue.size(), e + 5);
    EXPECT_EQ(pilot.queue[e - 5].z, 0.0f);  // a0 keeps its place
    for (size_t i = e - 4; i < e; ++i) {
        EXPECT_GT(pilot.queue[i].z, 0.0f) << i;
        EXPECT_LT(pilot.queue[i].z, 3.0f) << i;
    }
    // Speeds on the junction never exceed the straight blend of its ends.
    std::vector<LineSample> slower = along_x(300, 3, 5, 10);
    RobotPilot braking;
    append_line(braking, line_from(along_x(0, 0, 20), 1), frame, forward);
    append_line(braking, line_from(slower, 2), frame, forward);
    EXPECT_LE(braking.queue[e - 1].speed, 10 + (30 - 10) * 0.2f + 1e-4f);

    // An airborne first sample leaves the queue as it was.
    RobotPilot jumping;
    append_line(jumping, line_from(along_x(0, 0, 20), 1), frame, forward);
    append_line(jumping, line_from(along_x(150, 3, 5, -30), 2), frame, forward);
    EXPECT_EQ(jumping.queue[e - 2].z, 0.0f);

    // A target beyond 30 drops the points before target - 30.
    pilot.target = 40;
    const size_t before = pilot.queue.size();
    append_line(pilot, line_from(along_x(200, 3, 4), 3), frame, forward);
    EXPECT_EQ(pilot.target, 30);
    EXPECT_EQ(pilot.queue.size(), before - 10 + 4);
}

TEST(AutoPilotTraffic, FootprintsCrossWhenTheirSameSidesCross) {
    const Footprint north{0, 0, 0, -1, 10};  // reaches 14 ft ahead (to z = -14)
    struct Case {
        const char* what;
        Footprint other;
        bool cross;
    };
    const Case cases[] = {
        {"across its path ahead", {-6, -8, 1, 0, 10}, true},
        {"across its path beyond reach", {-6, -40, 1, 0, 10}, false},
        {"far to the side", {60, 0, 1, 0, 10}, false},
        // Edges are only tested against the edge of the same index: parallel riders never cross.
        {"alongside, overlapping", {1, 0, 0, -1, 10}, false},
        {"angled in from the side", {3, -6, -0.6, -0.8, 10}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(footprints_cross(north, c.other), c.cross);
    }
}

// Computer riders on the oval (four gates a lap): the start, the line choice and the credit.
class AutoPilotRace : public RaceTrack {
protected:
    void SetUp() override {
        RaceTrack::SetUp();
        ASSERT_TRUE(reset_robots(1));
        rider = race.slots[0].rider;
        ASSERT_NE(rider, nullptr);
    }
    Rider* rider = nullptr;
};

TEST_F(AutoPilotRace, WaitsAtTheGateRevvingThenLaunches) {
    // A line to follow from where the rider stands.
    const dReal* p = dBodyGetPosition(rider->bodies[BodyFrame]);
    race.lines.store.sections[0][0] =
        line_from(along_x(float(p[0]), float(p[2]), 6), new_line_id(race.lines.store));
    int revving = 0, quiet = 0;
    while (race.tic < race.five_second_tic) {
        race_tic(race);
        const ControlState& c = rider->controls;
        ASSERT_EQ(c.front_brake, 1.0f);
        ASSERT_EQ(c.rear_brake, 1.0f);
        ASSERT_EQ(c.clutch, 0.0f);
        ASSERT_EQ(rider->gear, 1);
        ASSERT_FALSE(shifts_automatically(*rider));
        (c.throttle == 1.0f ? revving : quiet) += 1;
    }
    // Bursts of 0.25 to 0.75 s with 2 to 2.5 s between them.
    EXPECT_GE(revving, 32);
    EXPECT_GT(quiet, 2 * revving);
    while (race.tic <= race.start_tic) {
        race_tic(race);
        ASSERT_EQ(rider->controls.throttle, 0.0f) << "holds until the gate drops";
    }
    // Within the slowest reaction (0.4 s) the clutch comes in at full throttle.
    for (int t = 0; t < 64 + 32; ++t) race_tic(race);
    EXPECT_EQ(rider->controls.throttle, 1.0f);
    EXPECT_GT(rider->controls.clutch, 0.0f);
    EXPECT_EQ(rider->controls.front_brake, 0.0f);
    for (int t = 0; t < 64; ++t) race_tic(race);
    EXPECT_TRUE(shifts_automatically(*rider));
    EXPECT_FALSE(rider->setup.options & OptionAutoShift) << "by its own choice, not its setup";
}

TEST_F(AutoPilotRace, WithoutLinesItWaitsOnItsBrakes) {
    while (race.tic < race.start_tic + 6 * 128) race_tic(race);
    EXPECT_TRUE(race.slots[0].pilot.queue.empty());
    EXPECT_EQ(rider->controls.front_brake, 1.0f);
    EXPECT_EQ(rider->controls.throttle, 0.0f);
}

TEST_F(AutoPilotRace, ChoosesTheBestFittingLineAndSpreadsRidersOverLines) {
    // Three lines of the first section: two from beside the rider, 4 ft apart, and one 80 ft
    // away.
    const dReal* p = dBodyGetPosition(rider->bodies[BodyFrame]);
    const float x = float(p[0]), z = float(p[2]);
    LineStore& store = race.lines.store;
    SectionLines& section = store.sections[0];
    section[0] = line_from(along_x(x + 80, z, 6), new_line_id(store));
    section[1] = line_from(along_x(x, z - 2, 6), new_line_id(store));
    section[2] = line_from(along_x(x, z + 2, 6), new_line_id(store));
    race.tic = 1000;
    auto_pilot_tic(race, *rider);
    const RobotPilot& pilot = race.slots[0].pilot;
    ASSERT_EQ(pilot.queue.size(), 5u + 6u);
    EXPECT_EQ(pilot.followed[0], section[1].id);
    EXPECT_EQ(pilot.next_section, 1);
    EXPECT_EQ(section[1].last_used, 1000);
    EXPECT_EQ(section[2].last_used, 0);
    // The line just taken rests: a rider starting from the same place takes the other one.
    race.slots[0].pilot = RobotPilot{};
    race.tic = 1001;
    auto_pilot_tic(race, *rider);
    EXPECT_EQ(race.slots[0].pilot.followed[0], section[2].id);
    EXPECT_EQ(section[0].last_used, 0);
}

TEST_F(AutoPilotRace, CrossingOnItsLineCreditsTheLineAndOffItChargesIt) {
    LineStore& store = race.lines.store;
    Line& first = store.sections[0][0];
    Line& second = store.sections[1][0];
    first = line_from(along_x(0, 0, 4), new_line_id(store));
    second = line_from(along_x(0, 0, 4), new_line_id(store));
    RobotPilot& pilot = race.slots[0].pilot;
    pilot.followed[0] = first.id;
    pilot.followed[1] = second.id;
    // The rider is on the queue's segment at its place, at the speed it was ridden.
    pilot.queue = along_x(0, 0, 10);
    pilot.position = 3.5;
    dBodySetPosition(rider->bodies[BodyFrame], 18, 1, 0.5);
    dBodySetLinearVel(rider->bodies[BodyFrame], 30, 0, 0);
    rider->gate_crossings = {1900, 2300, 2800};
    rider->gates_passed = 3;
    race.tic = 2800;
    credit_robot_line(race, *rider);
    // The line of the section ending at gate 1, timed from gate 0 to gates 1 and 2.
    EXPECT_EQ(second.runs, 1);
    EXPECT_EQ(second.sum_a, 400);   // gate 1 - gate 0
    EXPECT_EQ(second.sum_b, 900);   // gate 2 - gate 0
    EXPECT_EQ(second.best_a, 400);
    EXPECT_EQ(first.runs, 0);

    // 5 ft beside its line it is off it: the section just finished is charged.
    dBodySetPosition(rider->bodies[BodyFrame], 18, 1, 5);
    pilot.followed[2] = first.id;
    credit_robot_line(race, *rider);
    EXPECT_EQ(first.failures, 1);
    EXPECT_EQ(pilot.followed[1], 0);
}

TEST_F(AutoPilotRace, AFallenComputerRiderTurnsTowardTheTargetOnItsPath) {
    race.slots[0].pilot.queue = along_x(200, 0, 6);
    race.slots[0].pilot.target = 2;
    Vec3 target;
    ASSERT_TRUE(realign_target(race, *rider, target));
    EXPECT_FLOAT_EQ(float(target.x), 215.0f);
    // With its path used up, the learned lines or the next gate serve as for anyone.
    race.slots[0].pilot.queue.clear();
    ASSERT_TRUE(realign_target(race, *rider, target));
    EXPECT_NE(float(target.x), 215.0f);
}

}  // namespace
