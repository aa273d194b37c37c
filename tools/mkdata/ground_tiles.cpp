#include "ground_tiles.h"

#include "ground_textures.h"
#include "noise.h"
#include "track/track_files.h"

namespace {

// Bit of corner k (0 = (x0, z0), 1 = (x1, z0), 2 = (x0, z1), 3 = (x1, z1)).
int corner_bit(int k) { return 8 >> k; }

// How each surface rides. Friction is given against slip speed (ft/s): grip falls off as a
// wheel spins or slides. Rolling resistance (lbf) grows with how deep the tyre sits.
struct Material {
    const char* friction;     // "coefficient slip" pairs
    const char* roll_resist;  // "a b speed"
    const char* roost;
    const char* erosion;      // extra lines; the rest keep their defaults
};

Material material(Surface surface) {
    switch (surface) {
        case Surface::Dirt:
            return {"1.1 0|1.0 8|0.8 30", "6 22 1",
                    "count=12 dig=1 size=0.25 r=104 g=76 b=52 a=255 fade_a=-256", ""};
        case Surface::HardPack:
            return {"1.2 0|1.05 8|0.85 30", "4 12 1",
                    "count=4 dig=0.3 size=0.18 r=150 g=132 b=106 a=255 fade_a=-320",
                    "erode_depth 0.3\nerode_lower 150\nerode_upper 300\n"};
        case Surface::Sand:
            // Loose and deep: less grip, a lot of drag, big roost and ruts that dig in fast.
            return {"0.88 0|0.8 8|0.64 30", "10 40 1",
                    "count=20 dig=1.6 size=0.22 r=206 g=180 b=132 a=255 fade_a=-300",
                    "erode_depth 1.8\nerode_lower 30\nerode_upper 110\nerode_radius 5\n"};
        case Surface::Grass: break;
    }
    return {"0.9 0|0.7 8|0.5 30", "8 30 1",
            "count=5 dig=0.5 size=0.22 r=78 g=88 b=44 a=255 fade_a=-256",
            "erode_depth 0.6\nerode_lower 90\n"};
}

// The plain surfaces of a track whose base is `base`, in the order of their tile types.
std::vector<Surface> plain_surfaces(Surface base) { return {Surface::Grass, base, Surface::HardPack}; }

}  // namespace

std::vector<GroundTile> ground_tiles(Surface base) {
    std::vector<GroundTile> tiles;
    for (int variant = 0; variant < kGroundVariants; ++variant) {
        for (Surface s : plain_surfaces(base)) {
            std::string file = ground_texture_file(s, variant);
            tiles.push_back({file.substr(0, file.size() - 4), "@" + file, s, s, 0, variant, s});
        }
    }
    for (Surface b : {Surface::Grass, Surface::HardPack}) {
        for (int bits = 1; bits < 15; ++bits) {
            int b_corners = __builtin_popcount(unsigned(bits));
            std::string file = transition_texture_file(base, b, bits);
            // A tile grips like the surface of most of its corners; on a tie, like the base.
            Surface physics = b_corners > 2 ? b : base;
            tiles.push_back({file.substr(0, file.size() - 4), "@" + file, base, b, bits, 0, physics});
        }
    }
    return tiles;
}

int ground_tile_index(const std::vector<GroundTile>& tiles, const Surface corners[4], int variant) {
    const Surface base = tiles[1].a;  // the second plain type is the base
    Surface c[4] = {corners[0], corners[1], corners[2], corners[3]};
    bool grass = false, hardpack = false;
    for (Surface s : c) {
        grass |= s == Surface::Grass;
        hardpack |= s == Surface::HardPack;
    }
    // No texture blends grass into hard-pack; where both meet, the hard-pack shows as the base.
    if (grass && hardpack)
        for (Surface& s : c)
            if (s == Surface::HardPack) s = base;
    // Plain types lead, each look after the other.
    if (c[0] == c[1] && c[1] == c[2] && c[2] == c[3]) {
        const std::vector<Surface> plain = plain_surfaces(base);
        for (size_t k = 0; k < plain.size(); ++k)
            if (plain[k] == c[0]) return variant * int(plain.size()) + int(k);
        return 1;  // a surface this track does not have shows as its base
    }
    Surface b = grass ? Surface::Grass : Surface::HardPack;
    int bits = 0;
    for (int k = 0; k < 4; ++k)
        if (c[k] == b) bits |= corner_bit(k);
    for (size_t t = 0; t < tiles.size(); ++t)
        if (tiles[t].b == b && tiles[t].corner_bits == bits && tiles[t].a == base) return int(t);
    return 1;
}

std::vector<uint8_t> ground_tile_map(const std::vector<GroundTile>& tiles,
                                     const std::vector<Surface>& corners, int m) {
    std::vector<uint8_t> map(size_t(m) * size_t(m));
    auto corner = [&](int a, int b) { return corners[size_t(b) * size_t(m + 1) + size_t(a)]; };
    for (int b = 0; b < m; ++b) {
        for (int a = 0; a < m; ++a) {
            Surface c[4] = {corner(a, b), corner(a + 1, b), corner(a, b + 1), corner(a + 1, b + 1)};
            int variant = int(hash3(uint32_t(a), uint32_t(b), 77) % kGroundVariants);
            map[size_t(b) * size_t(m) + size_t(a)] = uint8_t(ground_tile_index(tiles, c, variant));
        }
    }
    return map;
}

std::string tileinfo_text(const std::vector<GroundTile>& tiles) {
    std::string text;
    for (const GroundTile& tile : tiles) {
        Material m = material(tile.physics);
        append_format(text, "name %s\ntexture %s\n", tile.name.c_str(), tile.texture.c_str());
        std::string points = m.friction;
        for (size_t start = 0; start <= points.size();) {
            size_t end = points.find('|', start);
            if (end == std::string::npos) end = points.size();
            append_format(text, "friction %s\n", points.substr(start, end - start).c_str());
            start = end + 1;
        }
        append_format(text, "roll_resist %s\nroost %s\n%saddtile\n", m.roll_resist, m.roost,
                      m.erosion);
    }
    return text;
}
