// Computer riders racing on the default track the build writes beside the game: one rider of
// each skill alone over two laps, and a full field of twenty through the program itself. These
// are whole races, so they run in the optimised build only.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <regex>
#include <string>

#include "bike/rider_contacts.h"
#include "core/tic.h"
#include "race/race_hash.h"
#include "race/race_reset.h"
#include "race/race_state.h"
#include "race/results.h"
#include "support/rabbithill_race.h"
#include "support/temp_dir.h"

namespace {

constexpr int32_t kSixMinutes = 6 * 60 * 128;
constexpr int32_t kLongestStop = 40 * 128;
constexpr double kStandingStill = 1;  // ft/s

// Rabbit Hill as the program finds it; every race here runs with learning off, so every skill
// races on the lines the build wrote.
class RobotsOnRabbithill : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(rabbithill.found_tracks); }

    RabbithillRace rabbithill{"tarvex-robots-test"};
    RaceState& race = *rabbithill.race;
};

struct SoloRace {
    bool finished = false;
    float laps[2] = {};
    double longest_stop = 0;  // seconds standing still after the gate drop
    bool finite = true;
};

TEST_F(RobotsOnRabbithill, OneRiderOfEachSkillRacesTwoLapsAndExpertsAreFaster) {
    SoloRace results[3];
    for (int skill = 0; skill < 3; ++skill) {
        SCOPED_TRACE(skill);
        LineUp line_up{};
        line_up[0] = LineUpRobot;
        RaceReset request;
        request.line_up = &line_up;
        request.laps = 2;
        request.robot_skill = skill;
        request.options.learn_lines = false;
        ASSERT_TRUE(rabbithill.reset(request));
        Rider& rider = *race.slots[0].rider;
        SoloRace& result = results[skill];
        int32_t still_since = race.start_tic;
        while (!rider.finished && race.tic < race.start_tic + kSixMinutes) {
            race_tic(race);
            if (race.tic <= race.start_tic) continue;
            const dReal* v = dBodyGetLinearVel(rider.bodies[BodyFrame]);
            const double speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            result.finite = result.finite && rider_state_finite(rider);
            if (speed >= kStandingStill) still_since = race.tic;
            result.longest_stop =
                std::max(result.longest_stop, (race.tic - still_since) * kTicSeconds);
        }
        result.finished = rider.finished;
        for (int lap = 0; lap < 2; ++lap) result.laps[lap] = lap_time(race, rider, lap + 1);
        EXPECT_TRUE(result.finished) << "two laps within six minutes";
        EXPECT_TRUE(result.finite);
        EXPECT_LT(result.longest_stop, 40) << "seconds standing still";
        EXPECT_GT(result.laps[1], result.laps[0] * 0.5) << "lap 1 " << result.laps[0];
        EXPECT_LT(result.laps[1], result.laps[0] * 1.5) << "lap 1 " << result.laps[0];
    }
    const auto mean_lap = [](const SoloRace& r) { return (r.laps[0] + r.laps[1]) / 2; };
    EXPECT_LT(mean_lap(results[2]), mean_lap(results[0])) << "expert against novice";
}

// The race's results are pinned: a fixed race of twenty computer riders over two laps ends in
// the same state on every build. A change that moves any body or any grain of dirt changes the
// hash; when that is meant, the commit that updates the constant says why the race changed.
TEST_F(RobotsOnRabbithill, TwentyRidersTwoLapsEndInTheGoldenState) {
    constexpr uint64_t kGoldenHash = 0x2e9cb9ab1cb0df55;
    constexpr int32_t kRaceTics = 32000;  // 250 s: past the last rider's finish
    ASSERT_TRUE(rabbithill.reset_robots(20, 2));
    while (race.tic < kRaceTics) race_tic(race);
    EXPECT_TRUE(race.slots[size_t(race.running_order.entries[0].slot)].rider->finished)
        << "the race reached the flag";
    EXPECT_EQ(race_state_hash(race, &rabbithill.track.hf), kGoldenHash)
        << std::hex << race_state_hash(race, &rabbithill.track.hf);
}

// The program runs a quick race of twenty computer riders over three laps to the end: every
// rider classified in the results it writes, and every rider's bike somewhere real at the end
// (a body that once goes non-finite never comes back, so that holds for the whole race).
TEST(FullField, TwentyComputerRidersFinishThreeLapsOnRabbithill) {
    TempDir dir;
    const std::string command = "XDG_DATA_HOME=" + (dir / "home") + " " + TARVEX_PROGRAM +
                                " --headless --race 20 --spectate --laps 3 --run-tics 64000"
                                " --debug >" + (dir / "out") + " 2>" + (dir / "err") +
                                " </dev/null";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 0) << read_text_file(dir / "err");

    // A row per classified rider: "  42 | crf250(2008) |    3 |   5:12.345 |    2 |   1:40.123".
    const std::string results = read_text_file(dir / "home/Tarvex/results.txt");
    const std::regex row(R"(\n *\d+ \| +\S+ \| +(\d+) \| +\d+:\d\d\.\d{3} \|)");
    int classified = 0, full_distance = 0;
    for (auto m = std::sregex_iterator(results.begin(), results.end(), row);
         m != std::sregex_iterator(); ++m) {
        ++classified;
        if (std::stoi((*m)[1].str()) == 3) ++full_distance;
    }
    EXPECT_EQ(classified, 20) << results;
    EXPECT_GE(full_distance, 1) << "the winner rode three laps";

    const std::string log = read_text_file(dir / "home/Tarvex/lastlog.txt");
    const std::regex place(R"(Slot (\d+) ended at \(([^,]+), ([^,]+), ([^)]+)\))");
    int placed = 0;
    for (auto m = std::sregex_iterator(log.begin(), log.end(), place);
         m != std::sregex_iterator(); ++m) {
        ++placed;
        for (int i = 2; i <= 4; ++i)
            EXPECT_TRUE(std::isfinite(std::stod((*m)[i].str()))) << (*m)[0].str();
    }
    EXPECT_EQ(placed, 20);
}

}  // namespace
