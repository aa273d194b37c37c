/*
 * Checks the working-set range chosen for several amounts of physical memory.
 */
#include "core/working_set.h"

#include <gtest/gtest.h>

namespace {

constexpr uint64_t MiB = 1024 * 1024;

TEST(WorkingSet, RangeFromPhysicalMemory) {
    struct Case {
        uint64_t physical;
        bool apply;
        uint64_t minimum, maximum;
    } cases[] = {
        {32 * MiB, false, 0, 0},
        {64 * MiB, true, 32 * MiB, 32 * MiB},
        {1024 * MiB, true, 992 * MiB, 992 * MiB},
        {4096 * MiB, true, 1024 * MiB, 2016 * MiB},
        {64 * 1024 * MiB, true, 1024 * MiB, 2016 * MiB},
    };
    // At 32 MiB nothing is applied. From 64 MiB both limits follow the table, and from 4096 MiB
    // upward they stay at 1024 and 2016 MiB.
    for (const Case& c : cases) {
        WorkingSetRange r = working_set_range(c.physical);
        EXPECT_EQ(r.apply, c.apply) << c.physical;
        EXPECT_EQ(r.minimum, c.minimum) << c.physical;
        EXPECT_EQ(r.maximum, c.maximum) << c.physical;
    }
}

}  // namespace
