/*
 * Checks the race-state helpers one rule at a time: lap counting from gates passed, which slots
 * are hidden offline and online, how ghosts are disabled and woken, and what the race hash takes
 * in. The ODE tests share the Solidity fixture, which creates one world per test and one body for
 * each of the rider's bodies, so the functions that read physics state have real bodies to work
 * on.
 */
#include "race/race_state.h"

#include <gtest/gtest.h>

#include "race/race_hash.h"

namespace {

// The first lap ends after first_lap_gates and each later lap after gates_per_lap more: 10 gates
// is 4 + 6, two laps, and 16 is 4 + 6 + 6, three.
TEST(RaceState, LapCountAndGatesPassed) {
    RaceState race;
    race.has_timing_gates = true;
    race.first_lap_gates = 4;
    race.gates_per_lap = 6;
    Rider rider;
    struct Case {
        int gates, laps;
    };
    for (Case c : {Case{0, 0}, Case{3, 0}, Case{4, 1}, Case{9, 1}, Case{10, 2}, Case{16, 3}}) {
        rider.gates_passed = c.gates;
        EXPECT_EQ(lap_count(race, rider), c.laps) << c.gates;
    }
    // Without timing gates there are no laps, whatever gates_passed says.
    race.has_timing_gates = false;
    EXPECT_EQ(lap_count(race, rider), 0);

    // Lowering the count drops the crossings past it, and raising it leaves the list as it is.
    rider.gate_crossings = {100, -1, 300, 400};
    rider.gates_passed = 4;
    set_gates_passed(rider, 2);
    EXPECT_EQ(rider.gates_passed, 2);
    EXPECT_EQ(rider.gate_crossings, (std::vector<int32_t>{100, -1}));
    set_gates_passed(rider, 5);
    EXPECT_EQ(rider.gates_passed, 5);
    EXPECT_EQ(rider.gate_crossings.size(), 2u) << "gates are never invented";
}

TEST(RaceState, RiderHiddenRules) {
    RaceState race;
    Rider riders[4];
    race.tic = 1000;
    for (int i = 0; i < 4; ++i) race.slots[size_t(i)].rider = &riders[i];
    race.slots[3].rider = nullptr;
    race.slots[0].kind = SlotKind::Human;
    race.slots[1].kind = SlotKind::Robot;
    race.slots[2].kind = SlotKind::Replay;

    struct Case {
        const char* what;
        int snapshot_tic;  // the one state in slot 2's history; -1 = none
        int slot;
        bool hidden;
    };
    // A replay stays visible while its only state is within 128 tics of race.tic: 1000 - 872 and
    // 1128 - 1000 are both 128, and one tic more either way hides it.
    const Case cases[] = {
        {"empty slot", -1, 3, true},
        {"no slot", -1, 160, true},
        {"player", -1, 0, false},
        {"computer rider", -1, 1, false},
        {"replay without states", -1, 2, true},
        {"replay a second behind", 872, 2, false},
        {"replay over a second behind", 871, 2, true},
        {"replay a second ahead", 1128, 2, false},
        {"replay over a second ahead", 1129, 2, true},
    };
    for (const Case& c : cases) {
        clear_history(race.slots[2].history);
        if (c.snapshot_tic >= 0) add_state_to_history(race, 2, RiderSnapshot{}, c.snapshot_tic);
        EXPECT_EQ(rider_hidden(race, c.slot, 0), c.hidden) << c.what;
    }

    // Online: a spectator sees only the viewed player, and nobody silent for a second.
    race.online.connected = true;
    race.online.client_slot = 0;
    race.slots[1].kind = SlotKind::Human;
    EXPECT_TRUE(rider_hidden(race, 1, 0));
    EXPECT_FALSE(rider_hidden(race, 0, 0));
    // With a gate position set, the other human slot is no longer hidden.
    race.online.gate_position = 5;
    EXPECT_FALSE(rider_hidden(race, 1, 0));
    clear_history(race.slots[2].history);
    add_state_to_history(race, 2, RiderSnapshot{}, 1000);
    // Silence is counted from last_received: 1000 - 873 = 127 tics keeps the replay shown and 128
    // hides it, one tic sooner than the history rule above.
    race.slots[2].last_received = 873;
    EXPECT_FALSE(rider_hidden(race, 2, 0));
    race.slots[2].last_received = 872;
    EXPECT_TRUE(rider_hidden(race, 2, 0));
}

class Solidity : public ::testing::Test {
protected:
    void SetUp() override {
        dInitODE2(0);
        world = dWorldCreate();
        for (dBodyID& body : rider.bodies) body = dBodyCreate(world);
    }
    // The world is destroyed before dCloseODE, and the rider's bodies go with it.
    void TearDown() override {
        dWorldDestroy(world);
        dCloseODE();
    }
    bool all_enabled(bool enabled) {
        for (dBodyID body : rider.bodies)
            if ((dBodyIsEnabled(body) != 0) != enabled) return false;
        return true;
    }
    dWorldID world;
    Rider rider;
};

TEST_F(Solidity, GhostsAreDisabledAndWakeUp) {
    dBodyAddForce(rider.bodies[BodyFrame], 1, 2, 3);
    make_ghost(rider);
    EXPECT_EQ(rider.solidity, 0.0f);
    EXPECT_TRUE(all_enabled(false));
    EXPECT_EQ(dBodyGetForce(rider.bodies[BodyFrame])[1], 0.0) << "forces cleared";

    wake(rider);
    EXPECT_EQ(rider.solidity, 1.0f);
    EXPECT_TRUE(all_enabled(true));

    // wake from 0 gives full solidity, from 0.1 only 0.25 with the bodies still off, and leaves
    // 0.5 alone; make_solid turns the bodies back on.
    rider.solidity = 0.1f;
    wake(rider);
    EXPECT_EQ(rider.solidity, 0.25f);
    EXPECT_TRUE(all_enabled(false)) << "0.25 is still a ghost";
    rider.solidity = 0.5f;
    wake(rider);
    EXPECT_EQ(rider.solidity, 0.5f);
    make_solid(rider);
    EXPECT_TRUE(all_enabled(true));
}

TEST_F(Solidity, RaceHashFollowsTicBodiesAndTerrain) {
    RaceState race;
    HeightField terrain;
    init_height_field(terrain, 0, 1.0f, 0, 0);
    uint64_t empty = race_state_hash(race, nullptr);
    EXPECT_EQ(empty, race_state_hash(RaceState{}, nullptr));
    race.tic = 1;
    uint64_t ticked = race_state_hash(race, nullptr);
    EXPECT_NE(ticked, empty);
    uint64_t with_terrain = race_state_hash(race, &terrain);
    EXPECT_NE(with_terrain, ticked);
    set_vertex_height(terrain, 1, 1, 0.5f);
    EXPECT_NE(race_state_hash(race, &terrain), with_terrain);

    race.slots[7].rider = &rider;
    uint64_t with_rider = race_state_hash(race, &terrain);
    // A velocity change of 1e-9 on the rider in slot 7 is enough to change the hash.
    dBodySetLinearVel(rider.bodies[BodyRearWheel], 0, 0, 1e-9);
    EXPECT_NE(race_state_hash(race, &terrain), with_rider);
    EXPECT_EQ(race_state_hash(race, &terrain), race_state_hash(race, &terrain));
}

}  // namespace
