/*
 * Stores terrain as an n by n grid of vertex heights, with two triangles per cell whose shared
 * diagonal alternates with the cell's parity, and answers height, normal and tile queries on it.
 * pick_triangle finds the triangle under a point, and interpolate and triangle_normal_at use it
 * for heights and slopes. Unit normals per triangle are cached and recomputed only when flagged
 * dirty; set_vertex_height sets those flags and the vertex flags around each edit, and
 * vertex_normal sums the cached triangle normals. init_height_field sizes a field, and once its
 * heights are filled, finish_height_field snapshots the base heights that base_elevation_at reads.
 */
#include "track/height_field.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Grid coordinates far outside the field give the same heights as the edge, so they are pulled
// in before any integer conversion; not-a-number lands on the origin.
constexpr float kFarCoordinate = 16777216.0f;

// For example, 3e30 becomes 16777216 and negative infinity becomes -16777216, both of which floor
// to valid ints.
float bounded_coordinate(float c) {
    if (!(c >= -kFarCoordinate)) return std::isnan(c) ? 0.0f : -kFarCoordinate;
    return c > kFarCoordinate ? kFarCoordinate : c;
}

int clamp_index(int index, int n) { return index < 0 ? 0 : (index >= n ? n - 1 : index); }

// The triangle of the grid under (x, z), as a base vertex (c0, r0) and the two vertices one step
// along each leg, (c1, r0) and (c0, r1), with the point's weights u and v along those legs.
struct TrianglePick {
    int c0, c1, r0, r1;
    float u, v;
};

// fx and fz are grid coordinates; (i, j) is the cell and u, v the fractions inside it. Even cells
// split along (i, j)-(i+1, j+1), and the mirror makes both kinds split along u + v = 1. Example,
// spacing 1, (0.3, 0.6): cell (0, 0) is even, so u becomes 0.7 with c0 = 1; u + v = 1.3 > 1, so
// the far half gives base (0, 1), legs to (1, 1) and (0, 0), u = 0.3, v = 0.4.
TrianglePick pick_triangle(const HeightField& hf, float x, float z) {
    float inverse = 1.0f / hf.spacing;
    float fx = bounded_coordinate(x * inverse);
    float fz = bounded_coordinate(z * inverse);
    int i = int(std::floor(fx));
    int j = int(std::floor(fz));
    TrianglePick p{i, i + 1, j, j + 1, fx - float(i), fz - float(j)};
    if (((i ^ j) & 1) == 0) {  // diagonal (i, j)-(i+1, j+1): mirror in x
        p.u = 1.0f - p.u;
        std::swap(p.c0, p.c1);
    }
    if (p.u + p.v > 1.0f) {  // the other half of the cell
        p.u = 1.0f - p.u;
        p.v = 1.0f - p.v;
        std::swap(p.c0, p.c1);
        std::swap(p.r0, p.r1);
    }
    return p;
}

// Indices outside the grid are clamped, so points beyond the field read the nearest edge heights.
float height_at(const std::vector<float>& heights, int n, int column, int row) {
    return heights[size_t(clamp_index(row, n)) * size_t(n) + size_t(clamp_index(column, n))];
}

float interpolate(const HeightField& hf, const std::vector<float>& heights, float x, float z) {
    TrianglePick p = pick_triangle(hf, x, z);
    float h0 = height_at(heights, hf.n, p.c0, p.r0);
    float hu = height_at(heights, hf.n, p.c1, p.r0);
    float hv = height_at(heights, hf.n, p.c0, p.r1);
    // The plane through the three vertices: h0 plus each leg's rise times the point's weight along
    // that leg.
    return h0 + (hu - h0) * p.u + (hv - h0) * p.v;
}

size_t triangle_slot(const HeightField& hf, int t, int j) {
    // Each cell row holds 2 * (n - 1) triangles, two per cell, with t = 2 * column + half.
    return size_t(j) * size_t(2 * (hf.n - 1)) + size_t(t);
}

}  // namespace

void init_height_field(HeightField& hf, int k, float spacing, float min_height,
                       float max_height) {
    free_height_field(hf);
    hf.k = k;
    // n = 2^(k+1) + 1 vertices per side and m = 2^k tiles per side, so each tile covers 2 by 2
    // cells; k = 3 gives n = 17, 16 cells and an extent of 16 * spacing.
    hf.n = (1 << (k + 1)) + 1;
    hf.spacing = spacing;
    hf.extent = float(hf.n - 1) * spacing;
    hf.double_spacing = 2.0f * spacing;
    hf.min_height = min_height;
    hf.base_min_height = min_height;
    hf.max_height = max_height;
    size_t vertices = size_t(hf.n) * size_t(hf.n);
    size_t triangles = size_t(2 * (hf.n - 1)) * size_t(hf.n - 1);
    hf.heights.assign(vertices, min_height);
    hf.triangle_normals.assign(triangles * 3, 0.0f);
    hf.triangle_dirty.assign(triangles, true);
    hf.vertex_dirty.assign(vertices, true);
    hf.m = 1 << k;
    hf.tile_map.assign(size_t(hf.m) * size_t(hf.m), 0);
    // Three shading entries per vertex, each starting at 128.
    hf.shading.assign(vertices * 3, 128);
    hf.shadow.assign(vertices, 0);
}

void finish_height_field(HeightField& hf) {
    // Copies the current heights into the base that base_elevation_at reads, makes every normal
    // recompute on its next use, and lets set_vertex_height accept edits.
    hf.base_heights = hf.heights;
    hf.base_min_height = hf.min_height;
    std::fill(hf.triangle_dirty.begin(), hf.triangle_dirty.end(), true);
    std::fill(hf.vertex_dirty.begin(), hf.vertex_dirty.end(), true);
    hf.edit_lock = false;
}

void free_height_field(HeightField& hf) { hf = HeightField{}; }

float elevation_at(const HeightField& hf, float x, float z) {
    return interpolate(hf, hf.heights, x, z);
}

float base_elevation_at(const HeightField& hf, float x, float z) {
    return interpolate(hf, hf.base_heights, x, z);
}

Vec3 triangle_normal_at(const HeightField& hf, float x, float z) {
    TrianglePick p = pick_triangle(hf, x, z);
    float s = hf.spacing;
    float h0 = height_at(hf.heights, hf.n, p.c0, p.r0);
    float hu = height_at(hf.heights, hf.n, p.c1, p.r0);
    float hv = height_at(hf.heights, hf.n, p.c0, p.r1);
    // After pick_triangle's swaps, c1 - c0 and r1 - r0 are each +1 or -1, so these divisions give
    // the slopes along +x and +z. The result is not unit length: y is spacing^2, and x and z are
    // the negated slopes times it.
    float slope_x = (hu - h0) / (float(p.c1 - p.c0) * s);
    float slope_z = (hv - h0) / (float(p.r1 - p.r0) * s);
    float s2 = s * s;
    return {-slope_x * s2, s2, -slope_z * s2};
}

void cell_triangle(const HeightField& hf, int i, int j, int half, float out[3][3]) {
    // e = 1 for even cells, whose diagonal runs (i, j)-(i+1, j+1). Half 0 is the triangle on
    // column i's side of the diagonal, half 1 the one on column i+1's side; corners are (column,
    // row) pairs.
    int e = ((i ^ j) & 1) == 0 ? 1 : 0;
    int corners[3][2];
    if (half == 0) {
        int first[3][2] = {{i, j}, {i, j + 1}, {i + 1, j + e}};
        std::copy(&first[0][0], &first[0][0] + 6, &corners[0][0]);
    } else {
        int second[3][2] = {{i + 1, j + 1}, {i + 1, j}, {i, j + 1 - e}};
        std::copy(&second[0][0], &second[0][0] + 6, &corners[0][0]);
    }
    for (int v = 0; v < 3; ++v) {
        out[v][0] = float(corners[v][0]) * hf.spacing;
        out[v][1] = height_at(hf.heights, hf.n, corners[v][0], corners[v][1]);
        out[v][2] = float(corners[v][1]) * hf.spacing;
    }
}

Vec3 triangle_unit_normal(HeightField& hf, int t, int j) {
    size_t slot = triangle_slot(hf, t, j);
    float* normal = &hf.triangle_normals[slot * 3];
    // Only a dirty slot is recomputed: the cross product of the two edges from the first corner,
    // normalized, stays cached until set_vertex_height or finish_height_field marks the slot
    // again.
    if (hf.triangle_dirty[slot]) {
        float v[3][3];
        cell_triangle(hf, t / 2, j, t % 2, v);
        float a[3] = {v[1][0] - v[0][0], v[1][1] - v[0][1], v[1][2] - v[0][2]};
        float b[3] = {v[2][0] - v[0][0], v[2][1] - v[0][1], v[2][2] - v[0][2]};
        float c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                      a[0] * b[1] - a[1] * b[0]};
        // The vertex order makes y = spacing^2 > 0, so the length is never zero.
        float scale = 1.0f / std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
        for (int axis = 0; axis < 3; ++axis) normal[axis] = c[axis] * scale;
        hf.triangle_dirty[slot] = false;
    }
    return {normal[0], normal[1], normal[2]};
}

Vec3 vertex_normal(HeightField& hf, int i, int j) {
    i = clamp_index(i, hf.n);
    j = clamp_index(j, hf.n);
    bool same_parity = ((i ^ j) & 1) == 0;
    // Even vertices lie on the diagonals of all four cells around them and take four triangles per
    // row, 8 in all; odd vertices take two per row, 4 in all. The unit normals are summed without
    // weights, and the sum is normalized.
    int first_column = same_parity ? 2 * i - 2 : 2 * i - 1;
    int last_column = same_parity ? 2 * i + 1 : 2 * i;
    int last_triangle_column = 2 * hf.n - 3;
    float sum[3] = {0, 0, 0};
    for (int row = j - 1; row <= j; ++row) {
        for (int column = first_column; column <= last_column; ++column) {
            // Edge vertices count their edge triangles twice, as the clamped indices repeat.
            Vec3 t = triangle_unit_normal(hf, std::clamp(column, 0, last_triangle_column),
                                          std::clamp(row, 0, hf.n - 2));
            sum[0] += float(t.x);
            sum[1] += float(t.y);
            sum[2] += float(t.z);
        }
    }
    float scale = 1.0f / std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
    return {sum[0] * scale, sum[1] * scale, sum[2] * scale};
}

int tile_index_at(const HeightField& hf, float x, float z) {
    // Tiles are two cells wide: the index is c / (2 * spacing), floored and clamped to 0..m-1,
    // with negatives and not-a-number giving 0. Example, spacing 2, x = 9: 9 * 0.5 * 0.5 = 2.25,
    // tile column 2. Rows come from z, columns from x.
    float last = float(hf.m - 1);
    auto cell = [&](float c) {
        float f = c * (1.0f / hf.spacing) * 0.5f;
        if (!(f > 0.0f)) return 0;  // also not-a-number
        return int(f < last ? f : last);
    };
    return hf.tile_map[size_t(cell(z)) * size_t(hf.m) + size_t(cell(x))];
}

void set_vertex_height(HeightField& hf, int i, int j, float h) {
    // Edits outside the grid, and any edit while edit_lock is set, are dropped.
    if (i < 0 || j < 0 || i >= hf.n || j >= hf.n || hf.edit_lock) return;
    // A non-finite height would poison every query and contact around it.
    if (!std::isfinite(h)) return;
    hf.changed_flags = kChangedAll;
    // min_height and max_height only widen; lowering the highest vertex leaves max_height where it
    // was.
    if (h > hf.max_height) hf.max_height = h;
    if (h < hf.min_height) hf.min_height = h;
    hf.heights[size_t(j) * size_t(hf.n) + size_t(i)] = h;

    // The 3 by 3 vertices around the edit build their normals from triangles that touch it.
    // Triangle columns 2i-2..2i+1 in rows j-1 and j cover every triangle with (i, j) as a corner,
    // clipped at the edges.
    for (int row = std::max(j - 1, 0); row <= std::min(j + 1, hf.n - 1); ++row)
        for (int column = std::max(i - 1, 0); column <= std::min(i + 1, hf.n - 1); ++column)
            hf.vertex_dirty[size_t(row) * size_t(hf.n) + size_t(column)] = true;
    for (int row = std::max(j - 1, 0); row <= std::min(j, hf.n - 2); ++row)
        for (int t = std::max(2 * i - 2, 0); t <= std::min(2 * i + 1, 2 * hf.n - 3); ++t)
            hf.triangle_dirty[triangle_slot(hf, t, row)] = true;
}

void mark_ground_dirty(HeightField& hf, int x0, int z0, int x1, int z1) {
    int last = hf.n - 2;  // cells per side - 1
    x0 = std::max(x0, 0);
    z0 = std::max(z0, 0);
    x1 = std::min(x1, last);
    z1 = std::min(z1, last);
    // Cell indices are clipped to 0..n-2 first; a rectangle that is empty after clipping changes
    // nothing.
    if (x0 > x1 || z0 > z1) return;
    CellRect& r = hf.ground_dirty;
    // A stored rectangle with x0 > x1 counts as empty and is replaced; otherwise the stored and
    // new rectangles merge into their bounding rectangle.
    if (r.x0 > r.x1) {
        r = {x0, z0, x1, z1};
        return;
    }
    r = {std::min(r.x0, x0), std::min(r.z0, z0), std::max(r.x1, x1), std::max(r.z1, z1)};
}
