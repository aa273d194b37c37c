/*
 * Lattice noise built on one integer hash. hash_unit turns hash3 of a cell's wrapped coordinates
 * and a seed into a value in 0..1. value_noise blends the four corner values of a cell with a
 * quintic fade, fractal_noise sums octaves of it, and scatter finds the nearest jittered point
 * among the nine cells round (x, y). Cell indices are wrapped before hashing, so cells a period
 * apart hash alike and the noise tiles.
 */
#include "noise.h"

#include <cmath>

namespace {

// C++'s remainder keeps the sign, so -1 with period 4 gives -1 and adding the period brings it to
// 3.
int wrap(int v, int period) {
    if (period <= 0) return v;
    v %= period;
    return v < 0 ? v + period : v;
}

// Zero slope and curvature at both ends, so the blend shows no creases at cell borders.
double fade(double t) { return t * t * t * (t * (t * 6 - 15) + 10); }

}  // namespace

uint32_t hash3(uint32_t a, uint32_t b, uint32_t c) {
    uint32_t h = a * 0x8da6b343u ^ b * 0xd8163841u ^ c * 0xcb1ab31fu;
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return h;
}

double hash_unit(int x, int y, uint32_t seed) {
    // The top 24 bits divided by 2^24, so the result lies in [0, 1).
    return double(hash3(uint32_t(x), uint32_t(y), seed) >> 8) * (1.0 / 16777216.0);
}

double value_noise(double x, double y, uint32_t seed, int period, int period_y) {
    if (period_y <= 0) period_y = period;
    double fx = std::floor(x), fy = std::floor(y);
    int ix = int(fx), iy = int(fy);
    double u = fade(x - fx), v = fade(y - fy);
    // x1 and y1 wrap on their own, so the last cell of a period blends into cell 0: with period 8
    // and ix 7, x0 is 7 and x1 is 0.
    int x0 = wrap(ix, period), x1 = wrap(ix + 1, period);
    int y0 = wrap(iy, period_y), y1 = wrap(iy + 1, period_y);
    double a = hash_unit(x0, y0, seed), b = hash_unit(x1, y0, seed);
    double c = hash_unit(x0, y1, seed), d = hash_unit(x1, y1, seed);
    double top = a + (b - a) * u;
    double bottom = c + (d - c) * u;
    return top + (bottom - top) * v;
}

double fractal_noise(double x, double y, uint32_t seed, int octaves, double gain, int period) {
    double sum = 0, weight = 1, total = 0;
    for (int o = 0; o < octaves; ++o) {
        // Each octave gets a seed 1013 further on, so the layers are not copies of one another.
        sum += weight * value_noise(x, y, seed + uint32_t(o) * 1013u, period);
        total += weight;
        weight *= gain;
        x *= 2;
        y *= 2;
        // Doubling the period with the frequency keeps every octave tiling over the same span; a
        // period of 0 stays 0.
        period *= 2;
    }
    return sum / total;
}

Scatter scatter(double x, double y, uint32_t seed, int period) {
    double fx = std::floor(x), fy = std::floor(y);
    int ix = int(fx), iy = int(fy);
    Scatter nearest{1e9, 0};
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            int cx = wrap(ix + dx, period), cy = wrap(iy + dy, period);
            // The offset is hashed from the wrapped cell but added to the unwrapped index, so
            // points repeat every period yet stay continuous across the seam. Seeds +1 and +2 give
            // an independent y offset and tag.
            double px = ix + dx + hash_unit(cx, cy, seed);
            double py = iy + dy + hash_unit(cx, cy, seed + 1);
            double d = std::sqrt((px - x) * (px - x) + (py - y) * (py - y));
            if (d < nearest.distance) nearest = {d, hash_unit(cx, cy, seed + 2)};
        }
    }
    return nearest;
}
