/*
 * Checks the millisecond clock. Sleeping toward a time built from seconds must last at least that
 * long and less than 200 ms more. A ClockTime splits into whole seconds and microseconds and
 * converts back to seconds.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

namespace {

TEST(Clock, SleepReachesItsDeadline) {
    for (double seconds : {0.0005, 0.003, 0.25}) {
        int64_t start = clock_now_ms();
        sleep_until(clock_from_seconds(seconds));
        int64_t slept = clock_now_ms() - start;
        // The lower bound truncates to whole milliseconds, so 0.0005 s only needs 0 ms.
        EXPECT_GE(slept, int64_t(seconds * 1000)) << seconds;
        EXPECT_LT(slept, int64_t(seconds * 1000) + 200) << seconds;
    }
}

TEST(Clock, SecondsAndMicrosecondsSplit) {
    ClockTime t = clock_from_seconds(3725.5);
    EXPECT_EQ(t.sec, 3725);
    EXPECT_EQ(t.usec, 500000);
    EXPECT_DOUBLE_EQ(clock_seconds(ClockTime{2, 250000}), 2.25);
    ClockTime now = clock_now();
    EXPECT_GE(now.usec, 0);
    EXPECT_LT(now.usec, 1000000);
    EXPECT_EQ(now.usec % 1000, 0) << "the clock ticks in milliseconds";
}

}  // namespace
