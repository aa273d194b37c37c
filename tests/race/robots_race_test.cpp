// Computer riders racing on the default track the build writes beside the game: one rider of
// each skill alone over two laps, and a full field of twenty through the program itself. These
// are whole races, so they run in the optimised build only.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include "bike/bike_def.h"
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
constexpr double kStandingStill = 1;  // ft/s

// Rabbit Hill as the program finds it; every race here runs with learning off, so every skill
// races on the lines the build wrote.
class RobotsOnRabbithill : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(rabbithill.found_tracks); }

    RabbithillRace rabbithill{"tarvex-robots-test"};
    RaceState& race = *rabbithill.race;
};

// What a race showed of one rider, measured from the gate drop.
struct RiderFigures {
    double moving = 0;                   // tics above kStandingStill
    double in_gear[kGearCount] = {};     // of them in each gear
    double start_straight_speed = 0;     // ft/s, best before the first turn's gate
    double top_speed = 0;                // ft/s
    double longest_stop = 0;             // seconds standing still after the first turn, on the bike
    int falls = 0;
    bool finite = true;
    int32_t still_since = 0;
    bool down = false;

    void observe(const RaceState& race, const Rider& rider) {
        const dReal* v = dBodyGetLinearVel(rider.bodies[BodyFrame]);
        const double speed = std::hypot(v[0], v[2]);
        finite = finite && rider_state_finite(rider);
        if (rider.gates_passed < 2)
            start_straight_speed = std::max(start_straight_speed, speed);
        if (!rider.finished) top_speed = std::max(top_speed, speed);
        if (speed >= kStandingStill && !rider.finished && rider.down_tics == 0) {
            moving += 1;
            in_gear[std::clamp(rider.gear, 0, kGearCount - 1)] += 1;
        }
        // A fall keeps the rider down for at least four seconds: that time counts as the fall.
        if (speed >= kStandingStill || rider.gates_passed < 2 || rider.finished ||
            rider.down_tics > 0)
            still_since = race.tic;
        longest_stop = std::max(longest_stop, (race.tic - still_since) * kTicSeconds);
        if (rider.down_tics > 0 && !down) ++falls;
        down = rider.down_tics > 0;
    }

    // "gears 1-6 31/40/29/0/0/0 %" for the record of a run.
    std::string gear_shares() const {
        std::string out = "gears 1-6";
        for (int gear = 0; gear < kGearCount; ++gear)
            out += (gear ? "/" : " ") +
                   std::to_string(std::lround(100 * in_gear[gear] / std::max(moving, 1.0)));
        return out + " %";
    }
};

constexpr int kLaps = 3;

// Seconds of lap `lap`, or a figure no best lap takes when the rider did not ride it (a rider
// who fell and was lapped takes the flag a lap down).
double flying_lap(const RaceState& race, const Rider& rider, int lap) {
    const double t = lap_time(race, rider, lap);
    return t > 0 ? t : 1e9;
}

// A field of `riders` computer riders of one skill over kLaps laps on freshly loaded ground,
// learning off, until every rider is classified or `limit` tics after the gate; each rider's
// figures are filled in. Returns whether every rider finished.
bool run_field(RabbithillRace& track, int riders, int skill, int32_t limit, RiderFigures* figures) {
    RaceState& race = *track.race;
    LineUp line_up{};
    for (int slot = 0; slot < riders; ++slot) line_up[size_t(slot)] = LineUpRobot;
    RaceReset request;
    request.line_up = &line_up;
    request.laps = kLaps;
    request.robot_skill = skill;
    request.options.learn_lines = false;
    if (!track.reset(request)) {
        ADD_FAILURE() << "the race did not start";
        return false;
    }
    bool all_finished = false;
    while (!all_finished && race.tic < race.start_tic + limit) {
        race_tic(race);
        if (race.tic <= race.start_tic) continue;
        all_finished = true;
        for (int slot = 0; slot < riders; ++slot) {
            const Rider& rider = *race.slots[size_t(slot)].rider;
            figures[slot].observe(race, rider);
            all_finished = all_finished && rider.finished;
        }
    }
    return all_finished;
}

// Alone on the track, three laps of each skill on the lines the build wrote: the flying laps
// (2 and 3) within each skill's pace, the novice clearly slower than the expert, and the expert
// through the gears and fast down the start straight. Each skill rides freshly loaded ground, so
// its figures do not hang on the ruts the skill before it dug.
TEST(RobotsAlone, EachSkillLapsAtItsPace) {
    // Novice, amateur, expert; seconds. The expert rides about 3 s behind the pace its line was
    // generated at (the line is 52 s), mostly through the turns and the whoops, and makes its
    // 55 s with under a tenth to spare (54.92 and 55.00 s).
    const double slowest_flying_lap[] = {72, 63, 55};
    double best_lap[3] = {};
    for (int skill = 0; skill < 3; ++skill) {
        SCOPED_TRACE(skill);
        RabbithillRace rabbithill{"tarvex-robots-alone-test"};
        ASSERT_TRUE(rabbithill.found_tracks);
        RiderFigures figures;
        ASSERT_TRUE(run_field(rabbithill, 1, skill, kSixMinutes, &figures)) << "three laps within six minutes";
        const RaceState& race = *rabbithill.race;
        const Rider& rider = *race.slots[0].rider;
        EXPECT_TRUE(figures.finite);
        EXPECT_EQ(figures.falls, 0);
        best_lap[skill] = 1e9;
        double flying[kLaps + 1] = {};
        for (int lap = 2; lap <= kLaps; ++lap) {
            const double t = flying[lap] = lap_time(race, rider, lap);
            EXPECT_GT(t, 30) << "lap " << lap;
            EXPECT_LE(t, slowest_flying_lap[skill]) << "lap " << lap;
            best_lap[skill] = std::min(best_lap[skill], t);
        }
        printf("rabbithill skill %d alone: flying laps %.2f %.2f s, top speed %.0f ft/s, start "
               "straight %.0f ft/s, %s, %d falls\n",
               skill, flying[2], flying[3], figures.top_speed, figures.start_straight_speed,
               figures.gear_shares().c_str(), figures.falls);
        if (skill == 2) {
            EXPECT_LE(figures.in_gear[0], figures.moving / 2) << "at most half the time in first";
            EXPECT_GE(figures.start_straight_speed, 60) << "ft/s";
        }
    }
    EXPECT_LT(best_lap[1], best_lap[0]);
    EXPECT_LT(best_lap[2], best_lap[1]);
    EXPECT_GE(best_lap[0], 1.25 * best_lap[2]) << "a skill you can feel";
}

// Ten riders of one skill over three laps, each field on freshly loaded ground: every rider
// finishes, hardly anyone falls, and nobody stands for long once the first turn is behind it.
TEST(TenRiders, OfEachSkillFinishThreeLapsAndRarelyFall) {
    constexpr int kRiders = 10;
    for (int skill = 0; skill < 3; ++skill) {
        SCOPED_TRACE(skill);
        RabbithillRace rabbithill{"tarvex-robots-field-test"};
        ASSERT_TRUE(rabbithill.found_tracks);
        const RaceState& race = *rabbithill.race;
        RiderFigures figures[kRiders];
        EXPECT_TRUE(run_field(rabbithill, kRiders, skill, kSixMinutes, figures)) << "every rider classified";
        int falls = 0;
        double longest_stop = 0, best_lap = 1e9, top_speed = 0;
        for (int slot = 0; slot < kRiders; ++slot) {
            const Rider& rider = *race.slots[size_t(slot)].rider;
            falls += figures[slot].falls;
            longest_stop = std::max(longest_stop, figures[slot].longest_stop);
            top_speed = std::max(top_speed, figures[slot].top_speed);
            for (int lap = 2; lap <= kLaps; ++lap)
                best_lap = std::min(best_lap, flying_lap(race, rider, lap));
            EXPECT_TRUE(figures[slot].finite) << slot;
            // Apart from a fall (down for at least four seconds), nobody stands for long: a bike
            // knocked onto its side is picked up after a second, a rider who makes no progress
            // for three seconds is taken over by the recovery driver, and that walks the bike
            // once riding has not moved it for two.
            EXPECT_LT(figures[slot].longest_stop, 3) << slot;
        }
        printf("rabbithill skill %d, %d riders: best flying lap %.1f s, top speed %.0f ft/s, %d "
               "falls in %d rider-laps, longest stop %.1f s\n",
               skill, kRiders, best_lap, top_speed, falls, kRiders * kLaps, longest_stop);
        EXPECT_LE(falls, kRiders * kLaps / 5) << "at most 0.2 falls per rider and lap";
    }
}

// Sand Ridge, a course the lines' pace was never tuned on: five riders of each skill finish three
// laps on its lines with hardly a fall, and a better skill laps faster.
TEST(SandRidge, FiveRidersOfEachSkillFinishThreeLapsAndRarelyFall) {
    constexpr int kRiders = 5;
    constexpr int32_t kTenMinutes = 10 * 60 * 128;
    double best_lap[3] = {};
    for (int skill = 0; skill < 3; ++skill) {
        SCOPED_TRACE(skill);
        RabbithillRace sandridge{"tarvex-robots-sand-test", "sandridge"};
        ASSERT_TRUE(sandridge.found_tracks);
        const RaceState& race = *sandridge.race;
        RiderFigures figures[kRiders];
        EXPECT_TRUE(run_field(sandridge, kRiders, skill, kTenMinutes, figures)) << "every rider classified";
        int falls = 0;
        best_lap[skill] = 1e9;
        for (int slot = 0; slot < kRiders; ++slot) {
            falls += figures[slot].falls;
            EXPECT_TRUE(figures[slot].finite) << slot;
            const Rider& rider = *race.slots[size_t(slot)].rider;
            for (int lap = 2; lap <= kLaps; ++lap)
                best_lap[skill] = std::min(best_lap[skill], flying_lap(race, rider, lap));
        }
        printf("sandridge skill %d: best flying lap %.1f s, %d falls in %d rider-laps\n", skill,
               best_lap[skill], falls, kRiders * kLaps);
        EXPECT_LE(falls, kRiders * kLaps / 5) << "at most 0.2 falls per rider and lap";
    }
    EXPECT_LT(best_lap[2], best_lap[0]) << "the expert laps faster than the novice";
}

// The race's results are pinned: a fixed race of twenty computer riders over two laps ends in
// the same state on every build. A change that moves any body or any grain of dirt changes the
// hash; when that is meant, the commit that updates the constant says why the race changed.
TEST_F(RobotsOnRabbithill, TwentyRidersTwoLapsEndInTheGoldenState) {
    constexpr uint64_t kGoldenHash = 0xbc1b3ea5361d910e;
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
