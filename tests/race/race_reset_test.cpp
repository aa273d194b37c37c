/*
 * Tests for setting up a race: the robot roster and the seeded draw from it, how line-up codes
 * fill the slots, and where riders stand after a reset, whether behind a starting gate, across the
 * field, over uneven ground, in a server's race or in a time trial. Every Reset test runs on the
 * RaceTrack fixture, which installs track files and exposes race, track and physics. Each test
 * calls reset or reset_robots and then reads the slots, rider bodies and gate segments. Several
 * tests set race.tic before a reset because it seeds the draw and the gate drop.
 */
#include "race/race_reset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "bike/bike_def.h"
#include "bike/rider_assembly.h"
#include "core/messages.h"
#include "race/race_contacts.h"
#include "race/robot_roster.h"
#include "race_test_support.h"

namespace {

TEST(RobotRoster, EightyRidersOnKnownBikes) {
    // Emptying the message ring first means a non-zero message_ring.next at the end can only come
    // from this loop's bike lookups.
    clear_messages();
    std::set<int> plates;
    int two_strokes = 0, specials = 0;
    for (int i = 0; i < kRosterSize; ++i) {
        const RosterRider rider = roster_rider(i);
        plates.insert(rider.plate);
        // Every bike is one of the table's own, old names included.
        const char* bike = current_bike_name(rider.bike);
        // Looking the current name up and naming the found definition again must give the same
        // string back, so no name resolves to a different bike.
        EXPECT_STREQ(bike_name(find_bike_def(bike)), bike) << rider.plate;
        if (strstr(bike, "125")) ++two_strokes;
        if (strcmp(bike, "yz250f_se(2006)") == 0) ++specials;
        // Plate bands, tested from the top: plate 65 fails the 80 test and passes the 60 one, so
        // it expects orpell; plate 25 fails every test and falls through to the last orpell.
        const char* expected = rider.plate >= 80 ? "zumo"
                               : rider.plate >= 60 ? "orpell"
                               : rider.plate >= 40 ? "brax"
                                                   : "orpell";
        EXPECT_STREQ(rider.personality, expected) << rider.plate;
        EXPECT_NE(personality_index(rider.personality), 0);
    }
    EXPECT_EQ(message_ring.next, 0) << "no bike fell back to another";
    EXPECT_EQ(plates.size(), 80u);
    // Eighty distinct plates whose smallest is 20 and largest is 99 can only be every plate from
    // 20 through 99.
    EXPECT_EQ(*plates.begin(), 20);
    EXPECT_EQ(*plates.rbegin(), 99);
    EXPECT_EQ(two_strokes, 20);
    EXPECT_EQ(specials, 2);
    EXPECT_EQ(personality_index("no such rider"), 1) << "an unknown personality rides as brax";
}

// With the roster's twenty 125 bikes, twenty two-stroke wishes in a row use up every one, so the
// twenty-first wish has none left to bring forward.
TEST(RobotRoster, WishesBringMatchingRidersForward) {
    RaceRandom random;
    race_random_seed(random, 7);
    RobotDraw draw = draw_robots(random);
    std::set<int> handed_out;
    for (int i = 0; i < 20; ++i) {
        const RosterRider rider = next_robot(draw, RobotWish::TwoStroke);
        EXPECT_NE(strstr(rider.bike, "125"), nullptr);
        handed_out.insert(rider.plate);
    }
    EXPECT_EQ(handed_out.size(), 20u);
    const RosterRider next = next_robot(draw, RobotWish::TwoStroke);
    EXPECT_EQ(strstr(next.bike, "125"), nullptr) << "none left: the next rider as drawn";
    handed_out.insert(next.plate);

    // Picks a plate the 21 riders so far did not take, preferring 57.
    const int plate = handed_out.count(57) ? 58 : 57;
    EXPECT_EQ(next_robot(draw, RobotWish::Plate, plate).plate, plate);
    // A plate wish is served once: that rider then leaves the draw, so asking again brings someone
    // else.
    EXPECT_NE(next_robot(draw, RobotWish::Plate, plate).plate, plate) << "only once";
    EXPECT_NE(strstr(next_robot(draw, RobotWish::FourStroke).bike, "250"), nullptr);
}

class Reset : public RaceTrack {};

// Each seed goes into race.tic before the reset, and the reset sets the clock back to 0. The drop
// must land between tic 1664 and 1920, a second reset from the same seed must repeat the line-up
// and the drop, and the seven seeds must give at least six different line-ups and drops.
TEST_F(Reset, GateDropAndRobotsFollowTheSeed) {
    auto plates = [this] {
        std::vector<std::string> out;
        for (int slot = 0; slot < 6; ++slot) out.push_back(race.slots[size_t(slot)].rider->gear_names.number);
        return out;
    };
    std::set<std::vector<std::string>> line_ups;
    std::set<int32_t> drops;
    for (int32_t seed : {0, 1, 2, 3, 1000, 38400, 123456789}) {
        race.tic = seed;
        ASSERT_TRUE(reset_robots(6));
        EXPECT_EQ(race.tic, 0);
        EXPECT_GE(race.start_tic, 1664) << seed;
        EXPECT_LE(race.start_tic, 1920) << seed;
        const std::vector<std::string> first = plates();
        const int32_t first_drop = race.start_tic;

        race.tic = seed;
        ASSERT_TRUE(reset_robots(6));
        EXPECT_EQ(plates(), first) << "the same seed, the same line-up";
        EXPECT_EQ(race.start_tic, first_drop);
        line_ups.insert(first);
        drops.insert(first_drop);
    }
    EXPECT_GE(line_ups.size(), 6u) << "other seeds, other line-ups";
    EXPECT_GE(drops.size(), 6u);
}

TEST_F(Reset, LineUpCodes) {
    LineUp line_up{};
    // Nine codes fill slots 0 to 8, and slot 9 keeps the zero from line_up{}. Only the first
    // player code gets a rider, and the empty code, the remote code (outside a network race) and
    // the unknown -4 all leave their slots empty.
    const int codes[] = {LineUpRobot, LineUpPlayer, LineUpTwoStroke, LineUpFourStroke,
                         LineUpPlate + 57, LineUpPlayer, LineUpEmpty, LineUpRemote, -4};
    for (size_t slot = 0; slot < std::size(codes); ++slot) line_up[slot] = codes[slot];
    RaceReset request;
    request.line_up = &line_up;
    request.laps = 3;
    request.options.player_setup.number.text = "42";
    ASSERT_TRUE(reset(request));

    struct Expect {
        int slot;
        bool present;
        SlotKind kind;
        const char* bike_part;  // in the bike name
    };
    // An empty slot reports the Replay kind here.
    const Expect expected[] = {
        {0, true, SlotKind::Robot, ""},        {1, true, SlotKind::Human, "yz250f(2017)"},
        {2, true, SlotKind::Robot, "125"},     {3, true, SlotKind::Robot, "250"},
        {4, true, SlotKind::Robot, ""},        {5, false, SlotKind::Replay, ""},
        {6, false, SlotKind::Replay, ""},      {7, false, SlotKind::Replay, ""},
        {8, false, SlotKind::Replay, ""},      {9, false, SlotKind::Replay, ""},
    };
    for (const Expect& e : expected) {
        const Rider* rider = race.slots[size_t(e.slot)].rider;
        ASSERT_EQ(rider != nullptr, e.present) << "slot " << e.slot;
        EXPECT_EQ(race.slots[size_t(e.slot)].kind, e.kind) << "slot " << e.slot;
        if (rider) {
            EXPECT_NE(strstr(bike_name(rider->bike), e.bike_part), nullptr) << e.slot;
        }
    }
    EXPECT_STREQ(race.slots[4].rider->gear_names.number, "57");
    EXPECT_STREQ(race.slots[1].rider->gear_names.number, "42");
    EXPECT_EQ(race.slots[1].name, "Joe Motocross");
    EXPECT_EQ(race.slots[0].name, "Roborider");
    EXPECT_NE(race.slots[0].robot_personality, 0);
    EXPECT_EQ(viewed_slot, 1) << "the view goes to the player";
    // Slots 0 to 4 hold the five riders in the running order. Three laps put the halfway lap at 2,
    // and this track has four gates in each lap, the first lap included.
    EXPECT_EQ(race.running_order.count, 5);
    EXPECT_EQ(race.laps_to_run, 3);
    EXPECT_EQ(race.halfway_lap, 2);
    EXPECT_EQ(race.first_lap_gates, 4);
    EXPECT_EQ(race.gates_per_lap, 4);

    // The player's start position is where its frame stands.
    const Vec3 frame = body_position(*race.slots[1].rider, BodyFrame);
    EXPECT_EQ(race.start_position, frame);
}

// The race server's race: the player where its gate position puts it, the other clients' riders
// as replayed riders in the places after it, the server's gate drop, and no ruts until the
// server says how strong they are.
TEST_F(Reset, TheServersRaceLinesUpItsRiders) {
    // Only slots 3, 5 and 6 take part. The remote riders get their bike, number and name from the
    // network entries.
    NetworkRace network;
    network.line_up[3] = LineUpPlayer;
    network.line_up[5] = LineUpRemote;
    network.line_up[6] = LineUpRemote;
    for (int slot : {3, 5, 6}) {
        network.riders[size_t(slot)].bike = "yz250f(2017)";
        network.riders[size_t(slot)].number = std::to_string(slot);
        network.riders[size_t(slot)].name = "Rider " + std::to_string(slot);
    }
    network.start_tic = 2000;
    network.gate_position = 1;
    RaceReset request;
    request.network = network;
    request.laps = 2;
    ASSERT_TRUE(reset(request));
    EXPECT_EQ(race.slots[3].kind, SlotKind::Human);
    ASSERT_TRUE(race.slots[5].rider && race.slots[6].rider);
    EXPECT_EQ(race.slots[5].kind, SlotKind::Replay);
    EXPECT_EQ(race.slots[6].name, "Rider 6");
    EXPECT_STREQ(race.slots[6].rider->gear_names.number, "6");
    EXPECT_FALSE(race.slots[0].rider) << "no computer rider is added online";
    EXPECT_EQ(race.start_tic, 2000);
    // Ruts stay at -1 here, as the server has not yet set how strong they are.
    EXPECT_EQ(race.erosion, -1);
    EXPECT_EQ(race.view_delay, 0);
    EXPECT_EQ(race.online.gate_position, 1);
    EXPECT_FALSE(race.time_trial);
    EXPECT_EQ(viewed_slot, 3);
    // Places 1, 2 and 3 on a two-segment gate: slot 6 stands one row behind the player.
    const Vec3 back{std::sin(kGateHeading), 0, std::cos(kGateHeading)};
    const Vec3 step = body_position(*race.slots[6].rider, BodyFrame) -
                      body_position(*race.slots[3].rider, BodyFrame);
    EXPECT_NEAR(step.x, 10 * back.x, 1e-4);
    EXPECT_NEAR(step.z, 10 * back.z, 1e-4);

    // A spectator sees the others a second late.
    request.network->gate_position = kNoSlot;
    request.network->line_up[3] = LineUpEmpty;
    ASSERT_TRUE(reset(request));
    EXPECT_EQ(race.view_delay, 127);
    EXPECT_FALSE(race.slots[0].rider);
}

// Five robots spread over two segments: slot s + 2 must stand exactly 10 ft behind slot s along
// back = (sin h, 0, cos h). Each bike must point along -back, its wheel-to-wheel vector within
// about 26 degrees of it, since the dot product is at least 0.9 of its length.
TEST_F(Reset, RidersStandRowBehindRowFacingTheGate) {
    ASSERT_TRUE(reset_robots(5));
    // Two segments: slots 0, 2 and 4 behind the first, 1 and 3 behind the second.
    const Vec3 back{std::sin(kGateHeading), 0, std::cos(kGateHeading)};
    for (int slot : {0, 1, 2}) {
        const Vec3 here = body_position(*race.slots[size_t(slot)].rider, BodyFrame);
        const Vec3 behind = body_position(*race.slots[size_t(slot + 2)].rider, BodyFrame);
        const Vec3 step = behind - here;
        EXPECT_NEAR(step.x, 10 * back.x, 1e-4) << slot;
        EXPECT_NEAR(step.z, 10 * back.z, 1e-4) << slot;
        EXPECT_NEAR(step.y, 0, 1e-9) << "flat ground";
    }
    for (int slot = 0; slot < 5; ++slot) {
        const Rider& rider = *race.slots[size_t(slot)].rider;
        const Vec3 ahead = body_position(rider, BodyFrontWheel) - body_position(rider, BodyRearWheel);
        EXPECT_GT(dot(ahead, back * -1.0), 0.9 * length(ahead)) << "slot " << slot << " faces the gate";
    }
    // The first row stands 0.625 ft behind the gate points.
    const StartPosition& first = track.gates.start_positions[0];
    const Vec3 origin = bike_origin(*race.slots[0].rider, kGateHeading);
    EXPECT_NEAR(origin.x, first.x + 0.625 * back.x, 1e-4);
    EXPECT_NEAR(origin.z, first.z + 0.625 * back.z, 1e-4);
    EXPECT_EQ(race.gate_segments.size(), 2u);
    // A raise of 1.0 means every segment stands fully up after the reset.
    for (const StartingGateSegment& segment : race.gate_segments) EXPECT_EQ(segment.raise, 1.0f);
}

// Row 7 of the 9 by 9 grid is set to the top code 65535. Each rider must then stand more than a
// foot above the ground under its origin, at a whole number of 0.25 ft steps, touching nothing,
// while one step lower it touches.
TEST_F(Reset, RidersOverUnevenGroundAreLiftedUntilNothingTouches) {
    // A ridge across the field 16 ft behind the gate (the vertex row at z = 112 stands 10 ft
    // up), so the first rows stand on its slope with their rear wheels uphill.
    TrackFiles files = race_track_files();
    std::vector<uint16_t> heights(81, 0);
    for (int i = 0; i < 9; ++i) heights[size_t(7 * 9 + i)] = 65535;
    files["terrain.hf"] = terrain_hf(2, 16.0f, 0.0f, 10.0f, heights);
    install(files);
    ASSERT_TRUE(reset_robots(4));

    ContactScene& scene = prepare_contact_scene(race);
    for (int slot = 0; slot < 4; ++slot) {
        Rider& rider = *race.slots[size_t(slot)].rider;
        const Vec3 origin = bike_origin(rider, kGateHeading);
        const double ground = elevation_at(track.hf, float(origin.x), float(origin.z));
        const double lift = origin.y - ground;
        EXPECT_GT(lift, 1.0) << "slot " << slot << " stands on a slope";
        // The lift must be a multiple of 0.25: a lift of 1.75 gives a remainder of 0.
        EXPECT_NEAR(std::remainder(lift, 0.25), 0, 1e-4) << "slot " << slot;
        EXPECT_FALSE(rider_world_contacts(scene, rider, 1.0).touched) << "slot " << slot;
        move_rider(rider, 0, -0.25, 0);
        EXPECT_TRUE(rider_world_contacts(scene, rider, 1.0).touched)
            << "slot " << slot << " a step lower touches";
        // Moves the rider back up, so the riders still to be checked meet the ground as the reset
        // left it.
        move_rider(rider, 0, 0.25, 0);
    }
    // Releases the contacts that rider_world_contacts put into the physics contact group.
    empty_contact_group(physics);
}

// Checks that gate touches and rider-to-rider contacts are stamped with the tic that race_tic just
// ran, which is race.tic - 1 once it returns.
TEST_F(Reset, RidersMeetTheGateAndEachOther) {
    ASSERT_TRUE(reset_robots(3));
    // The test places the riders itself; an auto pilot would sit them down with a foot out.
    for (int slot = 0; slot < 3; ++slot) race.slots[size_t(slot)].kind = SlotKind::Human;
    Rider& pressing = *race.slots[0].rider;
    const Statue& segment = track.statues.statues[size_t(race.gate_segments[0].statue)];
    // The front tyre resting on the segment's collision sphere (0.5 ft up its local y axis).
    auto press = [&] {
        const Vec3 sphere{segment.x + 0.5 * segment.rotation[0][1],
                          segment.y + 0.5 * segment.rotation[1][1],
                          segment.z + 0.5 * segment.rotation[2][1]};
        const Vec3 wheel = body_position(pressing, BodyFrontWheel);
        // The front wheel centre sits 0.8 ft above the sphere centre, so the tyre rests on the
        // sphere.
        move_rider(pressing, sphere.x - wheel.x, sphere.y + 0.8 - wheel.y, sphere.z - wheel.z);
    };
    // Riders 1 and 2 on top of each other.
    const Vec3 apart =
        body_position(*race.slots[2].rider, BodyFrame) - body_position(*race.slots[1].rider, BodyFrame);
    // Moves slot 2's frame onto slot 1's, so the two overlap.
    move_rider(*race.slots[2].rider, -apart.x, -apart.y, -apart.z);

    press();
    race_tic(race);
    EXPECT_EQ(segment.touch_tic, race.tic - 1);
    EXPECT_EQ(race.slots[1].rider->last_rider_contact_tic, race.tic - 1);
    EXPECT_EQ(race.slots[2].rider->last_rider_contact_tic, race.tic - 1);
    EXPECT_NE(race.slots[0].rider->last_rider_contact_tic, race.tic - 1) << "nobody near it";

    // Pressed up to the drop, the segment stands; pressed on through it, it falls all the same,
    // as the one nobody touches does.
    while (race.tic <= race.start_tic) {
        press();
        race_tic(race);
    }
    EXPECT_EQ(segment.touch_tic, race.tic - 1);
    EXPECT_EQ(race.gate_segments[0].raise, 1.0f);
    while (race.tic < race.start_tic + 64) {
        press();
        race_tic(race);
    }
    EXPECT_EQ(race.gate_segments[0].raise, 0.0f);
    EXPECT_EQ(race.gate_segments[1].raise, 0.0f);
}

// Cutting the timing gates file down to the text from "checkpoints:" on leaves the track with no
// starting gate. The riders must then stand 5 ft apart along x on one z, and the first one's
// origin must be at (64, 64).
TEST_F(Reset, WithoutAStartingGateRidersLineUpAcrossTheMiddle) {
    TrackFiles files = race_track_files();
    std::string& gates = files["timing_gates"];
    gates = gates.substr(gates.find("checkpoints:"));
    install(files);
    ASSERT_TRUE(reset_robots(3));
    for (int slot = 0; slot < 3; ++slot) {
        const Vec3 a = body_position(*race.slots[size_t(slot)].rider, BodyFrame);
        const Vec3 b = body_position(*race.slots[0].rider, BodyFrame);
        EXPECT_NEAR(a.x - b.x, 5.0 * slot, 1e-9);
        EXPECT_NEAR(a.z, b.z, 1e-9);
    }
    const Rider& first = *race.slots[0].rider;
    const Vec3 origin = bike_origin(first, 0);
    EXPECT_NEAR(origin.x, 64, 1e-9) << "half the terrain's size";
    EXPECT_NEAR(origin.z, 64, 1e-9);
    EXPECT_LT(body_position(first, BodyFrontWheel).z, body_position(first, BodyRearWheel).z)
        << "heading 0 faces -z";
}

// A lap count of 1000 starts a time trial: one human rider, the clock set to kTimeTrialStartTic,
// the best lap cleared, and every gate segment down after a single tic.
TEST_F(Reset, TimeTrialStartsLongAfterTheDrop) {
    RaceReset request;
    request.laps = 1000;
    race.best_lap_tics = 900;
    ASSERT_TRUE(reset(request));
    EXPECT_TRUE(race.time_trial);
    EXPECT_EQ(race.tic, kTimeTrialStartTic);
    EXPECT_EQ(race.best_lap_tics, 0);
    ASSERT_NE(race.slots[0].rider, nullptr);
    EXPECT_EQ(race.slots[0].kind, SlotKind::Human);
    for (int slot = 1; slot < kRiderSlots; ++slot) EXPECT_EQ(race.slots[size_t(slot)].rider, nullptr);
    EXPECT_EQ(race.slots[0].rider->gates_passed, 3) << "the finish line is the first gate to pass";
    EXPECT_EQ(viewed_slot, 0);

    race_tic(race);
    EXPECT_EQ(race.tic, kTimeTrialStartTic + 1);
    for (const StartingGateSegment& segment : race.gate_segments) EXPECT_EQ(segment.raise, 0.0f);
}

// Both calls reset from tic 77, so they share a seed and run to 10 tics after the drop. The second
// must leave the first segment at the same height, even though every statue's touch_tic now points
// 5 tics past the drop.
TEST_F(Reset, TheSameResetRunsTheSameGate) {
    auto gate_after_drop = [this] {
        race.tic = 77;
        EXPECT_TRUE(reset_robots(1));
        while (race.tic < race.start_tic + 10) race_tic(race);
        return race.gate_segments[0].raise;
    };
    const float first = gate_after_drop();
    EXPECT_LT(first, 1.0f);
    // Touches the last race left on the gate at tics the next one reaches hold nothing.
    for (Statue& statue : track.statues.statues) statue.touch_tic = race.start_tic + 5;
    EXPECT_EQ(gate_after_drop(), first);
}

// Although the first reset succeeded, a failed track load must leave every slot without a rider
// and clear has_timing_gates.
TEST_F(Reset, AnUnloadableTrackLeavesNoRiders) {
    ASSERT_TRUE(reset_robots(2));
    TrackFiles broken = race_track_files();
    // A terrain header that the loader rejects, so the track cannot load.
    broken["terrain.hf"] = "99 1 0 1\n";
    install(broken);
    EXPECT_FALSE(reset_robots(2));
    for (const RaceSlot& s : race.slots) EXPECT_EQ(s.rider, nullptr);
    EXPECT_FALSE(race.has_timing_gates);
}

}  // namespace
