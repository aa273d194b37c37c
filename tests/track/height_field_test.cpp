#include "track/height_field.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "track/shading.h"

namespace {

// A k = 1 field (5 x 5 vertices, spacing 2) with uneven heights, so that choosing the wrong
// diagonal or the wrong triangle gives a visibly different answer.
HeightField bumpy_field() {
    HeightField hf;
    init_height_field(hf, 1, 2.0f, 0.0f, 10.0f);
    for (int j = 0; j < hf.n; ++j)
        for (int i = 0; i < hf.n; ++i)
            hf.heights[size_t(j * hf.n + i)] = float((i * 7 + j * 13) % 5) + 0.25f * float(i * j);
    finish_height_field(hf);
    return hf;
}

struct Plane {
    double a, b, c, d;  // a*x + b*y + c*z = d, with b > 0
    double height(double x, double z) const { return (d - a * x - c * z) / b; }
};

Plane plane_of(const float v[3][3]) {
    double e1[3], e2[3];
    for (int k = 0; k < 3; ++k) {
        e1[k] = double(v[1][k]) - v[0][k];
        e2[k] = double(v[2][k]) - v[0][k];
    }
    Plane p{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
            e1[0] * e2[1] - e1[1] * e2[0], 0};
    p.d = p.a * v[0][0] + p.b * v[0][1] + p.c * v[0][2];
    return p;
}

// Whether (x, z) lies in the triangle's horizontal projection (edges included).
bool covers(const float v[3][3], double x, double z) {
    auto side = [&](int a, int b) {
        return (double(v[b][0]) - v[a][0]) * (z - v[a][2]) -
               (double(v[b][2]) - v[a][2]) * (x - v[a][0]);
    };
    double s0 = side(0, 1), s1 = side(1, 2), s2 = side(2, 0);
    const double eps = 1e-9;
    return (s0 >= -eps && s1 >= -eps && s2 >= -eps) || (s0 <= eps && s1 <= eps && s2 <= eps);
}

TEST(HeightField, QueriesAgreeWithTheContactTriangles) {
    HeightField hf = bumpy_field();
    const float s = hf.spacing, L = hf.extent;
    // Grid corners, cell edges, both kinds of diagonal, cell interiors near every corner.
    const float points[][2] = {
        {0, 0},         {L, L},          {0, L},           {L, 0},          {s, s},
        {s, 0.5f * s},  {0.5f * s, s},   {1.5f * s, 0.5f * s}, {0.5f * s, 1.5f * s},
        {0.25f * s, 0.75f * s}, {0.75f * s, 0.25f * s}, {1.25f * s, 0.25f * s},
        {1.75f * s, 0.75f * s}, {2.5f * s, 3.5f * s}, {3.9f * s, 3.1f * s},
        {3.1f * s, 0.2f * s},   {L - 0.01f, 0.5f * s}, {2 * s, 2.5f * s}};
    for (const auto& p : points) {
        float x = p[0], z = p[1];
        // Every triangle that covers the point (several on edges and vertices) must give the
        // same height, and the normal must be that of one of them.
        int coverings = 0;
        bool normal_matches = false;
        Vec3 n = triangle_normal_at(hf, x, z);
        EXPECT_FLOAT_EQ(float(n.y), s * s);
        for (int j = 0; j < hf.n - 1; ++j) {
            for (int i = 0; i < hf.n - 1; ++i) {
                for (int half = 0; half < 2; ++half) {
                    float v[3][3];
                    cell_triangle(hf, i, j, half, v);
                    if (!covers(v, x, z)) continue;
                    ++coverings;
                    Plane plane = plane_of(v);
                    EXPECT_NEAR(elevation_at(hf, x, z), plane.height(x, z), 1e-4)
                        << "at " << x << ", " << z << " cell " << i << "," << j << " half " << half;
                    double scale = plane.b / n.y;
                    if (std::fabs(n.x * scale - plane.a) < 1e-3 && std::fabs(n.z * scale - plane.c) < 1e-3)
                        normal_matches = true;
                }
            }
        }
        EXPECT_GT(coverings, 0) << "no triangle covers " << x << ", " << z;
        // On the far edges the query already looks at the (flat) continuation outside.
        if (x < L && z < L) {
            EXPECT_TRUE(normal_matches) << "at " << x << ", " << z;
        }
    }
}

TEST(HeightField, DiagonalsAlternateLikeACheckerboard) {
    // One raised vertex (1, 0) on a k = 0 field: which cells and halves feel it shows where each
    // diagonal runs.
    HeightField hf;
    init_height_field(hf, 0, 1.0f, 0.0f, 1.0f);
    hf.heights[1] = 1.0f;
    finish_height_field(hf);
    struct Case {
        float x, z, height;
    } cases[] = {
        {0.25f, 0.75f, 0.0f},  // cell (0, 0) splits along (0,0)-(1,1): upper half misses it
        {0.75f, 0.25f, 0.5f},  // lower half contains (1, 0)
        {1.25f, 0.25f, 0.5f},  // cell (1, 0) splits along (2,0)-(1,1): (1, 0) is a corner
        {1.75f, 0.75f, 0.0f},
        {0.5f, 0.5f, 0.0f},    // on the diagonal: both halves agree
        {-3.0f, 0.0f, 0.0f},   // outside: the edge heights continue
        {1.0f, -3.0f, 1.0f},
        {1.0f, 50.0f, 0.0f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(elevation_at(hf, c.x, c.z), c.height) << c.x << "," << c.z;
}

TEST(HeightField, PointsFarOutsideOrNotFiniteStayOnTheEdge) {
    HeightField hf = bumpy_field();
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FLOAT_EQ(elevation_at(hf, 1e30f, 0.0f), vertex_height(hf, hf.n - 1, 0));
    EXPECT_FLOAT_EQ(elevation_at(hf, -inf, -inf), vertex_height(hf, 0, 0));
    EXPECT_TRUE(std::isfinite(elevation_at(hf, nan, 3.0f)));
    EXPECT_TRUE(std::isfinite(float(triangle_normal_at(hf, inf, nan).x)));
    EXPECT_EQ(tile_index_at(hf, nan, inf), hf.tile_map[size_t(hf.m - 1) * size_t(hf.m)]);
}

TEST(HeightField, NormalsOfAPlaneAreThePlaneNormalEverywhere) {
    // h = 0.5 x - 0.25 z: every triangle and every vertex, edges and corners included, has the
    // same normal, however the triangles around a vertex are counted.
    HeightField hf;
    init_height_field(hf, 2, 1.5f, -10.0f, 10.0f);
    for (int j = 0; j < hf.n; ++j)
        for (int i = 0; i < hf.n; ++i)
            hf.heights[size_t(j * hf.n + i)] = 0.5f * hf.spacing * float(i) - 0.25f * hf.spacing * float(j);
    finish_height_field(hf);
    Vec3 expected = normalize_or({-0.5, 1.0, 0.25}, {0, 1, 0});
    for (int j = 0; j < hf.n; ++j) {
        for (int i = 0; i < hf.n; ++i) {
            Vec3 n = vertex_normal(hf, i, j);
            EXPECT_NEAR(n.x, expected.x, 1e-6);
            EXPECT_NEAR(n.y, expected.y, 1e-6);
            EXPECT_NEAR(n.z, expected.z, 1e-6);
        }
    }
}

TEST(HeightField, TileLookupCoversTwoByTwoCellsAndClampsOutside) {
    HeightField hf;
    init_height_field(hf, 1, 3.0f, 0.0f, 1.0f);  // 2 x 2 tiles, each 6 ft square
    hf.tile_map = {0, 1, 2, 3};
    struct Case {
        float x, z;
        int tile;
    } cases[] = {{0, 0, 0},     {5.99f, 5.99f, 0}, {6, 0, 1},     {6, 6, 3},  {0, 6, 2},
                 {-100, 3, 0},  {100, 3, 1},       {100, 100, 3}, {12, 12, 3}};
    for (const Case& c : cases) EXPECT_EQ(tile_index_at(hf, c.x, c.z), c.tile) << c.x << "," << c.z;

    HeightField smallest;  // k = 0: a 3 x 3 grid under a single tile
    init_height_field(smallest, 0, 1.0f, 0.0f, 1.0f);
    EXPECT_EQ(smallest.n, 3);
    EXPECT_EQ(smallest.m, 1);
    EXPECT_EQ(tile_index_at(smallest, 1.9f, 1.9f), 0);
}

TEST(HeightField, WritingAVertexMarksOnlyItsExistingNeighbours) {
    HeightField hf = bumpy_field();
    std::fill(hf.vertex_dirty.begin(), hf.vertex_dirty.end(), false);
    for (int t = 0; t < 2 * (hf.n - 1); ++t)
        for (int j = 0; j < hf.n - 1; ++j) triangle_unit_normal(hf, t, j);  // all clean

    set_vertex_height(hf, 0, 0, 20.0f);
    EXPECT_FLOAT_EQ(hf.max_height, 20.0f);
    EXPECT_EQ(hf.changed_flags, kChangedAll);
    for (int j = 0; j < hf.n; ++j)
        for (int i = 0; i < hf.n; ++i)
            EXPECT_EQ(hf.vertex_dirty[size_t(j * hf.n + i)], i <= 1 && j <= 1) << i << "," << j;
    const int per_row = 2 * (hf.n - 1);
    for (int j = 0; j < hf.n - 1; ++j)
        for (int t = 0; t < per_row; ++t)
            EXPECT_EQ(hf.triangle_dirty[size_t(j * per_row + t)], j == 0 && t <= 1) << t << "," << j;

    // The cached normal follows the new height.
    Vec3 n = triangle_unit_normal(hf, 0, 0);
    EXPECT_LT(n.y, 0.5);

    set_vertex_height(hf, 1, 1, -5.0f);
    EXPECT_FLOAT_EQ(hf.min_height, -5.0f);
}

TEST(HeightField, EditLockAndBadWritesChangeNothing) {
    HeightField hf = bumpy_field();
    hf.changed_flags = 0;
    std::vector<float> before = hf.heights;
    float min = hf.min_height, max = hf.max_height;

    hf.edit_lock = true;
    set_vertex_height(hf, 2, 2, 100.0f);
    hf.edit_lock = false;
    set_vertex_height(hf, -1, 0, 100.0f);
    set_vertex_height(hf, 0, hf.n, 100.0f);
    set_vertex_height(hf, 1, 1, std::numeric_limits<float>::quiet_NaN());
    set_vertex_height(hf, 1, 1, -std::numeric_limits<float>::infinity());

    EXPECT_EQ(hf.heights, before);
    EXPECT_EQ(hf.changed_flags, 0);
    EXPECT_EQ(hf.min_height, min);
    EXPECT_EQ(hf.max_height, max);
}

TEST(HeightField, BaseHeightsKeepTheLoadedSurface) {
    HeightField hf = bumpy_field();
    float x = 3.1f, z = 4.7f;
    float before = elevation_at(hf, x, z);
    for (int j = 0; j < hf.n; ++j)
        for (int i = 0; i < hf.n; ++i) set_vertex_height(hf, i, j, vertex_height(hf, i, j) - 1.0f);
    EXPECT_FLOAT_EQ(elevation_at(hf, x, z), before - 1.0f);
    EXPECT_FLOAT_EQ(base_elevation_at(hf, x, z), before);
}

TEST(Shading, LightsDirtyVerticesFromTheSunShadowAndAmbient) {
    HeightField hf;
    init_height_field(hf, 0, 1.0f, 0.0f, 0.0f);
    finish_height_field(hf);
    hf.shadow[4] = 255;  // the centre vertex lies in full shadow
    TerrainLight overhead;
    overhead.sun[0] = overhead.sun[2] = 0.0f;
    overhead.sun[1] = 1.0f;
    update_vertex_shading(hf, overhead);
    EXPECT_EQ(hf.shading[0], 191);  // (1 + 0.5) * 0.5 * 255, truncated
    EXPECT_EQ(hf.shading[4 * 3 + 1], 63);  // ambient only
    EXPECT_FALSE(hf.vertex_dirty[0]);

    // Only vertices around a written one are recomputed.
    hf.shading[8 * 3] = 7;  // far corner, not a neighbour of (0, 0)
    set_vertex_height(hf, 0, 0, 0.5f);
    update_vertex_shading(hf, overhead);
    EXPECT_EQ(hf.shading[8 * 3], 7);
    EXPECT_LT(hf.shading[0], 191);

    TerrainLight blinding = overhead;
    blinding.sun_colour[0] = 1e30f;
    blinding.ambient[1] = std::numeric_limits<float>::quiet_NaN();
    std::fill(hf.vertex_dirty.begin(), hf.vertex_dirty.end(), true);
    update_vertex_shading(hf, blinding);
    EXPECT_EQ(hf.shading[2 * 3], 255);
    EXPECT_EQ(hf.shading[2 * 3 + 1], 0);
}

}  // namespace
