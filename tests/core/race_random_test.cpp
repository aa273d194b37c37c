/*
 * Fixes race_random to exact outputs after seeding, including the 10,000th draw and the uniform
 * conversion, and checks that seeding again with the same value restarts the same sequence.
 */
#include "core/race_random.h"

#include <gtest/gtest.h>

namespace {

TEST(RaceRandom, ReferenceSequenceFromTheStandardSeed) {
    RaceRandom random;
    race_random_seed(random, 5489);
    EXPECT_EQ(race_random_next(random), 3499211612u);
    EXPECT_EQ(race_random_next(random), 581869302u);
    // This loop makes calls 3 through 9999, so the next check sees the 10,000th output.
    for (int i = 3; i < 10000; ++i) race_random_next(random);
    EXPECT_EQ(race_random_next(random), 4123659995u);

    // Uniform numbers take the low 24 bits of the next output (0xd091bb5c).
    race_random_seed(random, 5489);
    // Dividing the low 24 bits by 2^24 gives a value in [0, 1).
    EXPECT_EQ(race_random_unit(random), 0x91bb5c / 16777216.0);
}

TEST(RaceRandom, SeedingWithATicIsRepeatable) {
    RaceRandom a, b;
    race_random_seed(a, 38400);
    race_random_next(a);
    race_random_seed(a, 38400);
    race_random_seed(b, 38400);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(race_random_next(a), race_random_next(b));
    race_random_seed(b, 38401);
    race_random_seed(a, 38400);
    EXPECT_NE(race_random_next(a), race_random_next(b));
}

}  // namespace
