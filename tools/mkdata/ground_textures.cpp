#include "ground_textures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "exact_math.h"
#include "noise.h"

namespace {

struct Colour {
    double r, g, b;
};
Colour mix(Colour a, Colour b, double t) {
    return {interpolate(a.r, b.r, t), interpolate(a.g, b.g, t), interpolate(a.b, b.b, t)};
}
Colour scale(Colour c, double k) { return {c.r * k, c.g * k, c.b * k}; }

uint8_t byte(double v) { return uint8_t(v <= 0 ? 0 : (v >= 255 ? 255 : int(v + 0.5))); }

// Position within the tile's repeating inner part, 0..1, for texel column or row `texel`: the
// texel's place in the inner part is wrapped first, so texels a period apart are computed from
// the same numbers and come out identical.
double inner(int texel, int size) {
    int margin = size / 16, period = size - 2 * margin;
    int k = (texel - margin) % period;
    if (k < 0) k += period;
    return (k + 0.5) / period;
}

// Integer texel of the inner part, for per-texel grain.
int inner_index(int texel, int size) { return int(inner(texel, size) * (size - size / 8)); }

// Each ground is drawn from seeded noise; `seed` picks one of its looks (variants differ only
// inside the tile, see ground_textures).

// Loamy dirt: mottled brown with darker damp patches, scattered clods and a few light stones.
Colour dirt(double u, double v, int iu, int iv, uint32_t seed) {
    Colour base{116, 84, 57};
    double mottle = fractal_noise(u * 4, v * 4, 101 + seed, 4, 0.55, 4);
    double damp = smoothstep(0.55, 0.8, fractal_noise(u * 2, v * 2, 102 + seed, 3, 0.5, 2));
    Colour c = scale(base, 0.84 + 0.32 * mottle);
    c = mix(c, scale(base, 0.72), 0.45 * damp);
    // Clods of two sizes on lattices that do not line up, so no grid shows.
    const int lattice[2] = {11, 17};
    for (int k = 0; k < 2; ++k) {
        Scatter clod = scatter(u * lattice[k], v * lattice[k], 103 + seed + uint32_t(k), lattice[k]);
        double size = (k == 0 ? 0.2 : 0.26) * (0.6 + 0.6 * clod.tag);
        if (clod.tag > 0.35 && clod.distance < size) {
            double t = clod.distance / size;
            c = scale(c, 0.8 + 0.15 * t + 0.12 * (1 - t) * (clod.tag > 0.7));
        }
    }
    Scatter stone = scatter(u * 28, v * 28, 105 + seed, 28);
    if (stone.tag > 0.8 && stone.distance < 0.16) c = mix(c, Colour{150, 140, 128}, 0.6);
    return scale(c, 0.94 + 0.12 * hash_unit(iu, iv, 106 + seed));
}

// Hard-pack: pale, smooth, rolled flat, with fine grit and the odd embedded stone.
Colour hardpack(double u, double v, int iu, int iv, uint32_t seed) {
    Colour base{164, 142, 112};
    double mottle = fractal_noise(u * 4, v * 4, 201 + seed, 3, 0.5, 4);
    Colour c = scale(base, 0.91 + 0.14 * mottle);
    Scatter stone = scatter(u * 20, v * 20, 202 + seed, 20);
    if (stone.tag > 0.6 && stone.distance < 0.12) c = mix(c, Colour{138, 132, 124}, 0.8);
    return scale(c, 0.95 + 0.1 * hash_unit(iu, iv, 203 + seed));
}

// Sand: pale gold, rippled by the wind, with darker damp hollows, a fine sparkle of grains and
// the odd pebble.
Colour sand(double u, double v, int iu, int iv, uint32_t seed) {
    Colour base{204, 178, 130};
    double mottle = fractal_noise(u * 3, v * 3, 601 + seed, 3, 0.5, 3);
    double damp = smoothstep(0.6, 0.85, fractal_noise(u * 2, v * 2, 602 + seed, 3, 0.5, 2));
    // Ripples across the tile, bent a little by noise so their lines wander.
    double bend = fractal_noise(u * 2, v * 2, 603 + seed, 2, 0.5, 2);
    double ripple = 0.5 + 0.5 * exact_sin(2 * kPi * (6 * v + 1 * u + 0.8 * bend));
    Colour c = scale(base, 0.9 + 0.14 * mottle - 0.07 * ripple * ripple);
    c = mix(c, scale(base, 0.8), 0.5 * damp);
    Scatter pebble = scatter(u * 24, v * 24, 604 + seed, 24);
    if (pebble.tag > 0.85 && pebble.distance < 0.12) c = mix(c, Colour{150, 134, 112}, 0.7);
    return scale(c, 0.9 + 0.2 * hash_unit(iu, iv, 605 + seed));
}

// Grass: green with a little yellowing, a fine grain of blades and a little soil showing.
Colour grass(double u, double v, int iu, int iv, uint32_t seed) {
    Colour green{66, 104, 40}, dry{112, 120, 56}, soil{92, 72, 50};
    double patches = fractal_noise(u * 2, v * 2, 301 + seed, 3, 0.5, 2);
    Colour c = mix(green, dry, smoothstep(0.5, 0.9, patches) * 0.35);
    double blades = 0.5 * value_noise(u * 64, v * 64, 302 + seed, 64) +
                    0.5 * value_noise(u * 128, v * 128, 303 + seed, 128);
    c = scale(c, 0.78 + 0.36 * blades);
    double bare = fractal_noise(u * 8, v * 8, 304 + seed, 2, 0.5, 8);
    c = mix(c, soil, smoothstep(0.74, 0.86, bare) * 0.6);
    return scale(c, 0.88 + 0.24 * hash_unit(iu, iv, 305 + seed));
}

Colour look(Surface surface, double u, double v, int iu, int iv, uint32_t seed) {
    switch (surface) {
        case Surface::Dirt: return dirt(u, v, iu, iv, seed);
        case Surface::HardPack: return hardpack(u, v, iu, iv, seed);
        case Surface::Sand: return sand(u, v, iu, iv, seed);
        case Surface::Grass: break;
    }
    return grass(u, v, iu, iv, seed);
}

// A variant shows another look of the ground in the middle of the tile and the same look as
// every other variant along its edges, so any two meet without a seam.
double variant_weight(double u, double v) {
    double edge = std::min(std::min(u, 1 - u), std::min(v, 1 - v));
    return smoothstep(0.04, 0.3, edge);
}

// How much of the second surface shows at texel (x, y) of a transition tile: the corners blended across
// the tile, roughened by noise that repeats with the tile (so both tiles of an edge agree), and
// cut off sharply enough that an edge whose corners agree is pure.
double transition_weight(int corner_bits, int x, int y, int size) {
    double b00 = (corner_bits >> 3) & 1, b10 = (corner_bits >> 2) & 1;
    double b01 = (corner_bits >> 1) & 1, b11 = corner_bits & 1;
    int margin = size / 16;
    double period = size - 2 * margin;
    // Outside the inner part the corners' blend stays at its edge value.
    double u = clamp01((x - margin + 0.5) / period), v = clamp01((y - margin + 0.5) / period);
    double blend = interpolate(interpolate(b00, b10, u), interpolate(b01, b11, u), v);
    double rough = fractal_noise(inner(x, size) * 6, inner(y, size) * 6, 401, 3, 0.5, 6) - 0.5;
    return smoothstep(0.44, 0.56, blend + 0.6 * rough);
}

Image blank(int size, int channels) {
    Image image;
    image.width = image.height = size;
    image.channels = channels;
    image.pixels.resize(size_t(size) * size_t(size) * size_t(channels));
    return image;
}

void put(Image& image, int x, int y, Colour c) {
    uint8_t* p = &image.pixels[(size_t(y) * size_t(image.width) + size_t(x)) * 3];
    p[0] = byte(c.r);
    p[1] = byte(c.g);
    p[2] = byte(c.b);
}

}  // namespace

const char* surface_name(Surface surface) {
    switch (surface) {
        case Surface::Dirt: return "dirt";
        case Surface::HardPack: return "hardpack";
        case Surface::Sand: return "sand";
        case Surface::Grass: break;
    }
    return "grass";
}

std::string ground_texture_file(Surface surface, int variant) {
    std::string name = surface_name(surface);
    return variant == 0 ? name + ".png" : name + "-alt" + std::to_string(variant) + ".png";
}

std::string transition_texture_file(Surface a, Surface b, int corner_bits) {
    char bits[5];
    for (int k = 0; k < 4; ++k) bits[k] = char('0' + ((corner_bits >> (3 - k)) & 1));
    bits[4] = 0;
    return std::string(surface_name(a)) + "-" + surface_name(b) + "-" + bits + ".png";
}

std::vector<Image> ground_textures(Surface surface, int size) {
    std::vector<Image> looks;
    for (int variant = 0; variant < kGroundVariants; ++variant) looks.push_back(blank(size, 3));
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            double u = inner(x, size), v = inner(y, size);
            int iu = inner_index(x, size), iv = inner_index(y, size);
            Colour base = look(surface, u, v, iu, iv, 0);
            put(looks[0], x, y, base);
            double w = variant_weight(u, v);
            for (int variant = 1; variant < kGroundVariants; ++variant)
                put(looks[size_t(variant)], x, y,
                    w > 0 ? mix(base, look(surface, u, v, iu, iv, 1000u * uint32_t(variant)), w) : base);
        }
    }
    return looks;
}

Image transition_texture(const Image& a, const Image& b, int corner_bits) {
    const int size = a.width;
    Image image = blank(size, 3);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            double w = transition_weight(corner_bits, x, y, size);
            size_t at = (size_t(y) * size_t(size) + size_t(x)) * 3;
            for (size_t c = 0; c < 3; ++c)
                image.pixels[at + c] = byte(interpolate(a.pixels[at + c], b.pixels[at + c], w));
        }
    }
    return image;
}

Image roost_texture(int size) {
    Image image = blank(size, 4);
    double centre = size / 2.0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            double dx = (x + 0.5 - centre) / centre, dy = (y + 0.5 - centre) / centre;
            double r = std::sqrt(dx * dx + dy * dy);
            // A lumpy outline and a little shading inside, so a cloud of them looks like dirt.
            double lumps = value_noise(x * 8.0 / size, y * 8.0 / size, 501);
            double alpha = 1 - smoothstep(0.55 + 0.25 * lumps, 0.95, r);
            double shade = 0.78 + 0.22 * value_noise(x * 16.0 / size, y * 16.0 / size, 502) - 0.15 * dy;
            uint8_t* p = &image.pixels[(size_t(y) * size_t(size) + size_t(x)) * 4];
            p[0] = p[1] = p[2] = byte(255 * shade);
            p[3] = byte(255 * alpha);
        }
    }
    return image;
}
