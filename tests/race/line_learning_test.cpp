#include "race/line_learning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "bike/rider_assembly.h"
#include "race/time_trial.h"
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
        rider = race.slots[0].rider;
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

// A time trial on the oval whose normal lap passes checkpoint 0 without a section boundary
// (first lap 0 1 2 3, normal lap 100000 1 2 3: an odd number of sections a lap). The test
// carries the player's front wheel along the course, in the air at 24 ft/s, through whole race
// tics.
class TimeTrialLearningTest : public RaceTrack {
protected:
    void SetUp() override {
        RaceTrack::SetUp();
        TrackFiles files = race_track_files();
        const size_t normal = files["timing_gates"].find("normallap:");
        files["timing_gates"].replace(normal, std::string::npos, "normallap:\n100000 1 2 3\n");
        install(files);
        RaceReset time_trial;  // no line-up
        time_trial.laps = 1000;
        ASSERT_TRUE(reset(time_trial));
        ASSERT_TRUE(race.time_trial);
        player = race.slots[0].rider;
        ASSERT_NE(player, nullptr);
        player->setup.arcade = true;  // carried round corners, not thrown off
        ride_height = body_position(*player, BodyFrontWheel).y + 3;
    }

    // Race tics while the front wheel travels straight from where it is to (x, z).
    void ride_to(double x, double z) {
        constexpr double kSpeed = 24;
        Vec3 at = body_position(*player, BodyFrontWheel);
        at.y = ride_height;
        const double dx = x - at.x, dz = z - at.z, length = std::hypot(dx, dz);
        for (int tic = 1; tic * kSpeed / 128 < length + kSpeed / 128; ++tic) {
            const double travelled = std::min(tic * kSpeed / 128, length);
            const Vec3 wheel = body_position(*player, BodyFrontWheel);
            move_rider(*player, at.x + dx / length * travelled - wheel.x, at.y - wheel.y,
                       at.z + dz / length * travelled - wheel.z);
            for (dBodyID body : player->bodies) {
                dBodySetLinearVel(body, dx / length * kSpeed, 0, dz / length * kSpeed);
                dBodySetAngularVel(body, 0, 0, 0);
            }
            race_tic(race);
        }
    }

    // From past the finish line (checkpoint 3) through checkpoints 0 and 1 (stopping there when
    // `abort_after_checkpoint_1`), checkpoint 2 and over the finish line again. The legs keep
    // clear of every checkpoint but the ones they ride through.
    void lap(bool abort_after_checkpoint_1 = false) {
        ride_to(64, 92);
        ride_to(64, 20);
        if (!abort_after_checkpoint_1) finish_from_checkpoint_1();
    }
    void finish_from_checkpoint_1() {
        ride_to(32, 36);
        ride_to(32, 60);
        ride_to(96, 36);
        ride_to(96, 60);
    }

    Rider* player = nullptr;
    double ride_height = 0;
};

// Every clean passage the player rides in a time trial is learned, and only those: not the ride
// from the starting gate to the finish line (the first lap's gates are not ridden), not a
// passage that runs on over the finish line into the next attempt, and none measured across an
// abort, which puts the player back three gates before the finish.
TEST_F(TimeTrialLearningTest, ThePlayerTeachesThePassagesOfEachAttempt) {
    const int32_t start = race.tic;
    ride_to(110, 100);  // round the course to the finish line
    ride_to(110, 30);
    ride_to(96, 36);
    ride_to(96, 60);
    ASSERT_EQ(race.best_lap_tics, 0) << "the first crossing of the finish only starts the clock";
    lap();
    lap();
    ASSERT_GT(race.best_lap_tics, 0);
    ASSERT_EQ(player->gates_passed, 4) << "a lap of four gates begins";
    lap(true);
    abort_time_trial_attempt(race);
    ASSERT_EQ(player->gates_passed, 1);
    ride_to(64, 20);  // from checkpoint 1, where the abort put the player
    finish_from_checkpoint_1();
    lap();
    EXPECT_EQ(player->down_tics, 0);
    EXPECT_EQ(player->gates_passed, 4);
    EXPECT_FALSE(player->ground_touched);

    // Store sections 0-3 are the first lap's (ending at gates 0-3), 4-6 the normal lap's (ending
    // at checkpoints 1, 2 and 3; checkpoint 0 lies in section 4). The laps teach the normal
    // lap's first two sections (the player's and the ghost's passages); the last one would be
    // judged by the section after the finish, in the next attempt. After the abort the player
    // rode the first lap's third section (checkpoint 1 to 2) too.
    const LineStore& store = race.lines.store;
    ASSERT_EQ(store.sections.size(), 7u);
    for (int section = 0; section < 7; ++section) {
        bool learned = false;
        for (const Line& line : store.sections[size_t(section)]) {
            if (line.samples.empty()) continue;
            learned = true;
            // A passage of the section alone: a sample every 32 tics of its own time, judged
            // with the section after it, and ridden in this race.
            EXPECT_GT(line.time_a, 0) << section;
            EXPECT_LT(std::abs(int(line.samples.size()) * kLineSampleTics - line.time_a),
                      kLineSampleTics)
                << section << ": " << line.samples.size() << " samples in " << line.time_a;
            EXPECT_GT(line.time_b, line.time_a) << section;
            EXPECT_LT(line.time_b, race.tic - start) << section;
        }
        EXPECT_EQ(learned, section == 2 || section == 4 || section == 5) << section;
    }
}

}  // namespace
