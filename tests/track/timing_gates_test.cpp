/*
 * Checks the timing gates from two sides. The plain functions are driven directly: set_lap_orders
 * turns a first-lap list and a normal-lap list into one gate order and decides whether timing is
 * active. update_gate_crossings moves a rider's running gate index and records the tic of each
 * gate, or -1 for one skipped, while gate_of and lap_end map a running index onto a checkpoint and
 * onto lap ends. The GateFiles fixture then reads gate text through read_timing_gates, which also
 * adds a statue for each start position, and checks that what write_timing_gates writes reads back
 * unchanged.
 */
#include "track/timing_gates.h"

#include <gtest/gtest.h>

#include <cmath>

#include "files/stream.h"
#include "track/statues.h"
#include "track_test_support.h"

namespace {

// Four gates on a circle of radius 100 around the origin, passed anticlockwise (seen from above),
// each a disc of radius 10 facing along the course. First lap and normal lap: 0 1 2 3.
constexpr float kCourseRadius = 100.0f;
constexpr float kPi = 3.14159265f;

// Gate g stands at angle g·pi/2 with centre (100 cos a, 100 sin a) in x and z, and its direction
// (-sin a, cos a) is the tangent towards growing angle; gate 1, for example, sits near (0, 100)
// and faces -x.
TimingGates circle_course() {
    TimingGates gates;
    for (int g = 0; g < 4; ++g) {
        float a = float(g) * kPi / 2;
        Checkpoint c;
        c.centre[0] = kCourseRadius * std::cos(a);
        c.centre[2] = kCourseRadius * std::sin(a);
        c.direction[0] = -std::sin(a);
        c.direction[2] = std::cos(a);
        c.radius = 10.0f;
        gates.checkpoints.push_back(c);
    }
    // Both orders list all four checkpoints once, so a lap is four gates and timing is active, as
    // the first test asserts.
    set_lap_orders(gates, {0, 1, 2, 3}, {0, 1, 2, 3});
    return gates;
}

// What a rider carries from one update to the next: gates_passed is the running index of the next
// gate to take, crossings holds one tic per index already reached, and tic advances once per step.
struct Ride {
    int32_t gates_passed = 0;
    std::vector<int32_t> crossings;
    int32_t tic = 0;
};

// Rides anticlockwise from a little before gate 0, going wide (out of reach) around the gates
// whose gate index is listed. Gate index k stands at angle k * pi/2, lap after lap.
void ride(const TimingGates& gates, Ride& r, float laps, std::vector<int> wide_at) {
    // 2000 steps a lap move about 0.31 units along the circle each (2·pi·100/2000), far less than
    // a gate's radius of 10, so every gate ridden through gets samples inside its disc.
    const int steps_per_lap = 2000;
    for (int step = 0; step < int(laps * steps_per_lap); ++step) {
        // The angle is not wrapped, so a keeps growing past 2·pi and a listed index of 4 would
        // mean gate 0 on the second lap; starting at -0.2 puts the rider just before gate 0.
        float a = -0.2f + 2 * kPi * float(step) / steps_per_lap;
        float radius = kCourseRadius;
        for (int k : wide_at)
            if (std::fabs(a - float(k) * kPi / 2) < 0.3f) radius = kCourseRadius + 40.0f;
        update_gate_crossings(gates, radius * std::cos(a), radius * std::sin(a), r.tic++,
                              r.gates_passed, r.crossings);
    }
}

// A lap counts once the running index reaches the length of the first lap, four on this course.
bool completed_a_lap(const TimingGates& gates, const Ride& r) {
    return r.gates_passed >= gates.first_lap_gates;
}

TEST(TimingGates, AScriptedLapCountsOnlyWhenTheFinishIsPassed) {
    TimingGates gates = circle_course();
    ASSERT_TRUE(gates.timing_active);

    Ride clean;
    ride(gates, clean, 1.0f, {});
    EXPECT_EQ(clean.gates_passed, 4);
    ASSERT_EQ(clean.crossings.size(), 4u);
    // Crossing tics must rise, showing the gates were taken in course order.
    for (int k = 1; k < 4; ++k) EXPECT_GT(clean.crossings[size_t(k)], clean.crossings[size_t(k - 1)]);
    EXPECT_TRUE(completed_a_lap(gates, clean));

    // Missing the finish (gate index 3) blocks every gate after it, even a lap later.
    Ride no_finish;
    // 1.6 laps carries the rider through gates 0 and 1 a second time, yet the count stays at 3.
    ride(gates, no_finish, 1.6f, {3});
    EXPECT_EQ(no_finish.gates_passed, 3);
    EXPECT_FALSE(completed_a_lap(gates, no_finish));

    // Missing a middle gate records it as -1 and the lap still counts.
    Ride no_middle;
    ride(gates, no_middle, 1.0f, {1});
    EXPECT_EQ(no_middle.gates_passed, 4);
    ASSERT_EQ(no_middle.crossings.size(), 4u);
    EXPECT_EQ(no_middle.crossings[1], -1);
    EXPECT_GE(no_middle.crossings[2], 0);
    EXPECT_TRUE(completed_a_lap(gates, no_middle));
}

TEST(TimingGates, AMissedGateIsFilledWhenRiddenBackThrough) {
    TimingGates gates = circle_course();
    Ride r;
    // The rider starts having taken gate 0 at tic 5, so gate 1 is next.
    r.gates_passed = 1;
    r.crossings = {5};
    const Checkpoint& g1 = gates.checkpoints[1];
    const Checkpoint& g2 = gates.checkpoints[2];

    // Straight to gate 2: gate 1 becomes -1 and the rider is two past it.
    EXPECT_TRUE(update_gate_crossings(gates, g2.centre[0], g2.centre[2], 10, r.gates_passed, r.crossings));
    EXPECT_EQ(r.gates_passed, 3);
    EXPECT_EQ(r.crossings, (std::vector<int32_t>{5, -1, 10}));

    // Back through gate 1: its entry is filled and the count goes back to just after it.
    EXPECT_TRUE(update_gate_crossings(gates, g1.centre[0], g1.centre[2], 20, r.gates_passed, r.crossings));
    EXPECT_EQ(r.gates_passed, 2);
    EXPECT_EQ(r.crossings, (std::vector<int32_t>{5, 20, 10}));

    // Standing in gate 1 again changes nothing: it is recorded now and the gate just behind is
    // never taken again.
    EXPECT_FALSE(update_gate_crossings(gates, g1.centre[0], g1.centre[2], 21, r.gates_passed, r.crossings));
    EXPECT_EQ(r.gates_passed, 2);
}

TEST(TimingGates, TheGateLineAndRadiusAreInclusive) {
    TimingGates gates = circle_course();
    const Checkpoint& g0 = gates.checkpoints[0];  // at (100, 0), facing +z
    struct Case {
        float dx, dz;
        bool crossed;
    } cases[] = {{0, 0, true}, {10, 0, true}, {-10, 0, true}, {0, 10, true},
                 {10.01f, 0, false}, {0, -0.01f, false}, {7, 7.5f, false}};
    for (const Case& c : cases) {
        // A fresh Ride for each case, so every point is tested as gate 0 of a first lap.
        Ride r;
        EXPECT_EQ(update_gate_crossings(gates, g0.centre[0] + c.dx, g0.centre[2] + c.dz, 1,
                                        r.gates_passed, r.crossings),
                  c.crossed)
            << c.dx << "," << c.dz;
    }
}

TEST(TimingGates, LapOrdersAreNormalisedAndChecked) {
    TimingGates gates = circle_course();
    // A fifth checkpoint, a copy of gate 0, makes 4 the highest valid checkpoint number.
    gates.checkpoints.resize(5, gates.checkpoints[0]);

    set_lap_orders(gates, {100003, 7, -4, 2}, {0, 1, 2});
    ASSERT_TRUE(gates.timing_active);
    // Out-of-range numbers are clamped into 0..4, so 7 becomes 4 and -4 becomes 0; the marked
    // 100003 is kept as given and the normal lap follows the first lap in one vector.
    EXPECT_EQ(gates.order, (std::vector<int32_t>{100003, 4, 0, 2, 0, 1, 2}));
    // Three of the four first-lap entries carry no mark.
    EXPECT_EQ(gates.unmarked_first_lap, 3);
    EXPECT_EQ(gate_of(gates, 0), 3);  // the mark is not part of the checkpoint number

    struct Case {
        std::vector<int32_t> first, normal;
    } disabled[] = {
        {{0, 1}, {0, 1, 2}},                  // only two first-lap gates
        {{0, 1, 2}, {0, 1}},                  // only two normal-lap gates
        {{0, 100001, 100002, 3}, {0, 1, 2}},  // only two section boundaries
        {{0, 1, 2}, {100000, 100001, 2, 3}},
    };
    for (const Case& c : disabled) {
        // Each rejected pair switches timing off and zeroes both lap lengths, after which no point
        // counts as a crossing and no index maps to a checkpoint.
        set_lap_orders(gates, c.first, c.normal);
        EXPECT_FALSE(gates.timing_active);
        EXPECT_EQ(gates.first_lap_gates, 0);
        EXPECT_EQ(gates.gates_per_lap, 0);
        Ride r;
        EXPECT_FALSE(update_gate_crossings(gates, 100, 0, 1, r.gates_passed, r.crossings));
        EXPECT_EQ(gate_of(gates, 0), -1);
    }

    // With no checkpoints at all, even orders that were accepted above leave timing off.
    gates.checkpoints.clear();
    set_lap_orders(gates, {0, 1, 2}, {0, 1, 2});
    EXPECT_FALSE(gates.timing_active);
}

TEST(TimingGates, GateIndicesMapOntoLaps) {
    TimingGates gates = circle_course();
    set_lap_orders(gates, {3, 0, 1}, {2, 3, 0, 1});  // F = 3, N = 4
    // Indices 0 to 2 come from the first lap; from 3 on, index k maps to normal[(k - 3) % 4], so
    // index 7 is normal[0] = 2.
    const int checkpoint[] = {3, 0, 1, 2, 3, 0, 1, 2, 3};
    // A lap ends at the last index of the first lap, 2, and then every four indices later, at 6.
    const bool ends_lap[] = {false, false, true, false, false, false, true, false, false};
    for (int k = 0; k < 9; ++k) {
        EXPECT_EQ(gate_of(gates, k), checkpoint[k]) << k;
        EXPECT_EQ(lap_end(gates, k), ends_lap[k]) << k;
    }
    // A negative index maps to no checkpoint.
    EXPECT_EQ(gate_of(gates, -1), -1);
}

}  // namespace

namespace {

class GateFiles : public TrackData {
protected:
    void SetUp() override {
        TrackData::SetUp();
        init_height_field(hf, 3, 2.0f, 0.0f, 0.0f);
        finish_height_field(hf);
    }
    // Writes the text as the data file 'gates', opens it by its '@' data name and reads it; the
    // statue table is emptied first so each read's statues can be counted alone.
    void read(const std::string& text) {
        put_data_file("gates", text);
        UniqueStream stream(stream_open("@gates", "rb"));
        statues = StatueTable{};
        read_timing_gates(stream.get(), gates, statues, hf, services);
    }
    HeightField hf;
    TimingGates gates;
    StatueTable statues;
};

TEST_F(GateFiles, StartPositionsPlaceTheirGateSegments) {
    read("startinggate:\n"
         "[ 10 1 20 ] 4.0\n"
         "  [ 30 0 20 ] 0 @mygate.jm null @mygate.shp extra words\n"
         "checkpoints:\n"
         "5 [ 0 0 0 ] [ 1 0 0 ]\n");
    ASSERT_EQ(gates.start_positions.size(), 2u);
    const StartPosition& first = gates.start_positions[0];
    // The heading 4.0 rad lies above pi, so it is stored less one full turn, about -2.28.
    EXPECT_NEAR(first.heading, 4.0f - 2 * 3.14159265f, 1e-5);  // wrapped into -pi..pi
    EXPECT_EQ(first.x, 10.0f);  // stored as read
    ASSERT_EQ(statues.statues.size(), 2u);
    const Statue& segment = statues.statues[size_t(first.statue)];
    // Each start position gets a gate segment statue three units from it against the heading, at x
    // - 3 sin h and z - 3 cos h, lifted by the y read for the position.
    EXPECT_NEAR(segment.x, 10 - 3 * std::sin(first.heading), 1e-5);
    EXPECT_NEAR(segment.z, 20 - 3 * std::cos(first.heading), 1e-5);
    EXPECT_EQ(segment.y_offset, 1.0f);
    EXPECT_EQ(segment.model_name, kDefaultGateModel);
    EXPECT_EQ(segment.texture_name, kDefaultGateTexture);
    EXPECT_EQ(segment.shape_name, kDefaultGateShape);
    const Statue& custom = statues.statues[size_t(gates.start_positions[1].statue)];
    // Names given after the heading replace the defaults, 'null' gives an empty name and words
    // after the three names are ignored.
    EXPECT_EQ(custom.model_name, "@mygate.jm");
    EXPECT_EQ(custom.texture_name, "");
    EXPECT_EQ(gates.checkpoints.size(), 1u);
    EXPECT_FALSE(gates.timing_active);  // no lap orders
}

TEST_F(GateFiles, MalformedSectionsEndTheReading) {
    // In the start section a blank line, a record without its heading, or an unknown section name
    // such as 'finish:' each stops the reading, so the checkpoints after them never load.
    struct Case {
        const char* text;
        size_t starts, checkpoints;
        bool timing;
    } cases[] = {
        // An empty line ends the start section, and what follows is not read.
        {"startinggate:\n[1 0 1] 0\n\ncheckpoints:\n5 [0 0 0] [1 0 0]\n", 1, 0, false},
        {"startinggate:\n[1 0 1] 0\n[2 0 2]\ncheckpoints:\n5 [0 0 0] [1 0 0]\n", 1, 0, false},
        {"startinggate:\n[1 0 1] 0\nfinish:\n", 1, 0, false},
        // Records may span lines; the list ends at the first text that does not match.
        {"checkpoints:\n5 [0 0 0]\n[1 0 0] 5 [1 0 0] [1 0 0] 5 [2 0\nfirstlap: 0 1 2\n"
         "normallap: 0 1 2\n",
         0, 2, true},
        {"checkpoints:\n5 [0 0 0] [1 0 0]\nfirstlap:0 1 2\nnormallap: 0 1 2\n", 0, 1, false},
        {"checkpoints:\n5 [0 0 0] [1 0 0]\nfirstlap: 0 1 2\n", 0, 1, false},
        {"", 0, 0, false},
    };
    // In the spanning case the unfinished third checkpoint is dropped yet the lap orders after it
    // still load; 'firstlap:' run into its first number is not recognised, and a missing normal
    // lap leaves timing off.
    for (const Case& c : cases) {
        read(c.text);
        EXPECT_EQ(gates.start_positions.size(), c.starts) << c.text;
        EXPECT_EQ(gates.checkpoints.size(), c.checkpoints) << c.text;
        EXPECT_EQ(gates.timing_active, c.timing) << c.text;
    }

    std::string many = "startinggate:\n";
    // 170 start records exceed the limit; only the first kMaxStartPositions are kept.
    for (int p = 0; p < 170; ++p) many += "[1 0 1] 0\n";
    read(many);
    EXPECT_EQ(gates.start_positions.size(), size_t(kMaxStartPositions));
}

TEST_F(GateFiles, WrittenGatesReadBackTheSame) {
    read("startinggate:\n[10.5 1 20] 0.5\n[30 0 20.25] -1 @a.jm @a.png null\n"
         "checkpoints:\n5 [0 0 0] [1 0 0]\n6.5 [100 2 50] [0 0 -1]\n7 [3 4 5] [0.5 0 0.5]\n"
         "firstlap:\n0 1 2 100002\nnormallap:\n2 0 1 2\n");
    // The first-lap list 0 1 2 100002 over three checkpoints is enough to turn timing on.
    ASSERT_TRUE(gates.timing_active);
    TimingGates written = gates;
    StatueTable written_statues = statues;
    // Writing to '@hill' lands in the home folder as hill/timing_gates, holding exactly the text
    // timing_gates_text builds.
    ASSERT_TRUE(write_timing_gates(written, written_statues, "@hill"));
    std::string text = home_file("hill/timing_gates");
    EXPECT_EQ(text, timing_gates_text(written, written_statues));
    // Numbers are written with six decimals, and an empty name is written back as 'null'.
    EXPECT_NE(text.find("[10.500000 1.000000 20.000000] 0.500000\n"), std::string::npos);
    EXPECT_NE(text.find(" @a.jm @a.png null\n"), std::string::npos);

    read(text);
    ASSERT_EQ(gates.start_positions.size(), 2u);
    for (size_t p = 0; p < 2; ++p) {
        EXPECT_EQ(gates.start_positions[p].x, written.start_positions[p].x);
        EXPECT_EQ(gates.start_positions[p].z, written.start_positions[p].z);
        EXPECT_EQ(gates.start_positions[p].heading, written.start_positions[p].heading);
        EXPECT_EQ(statues.statues[p].shape_name, written_statues.statues[p].shape_name);
    }
    ASSERT_EQ(gates.checkpoints.size(), 3u);
    for (size_t c = 0; c < 3; ++c) {
        EXPECT_EQ(gates.checkpoints[c].radius, written.checkpoints[c].radius);
        for (int a = 0; a < 3; ++a) {
            EXPECT_EQ(gates.checkpoints[c].centre[a], written.checkpoints[c].centre[a]);
            EXPECT_EQ(gates.checkpoints[c].direction[a], written.checkpoints[c].direction[a]);
        }
    }
    EXPECT_EQ(gates.order, written.order);
    // The mark on 100002 does not shorten the lap: both lap lengths count every entry.
    EXPECT_EQ(gates.first_lap_gates, 4);
    EXPECT_EQ(gates.gates_per_lap, 4);
}

}  // namespace
