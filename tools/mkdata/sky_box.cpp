#include "sky_box.h"

#include <cmath>

#include "exact_math.h"
#include "image/pnm.h"
#include "output_files.h"

namespace {

// The corners of each face in the order the renderer draws them; texture coordinate s runs from
// corner 1 to corner 4, t (image rows, top first) from corner 1 to corner 2.
constexpr float kCorners[5][4][3] = {
    {{-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}},
    {{1, 1, -1}, {1, -1, -1}, {1, -1, 1}, {1, 1, 1}},
    {{1, 1, 1}, {1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}},
    {{-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}},
    {{-1, 1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, 1, 1}},
};

struct Colour {
    double r, g, b;
};

Colour mix(Colour a, Colour b, double t) {
    return {interpolate(a.r, b.r, t), interpolate(a.g, b.g, t), interpolate(a.b, b.b, t)};
}

// The elevation (as a sine) of the far hills' ridge at the azimuth of (x, z).
double ridge(double x, double z) {
    const double a = exact_atan2(x, -z);  // 0 north, pi/2 east
    return 0.018 + 0.012 * exact_sin(3 * a + 0.7) + 0.008 * exact_sin(7 * a + 2.1) +
           0.004 * exact_sin(13 * a + 0.3);
}

// The sky's colour looking along the unit vector d.
Colour sky_colour(const double d[3], const Vec3& sun) {
    const Colour zenith{0.26, 0.44, 0.78}, horizon{0.80, 0.80, 0.78}, warm{1.0, 0.80, 0.52},
        hills{0.42, 0.47, 0.46}, ground{0.38, 0.40, 0.34};
    const double up = d[1];
    const double toward = clamp01(d[0] * sun.x + d[1] * sun.y + d[2] * sun.z);
    double t2 = toward * toward, t4 = t2 * t2, t8 = t4 * t4, t16 = t8 * t8, t64 = t16 * t16 * t16 * t16;
    // Blue overhead paling to a hazy horizon, warmer on the sun's side, with the sun's glow.
    Colour c = mix(horizon, zenith, smoothstep(0.0, 0.7, up));
    double side = clamp01((d[0] * sun.x + d[2] * sun.z) / std::sqrt(sun.x * sun.x + sun.z * sun.z + 1e-12));
    c = mix(c, warm, 0.25 * side * (1 - smoothstep(0.0, 0.5, up)) + 0.35 * t16);
    c = mix(c, Colour{1, 0.97, 0.9}, t64);
    const double ridge_top = ridge(d[0], d[2]);
    if (up < ridge_top) {
        // Far hills in the haze, darker lower down, then the plain below them.
        const double depth = clamp01((ridge_top - up) / 0.25);
        c = mix(mix(c, hills, 0.7), ground, depth);
    }
    return c;
}

Vec3 unit_sun(const float sun[3]) { return normalize_or(to_vec3(sun), Vec3{0, 1, 0}); }

uint8_t byte_of(double v) { return uint8_t(clamp01(v) * 255 + 0.5); }

}  // namespace

Image sky_face(int face, const float sun_in[3]) {
    const Vec3 sun = unit_sun(sun_in);
    Image image;
    image.width = image.height = kSkyFaceSize;
    image.channels = 3;
    image.pixels.resize(size_t(kSkyFaceSize) * kSkyFaceSize * 3);
    const float(&c)[4][3] = kCorners[face];
    for (int y = 0; y < kSkyFaceSize; ++y)
        for (int x = 0; x < kSkyFaceSize; ++x) {
            const double s = (x + 0.5) / kSkyFaceSize, t = (y + 0.5) / kSkyFaceSize;
            double p[3];
            for (int a = 0; a < 3; ++a) p[a] = c[0][a] + (c[3][a] - c[0][a]) * s + (c[1][a] - c[0][a]) * t;
            const double n = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
            const double d[3] = {p[0] / n, p[1] / n, p[2] / n};
            const Colour colour = sky_colour(d, sun);
            uint8_t* out = &image.pixels[(size_t(y) * kSkyFaceSize + size_t(x)) * 3];
            out[0] = byte_of(colour.r);
            out[1] = byte_of(colour.g);
            out[2] = byte_of(colour.b);
        }
    return image;
}

Image sky_environment(const float sun_in[3]) {
    const Vec3 sun = unit_sun(sun_in);
    constexpr int kSize = 64;
    Image image;
    image.width = image.height = kSize;
    image.channels = 3;
    image.pixels.resize(size_t(kSize) * kSize * 3);
    // A sphere map: the centre looks up, the rim at the horizon and a little below.
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const double u = (x + 0.5) / kSize * 2 - 1, v = (y + 0.5) / kSize * 2 - 1;
            const double r = std::min(1.0, std::sqrt(u * u + v * v));
            const double up = 1 - 1.1 * r, side = std::sqrt(std::max(0.0, 1 - up * up));
            const double k = r > 0 ? side / r : 0;
            const double d[3] = {u * k, up, v * k};
            const Colour colour = sky_colour(d, sun);
            uint8_t* out = &image.pixels[(size_t(y) * kSize + size_t(x)) * 3];
            out[0] = byte_of(colour.r);
            out[1] = byte_of(colour.g);
            out[2] = byte_of(colour.b);
        }
    return image;
}

bool write_sky_box(const std::string& out_dir, const float sun[3], std::string& problem) {
    static constexpr const char* kNames[5] = {"sky-n.ppm", "sky-e.ppm", "sky-s.ppm", "sky-w.ppm", "sky-u.ppm"};
    for (int face = 0; face < 5; ++face)
        if (!save_output(out_dir + "/" + kNames[face], encode_pnm(sky_face(face, sun)), problem)) return false;
    return save_output(out_dir + "/sky-env.ppm", encode_pnm(sky_environment(sun)), problem);
}
