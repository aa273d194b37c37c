#pragma once
// Seeded lattice noise for the terrain and the ground textures. Everything is integer hashing and
// plain arithmetic, so a seed gives the same values on every machine. A period (in lattice cells)
// makes the noise wrap, which is how textures tile without a seam.
#include <cstdint>

// A well-mixed 32-bit value from three integers.
uint32_t hash3(uint32_t a, uint32_t b, uint32_t c);
// The same as a number in 0..1.
double hash_unit(int x, int y, uint32_t seed);

// Smoothly interpolated random values at the integer lattice points, in 0..1. With a period p > 0
// the lattice wraps every p cells in both directions; `period_y` > 0 gives y a period of its own.
double value_noise(double x, double y, uint32_t seed, int period = 0, int period_y = 0);

// Octaves of value noise, each at twice the frequency and `gain` times the weight of the one
// before, normalised to 0..1. `period` is that of the first octave.
double fractal_noise(double x, double y, uint32_t seed, int octaves, double gain, int period = 0);

// Scattered points, one at a random place in every lattice cell: the distance from (x, y) to the
// nearest one (in cell units) and a random number in 0..1 that belongs to that point.
struct Scatter {
    double distance;
    double tag;
};
Scatter scatter(double x, double y, uint32_t seed, int period = 0);
