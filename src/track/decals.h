#pragma once
// Decals: pictures painted flat onto the ground texture (a start-box mark, a sponsor's logo).
// A decal covers the rectangle centred at (x, z) with side size * aspect along (cos a, -sin a)
// and side size along (sin a, cos a); the picture's first coordinate runs along the first
// direction, its second along the second, from the corner at the centre minus half of both.
//
// An 8x8 grid of buckets over the terrain square lists the decals over each part of it, so the
// ground painter only looks at the decals near the piece it paints.
#include <cstdint>
#include <string>
#include <vector>

#include "track/track_services.h"

inline constexpr int kDecalBucketsPerSide = 8;

struct Decal {
    std::string texture_name;  // as in the file; the renderer loads its own copies from it
    TextureId texture = 0;     // 0 when no texture loader was given (a headless load)
    float x = 0, z = 0;        // centre on the ground
    float angle = 0, size = 0, aspect = 1;
    float sin_angle = 0, cos_angle = 1;
    uint32_t inserted = 0;     // the table's change count when it was last inserted
};

// The axis-aligned rectangle a decal covers, in world units.
struct DecalBounds {
    float x0 = 0, z0 = 0, x1 = 0, z1 = 0;
};

struct DecalTable {
    std::vector<Decal> decals;
    std::vector<int> buckets[kDecalBucketsPerSide * kDecalBucketsPerSide];
    float extent = 0;      // the terrain extent L the buckets divide
    uint32_t changes = 0;  // grows with every insert_decal; the ground painter follows it
};

struct Stream;
struct LoadingProgress;

// Reads "decals" records "[ x z ] angle size aspect texture" until one fails to parse; a decal
// whose texture fails to load (with a texture loader given) or whose name is refused is dropped.
// The buckets are rebuilt over `extent` and every decal is inserted in order.
void load_decals(Stream* stream, DecalTable& table, float extent, const TrackServices& services,
                 LoadingProgress& progress);
// The file's text, one "[x z] angle size aspect texture" line per decal.
std::string decals_text(const DecalTable& table);

DecalBounds decal_bounds(const Decal& decal);
// The bucket column (or row) of a coordinate: floor(c / L * 8), clamped to 0..7.
int decal_bucket(float c, float extent);
// Lists decal `index` in every bucket its bounds meet and raises the change count, so the ground
// painted under it is repainted.
void insert_decal(DecalTable& table, int index);
// Empties the buckets (the decals stay).
void clear_decal_buckets(DecalTable& table);
