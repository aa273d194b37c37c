#pragma once
// The track's ground: a square grid of vertex heights triangulated with alternating diagonals, a
// tile map of surface types at half the grid's resolution, and per-vertex shading and shadow for
// the terrain renderer. Every height query, the contact code and the renderer use the same
// triangle split, so the height under a wheel and the triangle it touches always agree.
//
// Grid vertex (i, j) lies at world (i*s, H[j][i], j*s). Height cell (i, j) is split along the
// diagonal (i, j)-(i+1, j+1) when i and j have the same parity, otherwise along (i+1, j)-(i, j+1).
// Triangles are numbered row by row, two per cell: in cell row j, triangle t is the first (t even)
// or second (t odd) half of cell column t/2, with the vertex order
//   first:  (i, j), (i, j+1), (i+1, j+e)
//   second: (i+1, j+1), (i+1, j), (i, j+1-e)        (e = 1 when i and j have the same parity)
// so that (V1 - V0) x (V2 - V0) points up.
#include <cstdint>
#include <vector>

#include "core/math.h"
#include "track/decals.h"
#include "track/tile_info.h"

inline constexpr int kMaxSizeExponent = 11;  // 4097 x 4097 vertices

// HeightField::changed_flags after any change to the ground or its objects.
inline constexpr int kChangedAll = 7;

// A rectangle of height cells, both corners included; empty while x0 > x1.
struct CellRect {
    int x0 = 0, z0 = 0, x1 = -1, z1 = -1;
};

struct HeightField {
    int k = 0;                    // size exponent
    int n = 0;                    // vertices per side, 2^(k+1) + 1
    float spacing = 0;            // distance between neighbouring vertices
    float extent = 0;             // (n - 1) * spacing
    float double_spacing = 0;     // the tile size
    float min_height = 0;         // only shrinks as vertices are written
    float max_height = 0;         // only grows as vertices are written
    // min_height as loaded. Rider snapshots measure heights from it: dug ruts lower min_height
    // at different moments on different copies of the race, and a snapshot must decode to the
    // same height on all of them.
    float base_min_height = 0;
    std::vector<float> heights;       // n*n, row-major: j*n + i
    std::vector<float> base_heights;  // the heights as loaded; the reference of the ruts

    // Unit normal of every triangle, 3 floats each, recomputed when its dirty bit is set.
    std::vector<float> triangle_normals;
    std::vector<bool> triangle_dirty;
    std::vector<bool> vertex_dirty;   // the vertex's shading must be recomputed

    int m = 0;                        // tile cells per side, 2^k
    std::vector<uint8_t> tile_map;    // m*m tile types, each below tiles.size()
    std::vector<TileInfo> tiles;      // the surface types, 1..256 of them

    std::vector<uint8_t> shading;     // n*n RGB at half scale: 128 is full brightness
    std::vector<uint8_t> shadow;      // n*n, 255 - the file's value
    DecalTable decals;                // pictures painted onto the ground

    int changed_flags = 0;
    uint32_t deform_count = 0;  // grows with every dig and deposit of the ruts
    CellRect ground_dirty;      // cells the ruts changed; the terrain renderer repaints and clears
    bool edit_lock = false;           // while set, set_vertex_height ignores writes
    bool heights_from_png = false;
};

// Sizes the grid for exponent k (0..kMaxSizeExponent) and spacing s and allocates every array:
// heights at min_height, shading at full brightness, no shadow, tile 0 everywhere. Tile types are
// left for the caller.
void init_height_field(HeightField& hf, int k, float spacing, float min_height,
                       float max_height);

// Loading is complete: the base heights become a copy of the heights, every triangle and vertex
// is dirty, and the edit lock is cleared.
void finish_height_field(HeightField& hf);

void free_height_field(HeightField& hf);

inline float vertex_height(const HeightField& hf, int i, int j) {
    return hf.heights[size_t(j) * size_t(hf.n) + size_t(i)];
}

// Height of the surface at (x, z). Outside the grid the edge heights continue.
float elevation_at(const HeightField& hf, float x, float z);
// The same on the base heights.
float base_elevation_at(const HeightField& hf, float x, float z);

// Upward normal of the triangle under (x, z), not normalised: its y is always s^2.
Vec3 triangle_normal_at(const HeightField& hf, float x, float z);

// Unit normal of triangle t of cell row j (both within the grid), from the cache.
Vec3 triangle_unit_normal(HeightField& hf, int t, int j);

// Unit normal at vertex (i, j): the normalised sum of the normals of the triangles around it.
Vec3 vertex_normal(HeightField& hf, int i, int j);

// Tile type under (x, z); points outside the grid take the nearest edge tile.
int tile_index_at(const HeightField& hf, float x, float z);

// The only way heights change after loading. Ignored outside the grid and under the edit lock.
void set_vertex_height(HeightField& hf, int i, int j, float h);

// Adds the cells x0..x1, z0..z1 (clamped to the grid) to the ground the renderer must repaint.
void mark_ground_dirty(HeightField& hf, int x0, int z0, int x1, int z1);

// The three vertices (x, y, z) of triangle `half` (0 first, 1 second) of height cell (i, j), in
// the order given above. The cell may lie outside the grid: x and z are never clamped, heights are
// read at the nearest grid vertex.
void cell_triangle(const HeightField& hf, int i, int j, int half, float out[3][3]);
