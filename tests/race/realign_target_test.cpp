#include "race/realign_target.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A lap of five checkpoints with one marked gate: sections 0..3 on the first lap, 4..6 after.
LineStore store_for_a_lap() {
    TimingGates gates;
    gates.checkpoints.resize(5);
    set_lap_orders(gates, {0, 1, 2 + kGateMark, 3, 4}, {1, 2 + kGateMark, 3, 4});
    LineStore store;
    size_line_store(store, gates);
    return store;
}

// Puts a line into `slot` of `section`: `count` samples `step` ft apart along x from `x0`, at `z`.
void put_line(LineStore& store, int section, int slot, float x0, float z, int count,
              int32_t time_a, float step = 5) {
    Line& line = store.sections[size_t(section)][size_t(slot)];
    line.samples.clear();
    for (int i = 0; i < count; ++i) line.samples.push_back({x0 + step * float(i), 0, z, 30, 0});
    line.time_a = time_a;
    line.id = new_line_id(store);
}

TEST(RealignTarget, FourSamplesOnAlongTheBestLineOfTheSection) {
    LineStore store = store_for_a_lap();
    put_line(store, 0, 0, 0, 20, 8, 900);  // slower, though nearer the frame
    put_line(store, 0, 3, 0, 0, 8, 700);   // the best: x 0..35 at z 0
    put_line(store, 0, 5, 0, -5, 8, 700);  // as good, in a later slot
    put_line(store, 1, 2, 40, 0, 10, 500); // the next section's: x 40..85

    struct Case {
        Vec3 frame;
        double target_x;
    };
    const Case cases[] = {
        {{10, 0, 18}, 30},  // nearest sample 2 -> 6
        {{31, 0, 1}, 50},   // nearest 6 of 8 -> index 2 of the next section's line
        {{35, 0, 0}, 60},   // at the line's end: the next section's line, 0 -> 4
        {{-50, 0, 0}, 20},  // behind the start: nearest 0 -> 4
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame.x);
        Vec3 target;
        ASSERT_TRUE(line_realign_target(store, 0, c.frame, target));
        EXPECT_FLOAT_EQ(float(target.x), float(c.target_x));
        EXPECT_FLOAT_EQ(float(target.z), 0);
    }

    // The second lap's sections are the first normal lap's: section 7 is folded onto 4.
    put_line(store, 4, 0, 100, 100, 6, 600);
    Vec3 target;
    ASSERT_TRUE(line_realign_target(store, 7, {100, 0, 100}, target));
    EXPECT_FLOAT_EQ(float(target.x), 120);
}

TEST(RealignTarget, NoTargetWhereNoLineServes) {
    Vec3 target{7, 7, 7};
    EXPECT_FALSE(line_realign_target(LineStore{}, 0, {}, target)) << "no store";

    LineStore store = store_for_a_lap();
    EXPECT_FALSE(line_realign_target(store, 0, {}, target)) << "no line";
    put_line(store, 0, 0, 0, 0, 1, 700);
    EXPECT_FALSE(line_realign_target(store, 0, {}, target)) << "a single sample";

    // At the end of this section's line and again at the end of the next one's.
    put_line(store, 0, 0, 0, 0, 8, 700);
    put_line(store, 1, 0, 75, 0, 8, 700, -5);  // x 75 down to 40
    EXPECT_FALSE(line_realign_target(store, 0, {35, 0, 0}, target));
    EXPECT_EQ(target.x, 7) << "untouched";

    // Near the end with nothing in the next section: the nearest sample itself.
    store.sections[1][0] = Line{};
    ASSERT_TRUE(line_realign_target(store, 0, {31, 0, 0}, target));
    EXPECT_FLOAT_EQ(float(target.x), 30);
}

}  // namespace
