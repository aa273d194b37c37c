#include "race/results.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "bike/bike_def.h"
#include "core/tic.h"
#include "files/file_index.h"
#include "support/temp_dir.h"
#include "track/track.h"

namespace {

// Riders without bodies on a lap of F = 2 and N = 3 gates: lap 1 ends at gate 1, lap L at gate
// 3L - 2. Each rider is given the crossings it will make (-1 for a gate it skips) and the race is
// played forward crossing by crossing in tic order, through the same finish rule the race tic
// uses, so a finished rider stops being timed.
class Results : public ::testing::Test {
protected:
    static constexpr int kRiders = 4;

    void SetUp() override {
        // Final results are written to the home: a fresh one for each test.
        setenv("XDG_DATA_HOME", home.path.c_str(), 1);
        free_file_index();
        track.dir = "rabbithill";
        race.track = &track;
        race.has_timing_gates = true;
        race.first_lap_gates = 2;
        race.gates_per_lap = 3;
        for (int slot = 0; slot < kRiders; ++slot) riders[slot].slot = slot;
    }

    void TearDown() override {
        free_file_index();
        unsetenv("XDG_DATA_HOME");
    }

    void laps_race(int laps) {
        race.race_length_tics = 0;
        race.extra_laps = laps;
        race.laps_to_run = laps;
        race.halfway_lap = (laps + 1) / 2;
    }

    void timed_race(int minutes, int extra_laps) {
        race.race_length_tics = minutes * 60 * kTicsPerSecond;
        race.extra_laps = extra_laps;
        race.laps_to_run = kUndecidedLap;
        race.halfway_lap = kUndecidedLap;
    }

    Rider& enter(int slot, std::vector<int32_t> crossings, const char* number = "",
                 SlotKind kind = SlotKind::Robot) {
        Rider& rider = riders[slot];
        race.slots[size_t(slot)].rider = &rider;
        race.slots[size_t(slot)].kind = kind;
        rider.gear_names.number = number;
        plans[slot] = std::move(crossings);
        return rider;
    }

    // Crossings for `laps` laps of `lap_tics` each from the gate drop, evenly spaced in each lap.
    std::vector<int32_t> steady_laps(int laps, int lap_tics) const {
        std::vector<int32_t> out;
        int32_t lap_start = race.start_tic;
        for (int lap = 1; lap <= laps; ++lap) {
            int gates = lap == 1 ? race.first_lap_gates : race.gates_per_lap;
            for (int g = 1; g <= gates; ++g) out.push_back(lap_start + lap_tics * g / gates);
            lap_start += lap_tics;
        }
        return out;
    }

    // Every planned crossing up to and including `end`, in tic order (slot order within a tic).
    void ride_until(int32_t end) {
        for (;;) {
            int best_slot = -1;
            int32_t best_tic = end + 1;
            for (int slot = 0; slot < kRiders; ++slot) {
                Rider& rider = riders[slot];
                if (!race.slots[size_t(slot)].rider || rider.finished) continue;
                const std::vector<int32_t>& plan = plans[slot];
                size_t next = rider.gate_crossings.size();
                while (next < plan.size() && plan[next] < 0) ++next;
                if (next < plan.size() && plan[next] < best_tic) {
                    best_tic = plan[next];
                    best_slot = slot;
                }
            }
            if (best_slot < 0) break;
            Rider& rider = riders[best_slot];
            const std::vector<int32_t>& plan = plans[best_slot];
            while (plan[rider.gate_crossings.size()] < 0) rider.gate_crossings.push_back(-1);
            rider.gate_crossings.push_back(best_tic);
            rider.gates_passed = int(rider.gate_crossings.size());
            race.tic = best_tic;
            after_gate_crossing(race, rider);
        }
        race.tic = end;
        recompute_results(race);
    }

    std::vector<int> slots_of(const RunningOrder& order) const {
        std::vector<int> out;
        for (int i = 0; i < order.count; ++i) out.push_back(order.entries[size_t(i)].slot);
        return out;
    }

    TempDir home;
    Track track;
    RaceState race;
    Rider riders[kRiders];
    std::vector<int32_t> plans[kRiders];
};

TEST_F(Results, RunningOrderByGatesThenTimeThenSlot) {
    laps_race(5);
    struct Case {
        int slot;
        std::vector<int32_t> crossings;
    };
    // Slots 1 and 3 are level on gates and time: the lower slot goes first.
    for (const Case& c : {Case{0, {100, 200}}, Case{1, {100, 200, 300}}, Case{2, {100, 200, 290}},
                          Case{3, {100, 200, 300}}}) {
        Rider& rider = enter(c.slot, {});
        rider.gate_crossings = c.crossings;
        rider.gates_passed = int(c.crossings.size());
    }
    race.tic = 400;
    recompute_results(race);
    EXPECT_EQ(slots_of(race.running_order), (std::vector<int>{2, 1, 3, 0}));
    const RunningEntry& leader = race.running_order.entries[0];
    EXPECT_EQ(leader.position, 3);
    EXPECT_EQ(leader.time, 290);
    EXPECT_FALSE(race.results_final) << "computer riders are never done before they finish";
}

TEST_F(Results, LapTimesAndBestLap) {
    laps_race(5);
    race.start_tic = 1000;
    // Laps of 900 (from the gate drop), 500, 400, 400 and one whose last gate was skipped.
    Rider& rider = enter(0, {1500, 1900, 2000, 2100, 2400, 2500, 2600, 2800, 2900, 3000, 3200,
                             3300, 3400, -1});
    rider.gate_crossings = plans[0];
    rider.gates_passed = int(rider.gate_crossings.size());
    struct Case {
        int lap;
        float seconds;
    };
    for (Case c : {Case{1, 900 * float(kTicSeconds)}, Case{2, 500 * float(kTicSeconds)},
                   Case{3, 400 * float(kTicSeconds)}, Case{4, 400 * float(kTicSeconds)},
                   Case{5, 0}, Case{6, 0}, Case{0, 0}, Case{-1, 0}})
        EXPECT_FLOAT_EQ(lap_time(race, rider, c.lap), c.seconds) << "lap " << c.lap;
    EXPECT_EQ(best_lap(race, rider), 3) << "the earlier of two equal laps";

    set_gates_passed(rider, 4);  // one lap and a bit: the first lap is never a best lap
    EXPECT_EQ(best_lap(race, rider), 0);
    race.has_timing_gates = false;
    EXPECT_EQ(lap_time(race, rider, 1), 0);
}

TEST_F(Results, TimedRaceRunsExtraLapsPastTheLapCompletedAfterTheLimit) {
    timed_race(10, 2);  // 76800 tics
    enter(0, steady_laps(12, 11000));  // lap 6 ends at 66000, lap 7 at 77000: after the limit
    enter(1, steady_laps(12, 11500));
    enter(2, steady_laps(12, 16000));  // a lap down

    ride_until(76799);
    EXPECT_EQ(race.laps_to_run, kUndecidedLap) << "undecided while the time runs";
    EXPECT_EQ(race.halfway_lap, 4) << "the leader was on lap 4 at half time";
    for (const Rider& rider : riders) EXPECT_FALSE(rider.finished);

    ride_until(77000);
    EXPECT_EQ(race.laps_to_run, 9);

    ride_until(200000);
    ASSERT_TRUE(race.results_final);
    EXPECT_EQ(lap_count(race, riders[0]), 9);
    EXPECT_EQ(lap_count(race, riders[1]), 9);
    EXPECT_EQ(lap_count(race, riders[2]), 7) << "caught by the flag at its first lap end after "
                                                "the leader finished";
    EXPECT_EQ(slots_of(race.final_order), (std::vector<int>{0, 1, 2}));
}

TEST_F(Results, LapCompletedBeforeTheLimitKeepsTheRaceGoing) {
    timed_race(1, 0);  // 7680 tics, no extra laps
    enter(0, steady_laps(4, 3000));  // laps end at 3000, 6000 and 9000
    ride_until(7679);
    EXPECT_FALSE(riders[0].finished) << "no rider finishes before the time is up";
    ride_until(20000);
    EXPECT_EQ(race.laps_to_run, 3) << "the lap completed after the limit is the last";
    EXPECT_EQ(lap_count(race, riders[0]), 3);
    EXPECT_TRUE(race.results_final);
}

TEST_F(Results, CutPenalties) {
    laps_race(3);
    // Clean riders take 1000 and 1200 tics from gate 4 to gate 7; the section's reference is
    // their mean plus a second: 1228.
    enter(0, {500, 1000, 1500, 1800, 2000, 2300, 2600, 3000});
    enter(1, {510, 1010, 1510, 1810, 2010, 2410, 2810, 3210});
    // Skips gates 5 and 6 and reaches gate 7 in 800 tics: 428 tics added.
    enter(2, {520, 1020, 1520, 1820, 2020, -1, -1, 2820});
    // Skips them too but is slower than the reference: no penalty.
    enter(3, {530, 1030, 1530, 1830, 2030, -1, -1, 3300});
    ride_until(10000);
    ASSERT_TRUE(race.results_final);
    EXPECT_EQ(section_reference_tics(race, 4, 7), 1100);

    auto final_entry = [&](int slot) {
        for (int i = 0; i < race.final_order.count; ++i)
            if (race.final_order.entries[size_t(i)].slot == slot) return race.final_order.entries[size_t(i)];
        return RunningEntry{};
    };
    EXPECT_EQ(final_entry(2).time, 2820 + 428);
    EXPECT_EQ(final_entry(2).position, 8);
    EXPECT_EQ(final_entry(3).time, 3300);
    EXPECT_EQ(final_entry(0).time, 3000);
    EXPECT_EQ(slots_of(race.final_order), (std::vector<int>{0, 1, 2, 3}))
        << "the cutter drops behind rider 1, who finished after it";
    EXPECT_EQ(slots_of(race.running_order), (std::vector<int>{2, 0, 1, 3}));
}

TEST_F(Results, PenaltyLongerThanTheBestLapTakesLapsAway) {
    laps_race(4);
    // Clean riders: 1000 tics from gate 4 to gate 7.
    enter(0, {500, 1000, 1300, 1600, 2000, 2300, 2600, 3000, 3300, 3600, 4000});
    enter(1, {505, 1005, 1305, 1605, 2005, 2305, 2605, 3005, 3305, 3605, 4005});
    // Cuts lap 3 to 400 tics: penalty 1128 - 400 = 728 is longer than that best lap, so one lap
    // (3 gates) goes and 400 comes off the penalty; 328 tics remain.
    enter(2, {510, 1010, 1310, 1610, 2010, -1, -1, 2410, 2710, 3010, 3410});
    ride_until(10000);
    ASSERT_TRUE(race.results_final);
    const RunningEntry& last = race.final_order.entries[2];
    EXPECT_EQ(last.slot, 2);
    EXPECT_EQ(last.position, 8);
    EXPECT_EQ(last.time, 3410 + 328);

    // A huge penalty never takes the first lap's gates.
    race.results_final = false;
    plans[2].clear();
    riders[2].gate_crossings = {510, 1010, 1310, 1610, 2010, -1, -1, 2020, 2320, 2620, 3020};
    recompute_results(race);
    EXPECT_EQ(race.final_order.entries[2].position, 2);
}

TEST_F(Results, NothingChangesOnceFinal) {
    laps_race(1);
    enter(0, {100, 200});
    enter(1, {110, 300});
    ride_until(1000);
    ASSERT_TRUE(race.results_final);
    const RunningOrder running = race.running_order, final_order = race.final_order;

    Rider& late = riders[1];
    late.gate_crossings.push_back(1100);
    late.gates_passed = 3;
    race.tic = 1100;
    after_gate_crossing(race, late);
    EXPECT_EQ(slots_of(race.running_order), slots_of(running));
    EXPECT_EQ(race.running_order.entries[1].position, running.entries[1].position);
    EXPECT_EQ(race.final_order.entries[1].position, final_order.entries[1].position);
}

TEST_F(Results, GhostsAreDoneWhenTheirDataEnds) {
    laps_race(1);
    enter(0, {100, 200});
    enter(1, {}, "", SlotKind::Replay);
    add_state_to_history(race, 1, RiderSnapshot{}, 150);
    ride_until(1430);
    EXPECT_FALSE(race.results_final) << "its last snapshot is only 10 s old";
    ride_until(1431);
    EXPECT_TRUE(race.results_final);
}

TEST_F(Results, ResultsFile) {
    laps_race(2);
    race.start_tic = 1664;
    riders[0].bike = find_bike_def("yz250f(2017)");
    riders[1].bike = find_bike_def("kx125");
    riders[2].bike = find_bike_def("rm125");
    const int32_t s = race.start_tic;
    // Crossings in whole 1/8 s so the times print exactly.
    enter(0, {s + 640, s + 1280, s + 1920, s + 2560, s + 3200}, "7");
    // Skips gate 2 in 896 tics where rider 0 took 1280: 512 tics (4 s) added.
    enter(1, {s + 768, s + 1536, -1, s + 2432, s + 3328}, "21");
    // A lap down when the leader finishes, so one lap and no best lap.
    enter(2, {s + 1920, s + 3840}, "99");
    ride_until(20000);
    ASSERT_TRUE(race.results_final);

    const char* expected =
        "Time=0.00|Laps=2|Track=rabbithill|Date=1700000000\r\n"
        " No. |         Bike | Laps | Total Time | BLap |  Best Time\r\n"
        "   7 | yz250f(2017) |    2 |   0:25.000 |    2 |   0:15.000\r\n"
        "  21 |        kx125 |    2 |   0:30.000 |    2 |   0:14.000\r\n"
        "  99 |        rm125 |    1 |   0:30.000 |    0 |   0:00.000\r\n"
        "\r\n5\r\n"
        "   5.000   10.000\r\n"
        "  15.000   20.000   25.000\r\n"
        "\r\n5\r\n"
        "   6.000   12.000\r\n"
        "      -1   19.000   26.000\r\n"
        "\r\n2\r\n"
        "  15.000   30.000\r\n";
    EXPECT_EQ(results_text(race, 1700000000), expected);

    // The file was written as the results became final; only its date differs.
    const std::string written = read_text_file(home / "Tarvex/results.txt");
    const std::string header_end = "|Date=";
    ASSERT_NE(written.find(header_end), std::string::npos);
    EXPECT_EQ(written.substr(written.find("\r\n")),
              std::string(expected).substr(std::string(expected).find("\r\n")));
}

}  // namespace
