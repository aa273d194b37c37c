#pragma once
// The race's random generator: the standard 32-bit Mersenne Twister, seeded with the race's tic
// at every reset so that a race is a pure function of its inputs.
#include <cstdint>
#include <random>

struct RaceRandom {
    std::mt19937 engine;
};

void race_random_seed(RaceRandom& random, uint32_t seed);
uint32_t race_random_next(RaceRandom& random);
// Uniform in [0, 1): the low 24 bits of the next output, times 2^-24.
double race_random_unit(RaceRandom& random);
