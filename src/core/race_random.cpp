/*
 * Thin wrappers over std::mt19937, so the seed fixes every draw.
 */
#include "core/race_random.h"

void race_random_seed(RaceRandom& random, uint32_t seed) { random.engine.seed(seed); }

uint32_t race_random_next(RaceRandom& random) { return uint32_t(random.engine()); }

double race_random_unit(RaceRandom& random) {
    // The largest result is (2^24 − 1)/2^24, always below 1.
    return double(race_random_next(random) & 0xFFFFFF) * (1.0 / 16777216.0);
}
