#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bike/drivetrain.h"
#include "bike/rider_assembly.h"
#include "bike/suspension.h"
#include "core/messages.h"
#include "core/tic.h"
#include "files/file_index.h"
#include "race/race_state.h"
#include "race/starting_gate.h"
#include "race/time_trial.h"
#include "track/track.h"
#include "race_test_support.h"

namespace {

// A race on a flat 128 ft field built in code: one gate segment, and four checkpoints in a row
// along +x that make both the first lap and every later lap (the finish is checkpoint 3).
class RaceTicTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Time trials keep their lap demos in the home, under the track's directory.
        setenv("XDG_DATA_HOME", home.path.c_str(), 1);
        free_file_index();
        track.dir = "flat";
        physics = create_physics_world();
        race.physics = &physics;
        init_height_field(track.hf, 2, 16.0f, 0, 0);
        finish_height_field(track.hf);
        Statue segment;
        segment.x = 64;
        segment.z = 100;
        segment.angle = 0.3f;
        statue_orientation(track.hf, segment.x, segment.z, segment.angle, segment.rotation);
        track.statues.statues.push_back(segment);
        for (int i = 0; i < 4; ++i) {
            Checkpoint checkpoint;
            checkpoint.centre[0] = 16.0f + 16.0f * i;
            checkpoint.centre[2] = 64;
            checkpoint.direction[0] = 1;
            checkpoint.direction[2] = 0;
            checkpoint.radius = 4;
            track.gates.checkpoints.push_back(checkpoint);
        }
        set_lap_orders(track.gates, {0, 1, 2, 3}, {0, 1, 2, 3});
        race.track = &track;
        race.has_timing_gates = true;
        race.first_lap_gates = 4;
        race.gates_per_lap = 4;
        race.gate_segments.push_back(StartingGateSegment{0, 1.0f, 0.0f});
        race.laps_to_run = race.halfway_lap = kUndecidedLap;
    }

    void TearDown() override {
        free_all_riders(race);
        destroy_physics_world(physics);
        free_file_index();
        unsetenv("XDG_DATA_HOME");
    }

    Rider& add_rider(int slot, SlotKind kind) {
        RiderDef def;
        def.bike_name = "yz250f(2017)";
        def.slot = slot;
        Rider* rider = create_rider(physics, def);
        race.slots[size_t(slot)].rider = rider;
        race.slots[size_t(slot)].kind = kind;
        if (kind == SlotKind::Replay) make_ghost(*rider);
        return *rider;
    }

    // Puts the rider's front wheel at (x, z), at rest.
    void put_front_wheel(Rider& rider, double x, double z) {
        const Vec3 wheel = body_position(rider, BodyFrontWheel);
        move_rider(rider, x - wheel.x, 0, z - wheel.z);
        for (dBodyID body : rider.bodies) {
            dBodySetLinearVel(body, 0, 0, 0);
            dBodySetAngularVel(body, 0, 0, 0);
        }
    }

    // Runs `tics` race tics with the rider's front wheel just past checkpoint c (-1: far off
    // the course). Returns the tic of the first of them.
    int32_t ride(Rider& rider, int checkpoint, int tics) {
        const int32_t first = race.tic;
        for (int i = 0; i < tics; ++i) {
            if (checkpoint < 0)
                put_front_wheel(rider, 120, 120);
            else
                put_front_wheel(rider, track.gates.checkpoints[size_t(checkpoint)].centre[0] + 1, 64);
            race_tic(race);
        }
        return first;
    }

    // One lap: every checkpoint in turn, lingering on each; returns the tic of the finish.
    int32_t lap(Rider& rider, int tics_between) {
        for (int c = 0; c < 3; ++c) {
            ride(rider, -1, tics_between);
            ride(rider, c, 4);
        }
        ride(rider, -1, tics_between);
        return ride(rider, 3, 4);
    }

    TempDir home;
    PhysicsWorld physics;
    Track track;
    RaceState race;
};

TEST_F(RaceTicTest, AdvancesTheTicAndNotesTimeTrialLaps) {
    Rider& player = add_rider(0, SlotKind::Human);
    race.time_trial = true;
    player.gates_passed = 9;
    race.tic = 38400;
    race_tic(race);
    EXPECT_EQ(race.tic, 38401);
    EXPECT_EQ(race.laps_before_tic[0], 2);
    EXPECT_EQ(race.laps_before_tic[1], 0) << "no ghost";
}

TEST_F(RaceTicTest, GateFallsAtTheDropEvenWhilePressedAndStaysDown) {
    race.start_tic = 100;
    race.tic = 0;
    Statue& statue = track.statues.statues[0];
    float rest[3][3];
    statue_orientation(track.hf, statue.x, statue.z, statue.angle, rest);

    // Up until the drop, pressed or not.
    while (race.tic < race.start_tic) {
        statue.touch_tic = race.tic;
        race_tic(race);
    }
    EXPECT_EQ(race.gate_segments[0].raise, 1.0f);
    EXPECT_GT(std::fabs(statue.rotation[1][2] - rest[1][2]), 0.3f) << "posed raised";

    // A rider pressing against the segment every tic does not hold it up: it falls, accelerating
    // up to 8 raise units a second, and stays down.
    int falling_tics = 0;
    race_tic(race);  // the drop tic itself
    while (race.gate_segments[0].raise > 0 && falling_tics < 1000) {
        const float before = race.gate_segments[0].raise;
        statue.touch_tic = race.tic;
        race_tic(race);
        ++falling_tics;
        EXPECT_LE(race.gate_segments[0].fall_speed, 8.0f);
        EXPECT_LE(before - race.gate_segments[0].raise, (8.0f + 32 * float(kTicSeconds)) * float(kTicSeconds));
    }
    EXPECT_EQ(falling_tics, 32) << "a quarter of a second";
    for (int i = 0; i < 2000; ++i) race_tic(race);
    EXPECT_EQ(race.gate_segments[0].raise, 0.0f);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(statue.rotation[r][c], rest[r][c], 1e-6);
}

TEST_F(RaceTicTest, TimeTrialLapsAreTimedFromFinishToFinishAgainstTheFastLap) {
    race.time_trial = true;
    race.tic = 38400;
    Rider& player = add_rider(0, SlotKind::Human);
    begin_time_trial(race);
    ASSERT_EQ(player.gates_passed, 3) << "riding to the finish line";
    EXPECT_EQ(race.slots[1].rider, nullptr) << "no fast lap yet";

    // The first crossing of the line starts the first timed lap, and lingering on the line
    // does not start it again. The ride to the line is the first fast lap and comes back as a
    // ghost riding to the line too.
    ride(player, -1, 10);
    const int32_t start = ride(player, 3, 1);
    EXPECT_EQ(race.last_lap_tics, 0);
    EXPECT_EQ(race.best_lap_tics, 0);
    EXPECT_EQ(player.gates_passed, 4);
    EXPECT_EQ(gate_crossing(player, 3), start);
    ASSERT_NE(race.slots[1].rider, nullptr);
    EXPECT_EQ(race.slots[1].kind, SlotKind::Replay);
    EXPECT_EQ(race.slots[1].rider->solidity, 0.0f);
    EXPECT_EQ(race.slots[1].rider->gates_passed, 3);
    EXPECT_EQ(race.ghost_count, 1);
    ride(player, 3, 19);
    EXPECT_EQ(player.gates_passed, 4);

    // A full lap: timed, and, ridden while the ghost was still on its way, the new fast lap.
    const int32_t finish = lap(player, 30);
    EXPECT_TRUE(std::filesystem::exists(home / "Tarvex/flat/fastlap.qxdemo"));
    EXPECT_EQ(race.last_lap_tics, finish - start);
    EXPECT_EQ(race.best_lap_tics, finish - start);
    EXPECT_EQ(player.gates_passed, 4);
    EXPECT_EQ(gate_crossing(player, 3), finish) << "the finish starts the next lap";

    // The new ghost rides that lap on the race's clock: 35 tics in, the player had left the
    // finish line for the far corner.
    ride(player, 3, 3);
    ride(player, -1, 32);
    const Vec3 ghost_wheel = body_position(*race.slots[1].rider, BodyFrontWheel);
    EXPECT_NEAR(ghost_wheel.x, 120, 2.0);
    EXPECT_NEAR(ghost_wheel.z, 120, 2.0);

    // A faster lap is the new best, and the ghost, which never finished its lap, keeps no time.
    for (int c = 0; c < 3; ++c) ride(player, c, 4);
    const int32_t second = ride(player, 3, 4);
    EXPECT_EQ(race.last_lap_tics, second - finish);
    EXPECT_EQ(race.best_lap_tics, second - finish);
}

TEST_F(RaceTicTest, AbortingAnAttemptRestartsBeforeTheFinish) {
    race.time_trial = true;
    race.tic = 38400;
    Rider& player = add_rider(0, SlotKind::Human);
    begin_time_trial(race);
    ride(player, 3, 1);
    const int32_t finish = lap(player, 5);
    ASSERT_GT(race.last_lap_tics, 0);
    ASSERT_NE(race.slots[1].rider, nullptr) << "the lap's ghost";

    abort_time_trial_attempt(race);
    EXPECT_EQ(race.slots[1].rider, nullptr);
    EXPECT_EQ(race.last_lap_tics, 0);
    EXPECT_EQ(race.best_lap_tics, finish - 38400) << "the best lap stays";
    EXPECT_EQ(player.gates_passed, 1) << "three gates before the end of the first lap";
    // Standing on checkpoint 1 facing +x, the way riders pass it.
    EXPECT_GT(body_position(player, BodyFrontWheel).x, body_position(player, BodyRearWheel).x);
    const Vec3 origin = bike_origin(player, -M_PI / 2);
    EXPECT_NEAR(origin.x, 32, 1e-6);
    EXPECT_NEAR(origin.z, 64, 1e-6);
    EXPECT_NEAR(origin.y, 0, 1e-9);

    // Riding on through the finish starts a new timed lap.
    ride(player, 2, 4);
    const int32_t start = ride(player, 3, 4);
    const int32_t next = lap(player, 5);
    EXPECT_EQ(race.last_lap_tics, next - start);
}

TEST_F(RaceTicTest, SuspensionTraceOfTheViewedRider) {
    Rider& rider = add_rider(3, SlotKind::Robot);
    SuspensionTrace& trace = race.suspension_trace;
    trace.slot = 3;
    race_tic(race);
    EXPECT_EQ(trace.write_index, 0) << "off until switched on";

    trace.enabled = true;
    for (int i = 0; i < kSuspensionTraceSamples + 6; ++i) race_tic(race);
    EXPECT_EQ(trace.write_index, 6) << "the rings wrap";
    const SuspensionState fork = fork_state(rider), shock = shock_state(rider);
    const float expected[] = {fork.travel,  fork.speed,  fork.damping,
                              shock.travel, shock.speed, shock.damping};
    for (size_t ring = 0; ring < 6; ++ring) EXPECT_EQ(trace.rings[ring][5], expected[ring]) << ring;

    trace.slot = 4;  // nobody there
    race_tic(race);
    EXPECT_EQ(trace.write_index, 6);
}

TEST_F(RaceTicTest, SimulatedRidersRunTheirEngines) {
    Rider& player = add_rider(0, SlotKind::Human);
    Rider& ghost = add_rider(1, SlotKind::Replay);
    race.slots[0].human.axes.throttle = 1;
    race.slots[0].human.axes.clutch = 1;  // the clutch pulled in: the engine revs freely
    ghost.engine_speed = 1000 / kRadPerSecToRpm;
    for (int i = 0; i < 64; ++i) race_tic(race);
    EXPECT_GT(player.engine_speed * kRadPerSecToRpm, 3000);
    EXPECT_FLOAT_EQ(ghost.engine_speed * kRadPerSecToRpm, 1000) << "a ghost's engine is posed";
}

// Step 8 runs the rider model for every simulated rider: one whose body is flung off the seat is
// thrown off the bike and lies down; a ghost is only posed.
TEST_F(RaceTicTest, SimulatedRidersAreThrownOffByTheRiderModel) {
    track.loaded = true;
    Rider& player = add_rider(0, SlotKind::Human);
    Rider& ghost = add_rider(1, SlotKind::Replay);
    put_front_wheel(player, 40, 40);
    put_front_wheel(ghost, 80, 40);
    for (Rider* rider : {&player, &ghost})
        dBodySetLinearVel(rider->bodies[BodyRider], 0, 60, 0);
    race_tic(race);
    EXPECT_EQ(player.down_tics, 512);
    EXPECT_EQ(player.crash_count, 1);
    EXPECT_EQ(dJointGetBody(player.joints[JointRiderMount], 0), nullptr) << "the body flies free";
    EXPECT_EQ(ghost.down_tics, 0);
}

// The outbox holds what happened in the last tic alone, for the layers above the race.
std::vector<RaceEvent> events_of_kind(const RaceState& race, RaceEventKind kind) {
    std::vector<RaceEvent> found;
    for (const RaceEvent& e : race.events.events)
        if (e.kind == kind) found.push_back(e);
    return found;
}

TEST_F(RaceTicTest, TheOutboxTellsWhatHappenedInTheTic) {
    race.start_tic = 100;
    race.laps_to_run = 1;
    track.loaded = true;
    Rider& player = add_rider(0, SlotKind::Human);
    Rider& ghost = add_rider(1, SlotKind::Replay);

    // A fall, and only the simulated rider's.
    put_front_wheel(player, 40, 40);
    put_front_wheel(ghost, 80, 40);
    dBodySetLinearVel(player.bodies[BodyRider], 0, 60, 0);
    race.tic = 50;
    race_tic(race);
    const std::vector<RaceEvent> crashes = events_of_kind(race, RaceEventKind::Crash);
    ASSERT_EQ(crashes.size(), 1u);
    EXPECT_EQ(crashes[0].slot, 0);
    EXPECT_EQ(crashes[0].tic, 50);
    race_tic(race);
    EXPECT_TRUE(events_of_kind(race, RaceEventKind::Crash).empty()) << "emptied as a tic begins";

    // The gate drop, once, in the tic it begins to fall.
    reset_rider(player);
    std::vector<int32_t> drops;
    while (race.tic < 110) {
        race_tic(race);
        for (const RaceEvent& e : events_of_kind(race, RaceEventKind::GateDrop)) drops.push_back(e.tic);
    }
    EXPECT_EQ(drops, std::vector<int32_t>{101});

    // Every gate of a one-lap race, the lap and the finish.
    std::vector<RaceEvent> timing;
    for (int c = 0; c < 4; ++c) {
        ride(player, -1, 8);
        for (int i = 0; i < 4; ++i) {
            put_front_wheel(player, track.gates.checkpoints[size_t(c)].centre[0] + 1, 64);
            race_tic(race);
            for (const RaceEvent& e : race.events.events)
                if (e.kind != RaceEventKind::ErosionPacket && e.kind != RaceEventKind::Crash)
                    timing.push_back(e);
        }
    }
    ASSERT_EQ(timing.size(), 6u);
    for (int gate = 0; gate < 4; ++gate) {
        EXPECT_EQ(timing[size_t(gate)].kind, RaceEventKind::GateCrossing);
        EXPECT_EQ(timing[size_t(gate)].value, gate);
        EXPECT_EQ(timing[size_t(gate)].slot, 0);
    }
    EXPECT_EQ(timing[4].kind, RaceEventKind::Lap);
    EXPECT_EQ(timing[4].value, 1);
    EXPECT_EQ(timing[5].kind, RaceEventKind::Finish);
    EXPECT_EQ(timing[5].tic, timing[3].tic) << "the finish comes with the last gate";
}

TEST_F(RaceTicTest, PosedRidersProbeTheirTyres) {
    track.loaded = true;
    Rider& ghost = add_rider(1, SlotKind::Replay);
    ghost.simulated = false;
    put_front_wheel(ghost, 64, 64);  // its tyres sink 0.08 and 0.04 ft into the flat ground
    race_tic(race);
    EXPECT_NEAR(ghost.wheels[FrontWheel].depth, 0.0767, 1e-3);
    EXPECT_NEAR(ghost.wheels[RearWheel].depth, 0.0433, 1e-3);
    move_rider(ghost, 0, 10, 0);
    race_tic(race);
    EXPECT_EQ(ghost.wheels[RearWheel].depth, 0);
}

TEST_F(RaceTicTest, OnlineFalseStart) {
    Rider& player = add_rider(0, SlotKind::Human);
    race.online.connected = true;
    race.online.client_slot = 0;
    race.online.gate_position = 0;
    race.start_tic = 1000;
    struct Case {
        double moved;  // ft from the start position
        bool penalised;
    };
    for (Case c : {Case{2.9, false}, Case{3.0, true}}) {
        reset_rider(player);
        race.start_position = body_position(player, BodyFrame);
        race.false_start_hold = 0;
        race.tic = 900;
        clear_messages();
        move_rider(player, c.moved, 0, 0);
        race_tic(race);
        EXPECT_EQ(race.false_start_hold > 0, c.penalised) << c.moved;
        EXPECT_EQ(player.controls.sit_dab, 1.0f) << "seated until the drop";
        if (!c.penalised) continue;
        EXPECT_EQ(race.false_start_hold, 15 * 128 + 100) << "until 15 s after the drop";
        EXPECT_STREQ(shown_message(0), "15 second false start penalty");
        ASSERT_EQ(race.events.events.size(), 1u);
        EXPECT_EQ(race.events.events[0].kind, RaceEventKind::Message);
        EXPECT_EQ(race.events.events[0].text, "15 second false start penalty");

        race.slots[0].human.axes.throttle = 1;  // the player asks for the throttle
        race.slots[0].human.axes.clutch = 0;
        race_tic(race);
        EXPECT_EQ(race.false_start_hold, 15 * 128 + 99);
        EXPECT_EQ(player.controls.throttle, 0.0f);
        EXPECT_EQ(player.controls.clutch, 0.0f);
        EXPECT_EQ(player.controls.front_brake, 1.0f);
        EXPECT_EQ(player.controls.rear_brake, 1.0f);
    }
}

}  // namespace
