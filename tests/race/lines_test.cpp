#include "race/lines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/messages.h"
#include "files/stream.h"
#include "race/line_planner.h"
#include "support/temp_dir.h"

namespace {

// Five checkpoints; the first lap is 0 1 2 3 4 and later laps 1 2 3 4, with checkpoint 2 marked
// on both: 4 sections on the first lap, 3 on each later one.
TimingGates lap_with_a_marked_gate() {
    TimingGates gates;
    gates.checkpoints.resize(5);
    set_lap_orders(gates, {0, 1, 2 + kGateMark, 3, 4}, {1, 2 + kGateMark, 3, 4});
    return gates;
}

// A straight line along x at height 0: `count` samples 5 ft apart from (x0, z).
std::vector<LineSample> straight(float x0, float z, int count, float speed = 30) {
    std::vector<LineSample> samples;
    for (int i = 0; i < count; ++i) samples.push_back({x0 + 5.0f * float(i), 0, z, speed, 0.1f});
    return samples;
}

Line tested_line(LineStore& store, std::vector<LineSample> samples, int runs, int mean_a,
                 int failures = 0) {
    Line line;
    line.samples = std::move(samples);
    line.time_a = mean_a;
    line.time_b = 2 * mean_a;
    line.runs = runs;
    line.sum_a = runs * mean_a;
    line.sum_b = runs * 2 * mean_a;
    line.best_a = mean_a;
    line.best_b = 2 * mean_a;
    line.failures = failures;
    line.id = new_line_id(store);
    return line;
}

class LineStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        gates = lap_with_a_marked_gate();
        size_line_store(store, gates);
        clear_messages();
    }

    // Reads `text` as a lines file into the store.
    bool read_text(const std::string& text) {
        write_text_file(dir / "lines", text);
        UniqueStream stream(stream_open((dir / "lines").c_str(), "rb"));
        return read_lines(store, stream.get(), "lines", false);
    }

    int lines_in(int section) const {
        int count = 0;
        for (const Line& line : store.sections[size_t(section)])
            if (!line.samples.empty()) ++count;
        return count;
    }

    TempDir dir;
    TimingGates gates;
    LineStore store;
};

TEST_F(LineStoreTest, SectionsCountBoundariesThroughTheLaps) {
    ASSERT_EQ(store.sections.size(), 7u);
    // gates passed -> section, then the folded store section
    const int cases[][3] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 2, 2},  {4, 3, 3},
                            {5, 4, 4}, {6, 5, 5}, {7, 5, 5}, {8, 6, 6},  {9, 7, 4},
                            {10, 8, 5}, {12, 9, 6}, {13, 10, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        EXPECT_EQ(section_of_gate_count(gates, c[0]), c[1]);
        EXPECT_EQ(fold_section(store, c[1]), c[2]);
    }
    EXPECT_TRUE(section_boundary(gates, 1));
    EXPECT_FALSE(section_boundary(gates, 2));
    EXPECT_FALSE(section_boundary(gates, 6));  // the marked gate on the second lap
}

TEST_F(LineStoreTest, FileRoundTripKeepsEveryLineAndItsStatistics) {
    store.sections[0][0] = tested_line(store, straight(0, 0, 4), 7, 300, 2);
    store.sections[0][1] = tested_line(store, straight(0, 10, 3, -42.5f), 0, 500);
    store.sections[5][0] = tested_line(store, straight(100, 3.25f, 6), 12, 250);
    store.skill = 1;
    const std::string text = lines_text(store);

    LineStore again;
    size_line_store(again, gates);
    write_text_file(dir / "lines", text);
    UniqueStream stream(stream_open((dir / "lines").c_str(), "rb"));
    ASSERT_TRUE(read_lines(again, stream.get(), "lines", false));
    for (int s = 0; s < 7; ++s) {
        for (int i = 0; i < kLinesPerSection; ++i) {
            const Line& a = store.sections[size_t(s)][size_t(i)];
            const Line& b = again.sections[size_t(s)][size_t(i)];
            SCOPED_TRACE(testing::Message() << s << " " << i);
            ASSERT_EQ(a.samples.size(), b.samples.size());
            EXPECT_TRUE(a.samples.empty() || same_line(a.samples, b));
            EXPECT_EQ(a.time_a, b.time_a);
            EXPECT_EQ(a.time_b, b.time_b);
            EXPECT_EQ(a.runs, b.runs);
            EXPECT_EQ(a.best_a, b.best_a);
            EXPECT_EQ(a.best_b, b.best_b);
            EXPECT_EQ(a.sum_a, b.sum_a);
            EXPECT_EQ(a.sum_b, b.sum_b);
            EXPECT_EQ(a.failures, b.failures);
            EXPECT_EQ(a.samples.empty(), b.id == 0);
        }
    }
    // Ids are new for every line read, and the text is the same when written again.
    EXPECT_GT(again.sections[0][0].id, 0);
    EXPECT_NE(again.sections[0][0].id, again.sections[0][1].id);
    again.skill = 1;
    EXPECT_EQ(lines_text(again), text);
    EXPECT_EQ(message_ring.shown, 0);
}

TEST_F(LineStoreTest, WrittenFileReplacesTheOldOneAndLoads) {
    setenv("XDG_DATA_HOME", dir.path.c_str(), 1);
    store.sections[2][0] = tested_line(store, straight(0, 0, 5), 3, 400);
    store.skill = 2;
    ASSERT_TRUE(write_lines(store, "oval"));
    const std::string path = dir / "Tarvex/oval/lines_expert";
    EXPECT_EQ(read_text_file(path), lines_text(store));
    LineStore again;
    size_line_store(again, gates);
    UniqueStream stream(stream_open(path.c_str(), "rb"));
    EXPECT_TRUE(read_lines(again, stream.get(), "lines_expert", false));
    EXPECT_EQ(again.sections[2][0].runs, 3);
    unsetenv("XDG_DATA_HOME");
}

TEST(LineStatistics, HalvedUntilTheyFitWithoutDividingByZero) {
    struct Case {
        int runs, failures, sum_a, sum_b;
        int want_runs, want_failures, want_sum_a, want_sum_b;
    };
    const Case cases[] = {
        // in range: untouched
        {10, 3, 1000, 2000, 10, 3, 1000, 2000},
        // sum B of 300 000 000 over 8 runs: halved twice keeps the mean
        {8, 4, 80000000, 300000000, 2, 1, 20000000, 75000000},
        // no runs: the sums mean nothing and become 0, no division by zero
        {0, 3, 200000000, 300000000, 0, 1, 0, 0},
        // too many runs and failures: halved once each
        {70000, 131071, 700000, 1400000, 35000, 65535, 350000, 700000},
        // one run with a huge sum: halving leaves no run
        {1, 0, 150000000, 150000000, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sum_b);
        Line line;
        line.runs = c.runs;
        line.failures = c.failures;
        line.sum_a = c.sum_a;
        line.sum_b = c.sum_b;
        halve_line_statistics(line);
        EXPECT_EQ(line.runs, c.want_runs);
        EXPECT_EQ(line.failures, c.want_failures);
        EXPECT_EQ(line.sum_a, c.want_sum_a);
        EXPECT_EQ(line.sum_b, c.want_sum_b);
    }
    // After 16 rounds what is left is limited.
    Line line;
    line.runs = 2000000000;
    line.sum_b = 2000000000;
    halve_line_statistics(line);
    EXPECT_LE(line.runs, 65535);
    EXPECT_LE(line.sum_b, 100000000);
}

std::string line_text(int samples, float z = 0, int runs = 0) {
    std::string text = std::to_string(samples) + " 640 1280 " + std::to_string(runs) +
                       " 1000000 1000000 " + std::to_string(runs * 640) + " " +
                       std::to_string(runs * 1280) + " 0\n";
    for (int i = 0; i < samples; ++i)
        text += "[" + std::to_string(i * 5) + " 0 " + std::to_string(z) + "] 30 0\n";
    return text;
}

std::string empty_sections(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "0\n";
    return text;
}

TEST_F(LineStoreTest, LinesBeyondFortyFiveInASectionAreDropped) {
    std::string text = "ct03 7\n47\n";
    for (int i = 0; i < 47; ++i) text += line_text(3, float(i));
    text += "1\n" + line_text(2) + empty_sections(5);
    EXPECT_TRUE(read_text(text));
    EXPECT_EQ(lines_in(0), 45);
    EXPECT_EQ(store.sections[0][44].samples[0].z, 44.0f);
    EXPECT_EQ(lines_in(1), 1);  // the reading goes on after the dropped lines
    ASSERT_GT(message_ring.shown, 0);
    EXPECT_NE(std::string(shown_message(0)).find("2 beyond 45"), std::string::npos);
}

TEST_F(LineStoreTest, DamagedFilesLoadWhatIsValid) {
    const std::string good = line_text(3, 1);
    struct Case {
        const char* what;
        std::string text;
        int section0, section1;  // lines loaded
        bool reported;
    };
    const Case cases[] = {
        {"another track's layout", "ct03 6\n1\n" + good + empty_sections(5), 0, 0, false},
        {"not a lines file", "ct02 7\n", 0, 0, true},
        {"an absurd line count", "ct03 7\n1\n" + good + "2000000000\n" + good, 1, 1, true},
        {"a negative line count", "ct03 7\n1\n" + good + "-3\n" + good, 1, 0, true},
        {"an absurd sample count", "ct03 7\n2\n" + good + "999999999 1 2 0 1 1 0 0 0\n[1 2 3] 4 5\n",
         1, 0, true},
        {"a truncated sample", "ct03 7\n2\n" + good + "3 640 1280 0 1 1 0 0 0\n[0 0 0] 1 0\n[5 0",
         1, 0, true},
        {"a non-finite number", "ct03 7\n2\n3 640 1280 0 1 1 0 0 0\n[0 0 0] 1 0\n[5 0 1e999] 1 0\n"
                                "[9 0 0] 1 0\n" + good + "1\n" + good,
         1, 1, true},
        {"a sample that is not a number", "ct03 7\n2\n" + good + "2 1 2 0 1 1 0 0 0\n[0 0 x] 1 0\n",
         1, 0, true},
        {"negative statistics", "ct03 7\n1\n3 -5 1280 -2 1 1 -7 0 -1\n[0 0 0] 1 0\n[5 0 0] 1 0\n"
                                "[9 0 0] 1 0\n" + empty_sections(6),
         1, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_messages();
        read_text(c.text);
        EXPECT_EQ(lines_in(0), c.section0);
        EXPECT_EQ(lines_in(1), c.section1);
        EXPECT_EQ(message_ring.shown > 0, c.reported);
        for (const SectionLines& section : store.sections)
            for (const Line& line : section) {
                EXPECT_GE(line.runs, 0);
                EXPECT_GE(line.failures, 0);
                EXPECT_GE(line.sum_a, 0);
                EXPECT_GT(line.time_a, 0);
            }
    }
}

TEST_F(LineStoreTest, CandidatesAreStoredUnlessDuplicateOrTooSlow) {
    EXPECT_EQ(offer_line(store, 0, {}, 100, 200, false), CandidateOutcome::Duplicate);
    EXPECT_EQ(offer_line(store, 0, straight(0, 0, 4), 100, 200, false), CandidateOutcome::Stored);
    // The same samples, or within 1/16 ft and ft/s of them, are a duplicate.
    std::vector<LineSample> close = straight(0, 0.03f, 4, 30.05f);
    EXPECT_EQ(offer_line(store, 0, close, 90, 180, false), CandidateOutcome::Duplicate);
    EXPECT_EQ(offer_line(store, 0, straight(0, 0.2f, 4), 90, 180, false), CandidateOutcome::Stored);
    EXPECT_EQ(lines_in(0), 2);
    EXPECT_NE(store.sections[0][0].id, store.sections[0][1].id);
}

TEST_F(LineStoreTest, AFullSectionTakesACandidateOnlyOverAWorseLine) {
    // 45 untested lines with time B 1000, starting at the same place: each scores 1250, the last
    // one a little worse (1280) and so the eviction choice.
    SectionLines& section = store.sections[3];
    for (int i = 0; i < kLinesPerSection; ++i) {
        section[size_t(i)] = tested_line(store, straight(0, 0.5f * float(i) / 45, 4), 0, 500);
        section[size_t(i)].time_b = i == 30 ? 1024 : 1000;
    }
    EXPECT_EQ(eviction_choice(section), 30);
    // Evicted score 1280 >= 5/4 × 1024 but < 5/4 × 1025.
    EXPECT_EQ(offer_line(store, 3, straight(0, 5, 4), 500, 1025, false), CandidateOutcome::TooSlow);
    EXPECT_EQ(offer_line(store, 3, straight(0, 5, 4), 500, 1024, false), CandidateOutcome::Stored);
    EXPECT_EQ(section[30].time_b, 1024);
    EXPECT_EQ(section[30].samples[0].z, 5.0f);
    EXPECT_EQ(lines_in(3), 45);
}

TEST_F(LineStoreTest, EvictionSparesSucceedingLinesAndLonelyStarts) {
    SectionLines& section = store.sections[1];
    // Line 0 is slow but succeeds more often than it fails: not a candidate while few do.
    section[0] = tested_line(store, straight(0, 0, 4), 5, 5000);
    // Lines 1 and 2 share a start; line 3 starts alone, so counts only 3/4 of its score.
    section[1] = tested_line(store, straight(0, 20, 4), 0, 500);
    section[2] = tested_line(store, straight(0, 21, 4), 0, 480);
    section[3] = tested_line(store, straight(0, 60, 4), 0, 600);
    // Scores: 1 -> 1250, 2 -> 1200, 3 -> 1500 × 3/4 = 1125.
    EXPECT_EQ(eviction_choice(section), 1);
    section[3].failures = 3;  // (1500 + 640) × 3/4 = 1605
    EXPECT_EQ(eviction_choice(section), 3);
}

TEST_F(LineStoreTest, PruningRemovesTheMostCrossingLineThenTheEvictionChoice) {
    SectionLines& section = store.sections[2];
    // 44 parallel lines along x, and one across them all.
    for (int i = 0; i < 44; ++i) section[size_t(i)] = tested_line(store, straight(0, float(i), 4), 0, 500);
    section[20].time_b = 1500;  // the eviction choice
    std::vector<LineSample> across;
    for (int i = 0; i < 4; ++i) across.push_back({7.5f, 0, -10.5f + 20.0f * float(i), 30, 0});
    section[44] = tested_line(store, across, 0, 100);
    EXPECT_EQ(line_crossings(section, 44), 44);
    EXPECT_EQ(line_crossings(section, 3), 1);
    prune_lines(store);
    EXPECT_EQ(lines_in(2), 43);
    EXPECT_TRUE(section[44].samples.empty());
    EXPECT_TRUE(section[20].samples.empty());
}

TEST_F(LineStoreTest, PruningASectionOfTheLongestLinesEnds) {
    // 45 lines of the most samples a file may give, side by side along x, each ending in a long
    // diagonal that reaches over all the others: their extents overlap, and finding where two
    // of them cross means walking both nearly to the end. Tested pair by pair without a bound
    // this takes hours; the line store of a race reset must be ready at once.
    SectionLines& section = store.sections[2];
    for (int k = 0; k < kLinesPerSection; ++k) {
        std::vector<LineSample> samples(static_cast<size_t>(kMaxLineSamples));
        for (int i = 0; i + 1 < kMaxLineSamples; ++i)
            samples[size_t(i)] = {0.01f * float(i), 0, float(k), 30, 0};
        samples.back() = {0.01f * float(kMaxLineSamples) + float(k), 0, float(k) + 1000, 30, 0};
        section[size_t(k)] = tested_line(store, samples, 0, 500);
    }
    section[7].time_b = 1500;  // the eviction choice
    prune_lines(store);
    EXPECT_LT(lines_in(2), kLinesPerSection);
    EXPECT_TRUE(section[7].samples.empty());
}

TEST(LinePlanning, CostsFollowTheSkill) {
    LineStore store;
    Line four = tested_line(store, straight(0, 0, 3), 4, 400);
    Line five = tested_line(store, straight(0, 0, 3), 5, 400, 5);  // half its tries failed
    EXPECT_EQ(line_cost(four, 0), kUnusableLineCost);
    EXPECT_EQ(line_cost(four, 1), kUnusableLineCost);
    EXPECT_EQ(line_cost(four, 2), 400);
    EXPECT_EQ(line_cost(five, 0), 400 + 320);
    EXPECT_EQ(line_cost(five, 1), 400 + int64_t(0.5 * 1.1428572 * 640));
    EXPECT_EQ(line_cost(five, 2), 400 + 640);
    // The exploring rule prefers untried lines and gives up on hopeless ones.
    Line untried = tested_line(store, straight(0, 0, 3), 0, 400);
    Line hopeless = tested_line(store, straight(0, 0, 3), 1, 400, 5);
    EXPECT_EQ(line_cost(untried, kExploringSkill), 0);
    EXPECT_EQ(line_cost(four, kExploringSkill), 4000);  // bit length of 8
    EXPECT_EQ(line_cost(hopeless, kExploringSkill), 100000);
}

TEST(LinePlanning, CompatibleLinesStartOnTheCircleTheLastOneEndsOn) {
    LineStore store;
    // A quarter circle of radius 20 about the origin, from (20, 0) toward (0, 20).
    Line arc;
    for (int i = 0; i <= 4; ++i) {
        const float a = float(i) * 0.3f;
        arc.samples.push_back({20 * std::cos(a), 0, 20 * std::sin(a), 30, 0});
    }
    const EndCircle circle = circle_through(arc.samples[2], arc.samples[3], arc.samples[4]);
    EXPECT_NEAR(circle.x, 0, 1e-3);
    EXPECT_NEAR(circle.z, 0, 1e-3);
    EXPECT_NEAR(circle.radius, 20, 1e-3);
    auto next_at = [](float radius, float second_radius, float speed) {
        Line line;
        line.samples.push_back({radius * std::cos(1.5f), 0, radius * std::sin(1.5f), speed, 0});
        line.samples.push_back(
            {second_radius * std::cos(1.7f), 0, second_radius * std::sin(1.7f), speed, 0});
        return line;
    };
    EXPECT_TRUE(lines_compatible(arc, next_at(21, 22, 30)));
    EXPECT_FALSE(lines_compatible(arc, next_at(23, 23, 30)));    // starts off the circle
    EXPECT_FALSE(lines_compatible(arc, next_at(20, 17.5f, 30)));  // heads inward
    EXPECT_TRUE(lines_compatible(arc, next_at(20, 20, 15)));
    EXPECT_FALSE(lines_compatible(arc, next_at(20, 20, 14.5f)));  // more than 15 ft/s slower
    EXPECT_FALSE(lines_compatible(next_at(20, 20, 30), arc));    // too short to end on a circle
    EXPECT_NEAR(continuation_fit(circle, 30, next_at(20, 20, 30)), 1.0, 1e-6);
    EXPECT_EQ(continuation_fit(circle, 30, next_at(26, 26, 30)), 0.0);
}

TEST_F(LineStoreTest, PlanningChainsOnlyCompatibleLines) {
    // Three sections along one straight: section 0 ends at x = 20. In section 1 the cheaper line
    // starts 6 ft to the side and cannot follow; the dearer one continues straight on.
    store.sections[0][0] = tested_line(store, straight(0, 0, 5), 5, 100);
    store.sections[1][0] = tested_line(store, straight(25, 6, 5), 5, 50);
    store.sections[1][1] = tested_line(store, straight(25, 0, 5), 5, 80);
    store.sections[2][0] = tested_line(store, straight(50, 0, 5), 5, 100);
    store.sections[2][1] = tested_line(store, straight(50, 6, 5), 5, 300);
    const LineChain chain = plan_chain(store, 0, 3, 2);
    EXPECT_EQ(chain.lines, (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(chain.cost, 280);
    // Line 0 of section 1 goes on along its own side: 50 + 300.
    EXPECT_EQ(chain.accumulated[1][0], 350);
    EXPECT_EQ(chain.accumulated[2][1], 300);
    EXPECT_EQ(chain.accumulated[1][2], -1);
    // With no way on from section 1, a line pays for the dead end.
    store.sections[2] = SectionLines{};
    store.sections[2][0] = tested_line(store, straight(50, 12, 5), 5, 100);
    const LineChain stuck = plan_chain(store, 0, 3, 2);
    EXPECT_GE(stuck.cost, kNoContinuationCost);
}

TEST_F(LineStoreTest, LapPlansKeepLinesWithFiveRunsAndLeadIntoTheNormalLap) {
    // A first lap of sections 0..3 and a normal lap of 4..6 along one straight, each section's
    // line continuing the one before.
    for (int s = 0; s < 7; ++s)
        store.sections[size_t(s)][0] = tested_line(store, straight(25.0f * float(s), 0, 5), 5, 100);
    store.sections[6][0].runs = 4;  // not enough for a plan
    store.sections[6][0].sum_a = 400;
    plan_laps(store, false);
    for (int skill = 0; skill < kRobotSkills; ++skill) {
        SCOPED_TRACE(skill);
        const std::vector<int32_t>& plan = store.lap_plans[size_t(skill)];
        for (int s = 0; s < 6; ++s) EXPECT_EQ(plan[size_t(s)], store.sections[size_t(s)][0].id);
        EXPECT_EQ(plan[6], 0);
    }
}

}  // namespace
