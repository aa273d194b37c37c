#include "race/line_learning.h"

#include <gtest/gtest.h>

#include "race_test_support.h"

namespace {

// The player rides the oval (four gates a lap, every one a section boundary): its frame is put
// where the test says, samples are taken as the race takes them and crossings are recorded as
// the crossing test records them.
class LineLearningTest : public RaceTrack {
protected:
    void SetUp() override {
        RaceTrack::SetUp();
        line_up[0] = LineUpPlayer;
        request.line_up = &line_up;
        request.laps = 3;
        ASSERT_TRUE(reset(request));
        rider = race.riders[0];
        ASSERT_NE(rider, nullptr);
    }

    // Samples at tics `from` + 32 k up to `to`, the frame moving along x.
    void ride(int from, int to) {
        for (race.tic = from; race.tic < to; ++race.tic) {
            if (race.tic % kLineSampleTics != 0) continue;
            dBodySetPosition(rider->bodies[BodyFrame], race.tic * 0.1, 1, 50);
            record_line_sample(race, *rider);
        }
    }

    void cross(int gate, int tic, bool expected = true) {
        rider->gate_crossings.resize(size_t(gate + 1), -1);
        rider->gate_crossings[size_t(gate)] = tic;
        rider->gates_passed = gate + 1;
        race.tic = tic;
        learn_at_crossing(race, *rider, expected);
    }

    const Line* only_line(int section) const {
        const Line* found = nullptr;
        for (const Line& line : race.lines.store.sections[size_t(section)]) {
            if (line.samples.empty()) continue;
            if (found) return nullptr;
            found = &line;
        }
        return found;
    }

    LineUp line_up{};
    RaceReset request;
    Rider* rider = nullptr;
};

TEST_F(LineLearningTest, EachPassageBecomesALineOfItsSectionUntilTheRiderFalls) {
    ASSERT_EQ(race.lines.store.sections.size(), 8u);
    ride(0, 100);
    cross(0, 100);  // the first section has no section after it yet
    EXPECT_EQ(only_line(0), nullptr);
    ride(101, 200);
    cross(1, 200);
    const Line* first = only_line(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->time_a, 100);  // from the start at tic 0
    EXPECT_EQ(first->time_b, 200);
    ASSERT_EQ(first->samples.size(), 4u);  // tics 0, 32, 64, 96
    EXPECT_FLOAT_EQ(first->samples[3].x, 9.6f);
    EXPECT_EQ(first->runs, 0);
    EXPECT_GT(first->id, 0);

    ride(201, 300);
    cross(2, 300);
    const Line* second = only_line(1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->time_a, 100);
    EXPECT_EQ(second->time_b, 200);
    ASSERT_EQ(second->samples.size(), 3u);  // tics 128, 160, 192: the section's own
    EXPECT_FLOAT_EQ(second->samples[0].x, 12.8f);

    // A fall in section 3: section 2 is still offered, section 3 and all after it are not.
    ride(301, 400);
    rider->ground_touched = true;
    cross(3, 400);
    EXPECT_NE(only_line(2), nullptr);
    ride(401, 500);
    cross(4, 500);
    EXPECT_EQ(only_line(3), nullptr);
    ride(501, 600);
    cross(5, 600);
    EXPECT_EQ(only_line(4), nullptr);
}

TEST_F(LineLearningTest, GatesNotCrossedInOrderTeachNothing) {
    ride(0, 100);
    cross(0, 100);
    ride(101, 200);
    cross(1, 200, false);  // reached by running past the gate due
    EXPECT_EQ(only_line(0), nullptr);
    ride(201, 300);
    cross(3, 300);  // gate 2 missed
    EXPECT_EQ(only_line(1), nullptr);
    EXPECT_EQ(only_line(2), nullptr);
}

TEST_F(LineLearningTest, LearnedLinesAreSavedAtTheResetAndReadBack) {
    ride(0, 100);
    cross(0, 100);
    ride(101, 200);
    cross(1, 200);
    ASSERT_NE(only_line(0), nullptr);
    const std::vector<LineSample> samples = only_line(0)->samples;

    ASSERT_TRUE(reset(request));
    EXPECT_EQ(home_file("oval/lines_novice").rfind("ct03 8\n1\n", 0), 0u);
    const Line* line = only_line(0);
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(same_line(samples, *line));
    EXPECT_EQ(line->time_b, 200);

    // Another skill reads its own file, which does not exist yet.
    request.robot_skill = 2;
    ASSERT_TRUE(reset(request));
    EXPECT_EQ(only_line(0), nullptr);
    EXPECT_EQ(race.lines.store.skill, 2);
}

}  // namespace
