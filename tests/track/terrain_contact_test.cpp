#include "track/terrain_contact.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>

#include "core/tic.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kCrossingGap = 9.5367431640625e-7;  // 2^-20

// A 16 x 16 ft field (k = 3, spacing 1) with one surface type.
HeightField field_of(const std::function<float(int i, int j)>& height) {
    HeightField hf;
    init_height_field(hf, 3, 1.0f, 0.0f, 0.0f);
    for (int j = 0; j < hf.n; ++j)
        for (int i = 0; i < hf.n; ++i) hf.heights[size_t(j * hf.n + i)] = height(i, j);
    hf.tiles.assign(1, TileInfo{});
    finish_height_field(hf);
    return hf;
}

HeightField flat_field(float height) {
    return field_of([height](int, int) { return height; });
}

// A crest along x at row j = 4, one foot high, falling 0.5 ft per foot on both sides.
HeightField crest_along_x() {
    return field_of([](int, int j) { return 1.0f - 0.5f * float(std::abs(j - 4)); });
}

// The same crest turned to run along z at column i = 4.
HeightField crest_along_z() {
    return field_of([](int i, int) { return 1.0f - 0.5f * float(std::abs(i - 4)); });
}

void expect_vec_near(Vec3 actual, Vec3 expected, double tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

bool finite_contact(const TerrainContact& c) {
    return is_finite(c.point) && is_finite(c.normal) && std::isfinite(c.depth);
}

WheelGeometry wheel_at(Vec3 centre, Vec3 axle, double ring = 1.0, double tube = 0.25) {
    return {centre, normalize_or(axle, {1, 0, 0}), ring, tube};
}

TEST(SphereContact, OnFlatGroundAtFacesEdgesCornersAndBesideTheField) {
    HeightField hf = flat_field(2.0f);
    struct Case {
        const char* what;
        Vec3 centre;
        double radius;
        bool touching;
        double depth;
    };
    const Case cases[] = {
        {"resting exactly on a face", {3.3, 2.5, 3.6}, 0.5, false, 0},
        {"pushed 0.01 into a face", {3.3, 2.49, 3.6}, 0.5, true, 0.01},
        {"over a vertex", {4, 2.4, 4}, 0.5, true, 0.1},
        {"over a cell edge", {4, 2.4, 4.5}, 0.5, true, 0.1},
        {"over a diagonal", {4.5, 2.4, 4.5}, 0.5, true, 0.1},
        {"beside the field: the edge heights continue", {-3, 1.8, 5}, 0.5, true, 0.7},
        {"past a corner of the field", {20, 2.25, -7}, 0.5, true, 0.25},
        {"wholly under the ground", {6.5, -1, 6.5}, 0.5, true, 3.5},
        {"above the ground", {6.5, 3, 6.5}, 0.5, false, 0},
        {"far beyond the field", {1e9, 2, 1e9}, 0.5, false, 0},
        {"not a number", {kNaN, 2, 3}, 0.5, false, 0},
        {"infinite", {3, -INFINITY, 3}, 0.5, false, 0},
        {"radius not a number", {3, 2, 3}, kNaN, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TerrainContact contact = sphere_terrain_contact(hf, c.centre, c.radius);
        EXPECT_EQ(contact.touching, c.touching);
        EXPECT_TRUE(finite_contact(contact));
        if (!c.touching) continue;
        EXPECT_NEAR(contact.depth, c.depth, 1e-6);
        expect_vec_near(contact.normal, {0, 1, 0}, 1e-9);
        expect_vec_near(contact.point, c.centre - Vec3{0, c.radius, 0}, 1e-6);
    }
}

TEST(SphereContact, ARidgeIsMetAtItsNearestPoint) {
    // A ridge two feet high along the cells' diagonals x = z, falling 0.5 ft per cell on both
    // sides. Over it every triangle sees the sphere beyond its ridge edge, while the sphere also
    // lies within reach of the triangle's other edges; the contact must still be the ridge.
    HeightField hf = field_of([](int i, int j) { return 2.0f - 0.5f * float(std::abs(i - j)); });
    struct Case {
        Vec3 centre;
        Vec3 nearest;  // on the ridge line
    };
    const Case cases[] = {{{4.5, 2.3, 4.5}, {4.5, 2, 4.5}},
                          {{4.6, 2.3, 4.4}, {4.5, 2, 4.5}},
                          {{2.25, 2.35, 2.3}, {2.275, 2, 2.275}}};
    for (const Case& c : cases) {
        double distance = length(c.centre - c.nearest);
        TerrainContact contact = sphere_terrain_contact(hf, c.centre, 0.5);
        ASSERT_TRUE(contact.touching);
        EXPECT_NEAR(contact.depth, 0.5 - distance, 1e-6);
        expect_vec_near(contact.normal, (c.centre - c.nearest) * (1 / distance), 1e-6);
    }
}

TEST(SphereContact, DeepUnderASlopeCountsOnlyUnderTheTriangleItself) {
    // The plane y = x; the triangle covers x, z >= 0, x + z <= 1.
    GroundTriangle tri{{{0, 0, 0}, {0, 0, 1}, {1, 1, 0}}};
    Vec3 n = normalize_or({-1, 1, 0}, {});

    // Under the triangle: the depth is the radius plus the centre's distance below the plane.
    TerrainContact under = sphere_triangle_contact(tri, {0.9, -0.3, 0.05}, 0.5);
    EXPECT_TRUE(under.touching);
    EXPECT_NEAR(under.depth, 0.5 + 1.2 / std::sqrt(2.0), 1e-9);
    expect_vec_near(under.normal, n, 1e-9);

    // Under the plane's continuation beside the triangle (its perpendicular reaches the
    // triangle, but the point is not below it): nothing.
    TerrainContact beside = sphere_triangle_contact(tri, {2.0, -0.5, 0.2}, 0.5);
    EXPECT_FALSE(beside.touching);
}

TEST(NormalRepair, DownwardNormalsAreLaidFlatOrTurnedUp) {
    struct Case {
        Vec3 in, out;
    };
    const double k = 1 / std::sqrt(0.0013);
    const Case cases[] = {
        {{0, 2, 0}, {0, 1, 0}},
        {{3, 4, 0}, {0.6, 0.8, 0}},
        {{1, -1, 0}, {1, 0, 0}},
        {{0.02, -1, 0.03}, {0.02 * k, 0, 0.03 * k}},  // x² + z² just above 1/1024
        {{0.01, -1, 0.01}, {0, 1, 0}},                // nearly straight down
        {{0, -1, 0}, {0, 1, 0}},
        {{0, 0, 0}, {0, 1, 0}},
        {{kNaN, 1, 0}, {0, 1, 0}},
    };
    for (const Case& c : cases) expect_vec_near(repair_normal(c.in), c.out, 1e-12);
}

TEST(RimPoint, NearestRimPointAndItsFallbackOnTheAxle) {
    Vec3 c{1, 2, 3};
    struct Case {
        Vec3 axle, p, expected;
    };
    const Case cases[] = {
        {{1, 0, 0}, c + Vec3{7, 3, 4}, c + Vec3{0, 1.2, 1.6}},
        {{1, 0, 0}, c + Vec3{5, 0, 0}, c + Vec3{0, 2, 0}},  // on the axle: (0, R, 0)
        {{0, 1, 0}, c, c + Vec3{2, 0, 0}},                  // (R, 0, 0) lies across it
        {{0, 0, 1}, c + Vec3{0, 0, -1}, c + Vec3{2, 0, 0}},
    };
    for (const Case& k : cases) {
        WheelGeometry wheel = wheel_at(c, k.axle, 2.0);
        expect_vec_near(rim_point_nearest(wheel, k.p), k.expected, 1e-12);
    }
}

TEST(WheelContact, UprightOnFlatGroundTouchesOnceUnderTheAxle) {
    HeightField hf = flat_field(0.0f);
    struct Case {
        const char* what;
        double height;  // of the axle; R = 1, r = 0.25
        double depth;
    };
    const Case cases[] = {{"resting lightly", 1.2, 0.05},
                          {"rim pressed into the ground", 0.9, 0.35},
                          {"lifted clear", 1.3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WheelGeometry wheel = wheel_at({4.3, c.height, 4.6}, {1, 0, 0});
        for (TerrainContact contact : {wheel_probe_contact(hf, wheel),
                                       wheel_deepest_contact(hf, wheel)}) {
            EXPECT_EQ(contact.touching, c.depth > 0);
            if (!contact.touching) continue;
            EXPECT_NEAR(contact.depth, c.depth, 1e-9);
            expect_vec_near(contact.normal, {0, 1, 0}, 1e-12);
            expect_vec_near(contact.point, {4.3, c.height - 1.25, 4.6}, 1e-9);
        }
    }
}

TEST(WheelContact, ARimWhollyUnderTheGroundReportsTwiceTheRingRadius) {
    HeightField hf = flat_field(0.0f);
    WheelGeometry wheel = wheel_at({4.3, -1.5, 4.6}, {1, 0, 0});
    for (TerrainContact contact :
         {wheel_probe_contact(hf, wheel), wheel_deepest_contact(hf, wheel)}) {
        EXPECT_DOUBLE_EQ(contact.depth, 2.0);
        expect_vec_near(contact.normal, {0, 1, 0}, 0);
    }
}

TEST(WheelContact, AnEdgeThroughTheDiscPushesAcrossTheEdge) {
    // Flat triangle x, z >= 0, x + z <= 1; the rim dips below its plane beyond the long edge,
    // and that edge crosses the wheel's plane inside the rim.
    GroundTriangle tri{{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}}};
    WheelGeometry wheel = wheel_at({0.5, 0.5, 1.2}, {1, 0, 0});
    for (WheelQuery query : {WheelQuery::Probe, WheelQuery::Exact}) {
        TerrainContact contact = wheel_triangle_contact(tri, wheel, query);
        ASSERT_TRUE(contact.touching);
        EXPECT_DOUBLE_EQ(contact.depth, 0.25 - kCrossingGap);
        // Up and away from the triangle, square to the edge.
        expect_vec_near(contact.normal, normalize_or({0.7, 0.5, 0.7}, {}), 1e-12);
    }
}

TEST(WheelContact, OnACrestTheExactFormFindsTheRidge) {
    HeightField hf = crest_along_x();
    // Rolling across the crest (axle along the ridge), the tyre 0.2 ft above it.
    WheelGeometry wheel = wheel_at({4.3, 1 + 1.2, 4}, {1, 0, 0});
    TerrainContact contact = wheel_deepest_contact(hf, wheel);
    ASSERT_TRUE(contact.touching);
    EXPECT_NEAR(contact.depth, 0.05, 1e-9);
    expect_vec_near(contact.point, {4.3, 1, 4}, 1e-9);
    expect_vec_near(contact.normal, {0, 1, 0}, 1e-9);

    // Just behind the crest the tyre rests on the slope's face instead.
    WheelGeometry behind = wheel_at({4.3, 0.6 + 1.2 * std::sqrt(1.25), 4.8}, {1, 0, 0});
    TerrainContact face = wheel_deepest_contact(hf, behind);
    ASSERT_TRUE(face.touching);
    expect_vec_near(face.normal, normalize_or({0, 1, 0.5}, {}), 1e-9);
}

TEST(WheelContact, ABikeOnItsSideGivesAFiniteContactOrNone) {
    HeightField flat = flat_field(0.0f);
    HeightField crest = crest_along_z();
    for (Vec3 axle : {Vec3{0, 1, 0}, Vec3{0, -1, 0}, Vec3{1e-9, 1, 0}}) {
        // Lying flat 0.2 ft above level ground: the whole tyre is 0.05 ft in.
        WheelGeometry lying = wheel_at({6.5, 0.2, 6.5}, axle);
        for (TerrainContact contact :
             {wheel_probe_contact(flat, lying), wheel_deepest_contact(flat, lying)}) {
            ASSERT_TRUE(contact.touching);
            EXPECT_NEAR(contact.depth, 0.05, 1e-6);
            expect_vec_near(contact.normal, {0, 1, 0}, 1e-6);
        }
        for (double y : {-2.0, 0.0, 0.5, 1.0, 1.2, 3.0}) {
            WheelGeometry over_crest = wheel_at({4.0, y, 4.5}, axle);
            EXPECT_TRUE(finite_contact(wheel_probe_contact(crest, over_crest)));
            EXPECT_TRUE(finite_contact(wheel_deepest_contact(crest, over_crest)));
        }
    }
}

// The distance from a point to a segment, for the brute-force reference below.
double point_segment_distance(Vec3 p, Vec3 a, Vec3 b) {
    Vec3 e = b - a;
    double t = std::clamp(dot(p - a, e) / dot(e, e), 0.0, 1.0);
    return length(p - (a + e * t));
}

TEST(WheelContact, TheTyreMeetsAnEdgeAtItsTrueNearestPoint) {
    // The exact form's edge distance against a brute-force walk round the rim, for random
    // wheels near a steep triangle whose boundary is what the tyre meets.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(-1, 1);
    int compared = 0;
    for (int trial = 0; trial < 300; ++trial) {
        GroundTriangle tri{{{0, 0, 0}, {0, 3 * unit(random), 2}, {2, 3 * unit(random), 0}}};
        Vec3 axle{unit(random), unit(random), unit(random)};
        WheelGeometry wheel =
            wheel_at({2 + unit(random), 2 + unit(random), 2 + unit(random)}, axle, 1.0, 1.5);
        TerrainContact contact = wheel_triangle_contact(tri, wheel, WheelQuery::Exact);
        if (!contact.touching || contact.depth >= 1.5 - 2 * kCrossingGap) continue;
        // Boundary contacts start at a vertex or on an edge.
        double on_boundary = INFINITY;
        for (int k = 0; k < 3; ++k)
            on_boundary = std::min(on_boundary,
                                   point_segment_distance(contact.point, tri.v[k],
                                                          tri.v[(k + 1) % 3]));
        if (on_boundary > 1e-9) continue;

        double reference = INFINITY;
        Vec3 u = normalize_or(cross(wheel.axle, {0.3, 0.5, 0.7}), {});
        Vec3 v = cross(wheel.axle, u);
        for (int step = 0; step < 20000; ++step) {
            double angle = 2 * M_PI * step / 20000;
            Vec3 rim = wheel.centre + (u * std::cos(angle) + v * std::sin(angle)) * 1.0;
            for (int k = 0; k < 3; ++k)
                reference = std::min(reference,
                                     point_segment_distance(rim, tri.v[k], tri.v[(k + 1) % 3]));
        }
        // A vertex may lie nearer the disc than any edge does the rim; then it decides.
        double vertex_reference = INFINITY;
        for (const Vec3& p : tri.v) {
            Vec3 rel = p - wheel.centre;
            Vec3 across = rel - wheel.axle * dot(rel, wheel.axle);
            if (length(across) > 1.0) across = across * (1.0 / length(across));
            vertex_reference = std::min(vertex_reference, length(rel - across));
        }
        double expected = std::min(reference, vertex_reference);
        EXPECT_NEAR(1.5 - contact.depth, expected, 2e-6) << "trial " << trial;
        ++compared;
    }
    EXPECT_GT(compared, 20);
}

TEST(WheelContact, RandomPosesNeverGiveANonFiniteContact) {
    std::mt19937 random(20261212);
    std::uniform_real_distribution<float> height(0.0f, 3.0f);
    HeightField hf;
    init_height_field(hf, 3, 1.0f, 0.0f, 3.0f);
    for (float& h : hf.heights) h = height(random);
    hf.tiles.assign(1, TileInfo{});
    finish_height_field(hf);

    std::uniform_real_distribution<double> across(-4, 20), up(-3, 6), unit(-1, 1);
    const double odd[] = {0, 1e-300, -0.0, 1e300, kNaN, INFINITY, -INFINITY};
    for (int trial = 0; trial < 4000; ++trial) {
        Vec3 centre{across(random), up(random), across(random)};
        Vec3 axle{unit(random), unit(random), unit(random)};
        if (trial % 5 == 1) axle = {0, 1, 0};  // lying on its side
        if (trial % 97 == 3) centre.x = odd[trial % 7];
        if (trial % 89 == 5) axle = {odd[trial % 7], 0, 0};
        WheelGeometry wheel{centre, normalize_or(axle, {0, 1, 0}), 0.9, 0.3};
        TerrainContact probe = wheel_probe_contact(hf, wheel);
        TerrainContact deepest = wheel_deepest_contact(hf, wheel);
        TerrainContact sphere = sphere_terrain_contact(hf, centre, 0.1 + (trial % 13) * 0.2);
        for (const TerrainContact& c : {probe, deepest, sphere}) {
            ASSERT_TRUE(finite_contact(c)) << "trial " << trial;
            if (c.touching) {
                EXPECT_NEAR(length(c.normal), 1.0, 1e-9);
                EXPECT_GE(c.normal.y, 0.0);
            }
        }
        // The exact form finds everything the probe does, and perhaps a deeper touch.
        EXPECT_GE(deepest.depth, probe.depth - 1e-12) << "trial " << trial;
    }
}

// The searches pass over triangles that lie beside the wheel; what they find is exactly what
// asking every triangle of the field finds: the first deepest touch, and for the probe a touch
// wherever one exists.
TEST(WheelContact, SearchesFindWhatEveryTriangleAskedInTurnFinds) {
    std::mt19937 random(20261213);
    std::uniform_real_distribution<float> height(0.0f, 1.5f);
    HeightField hf;
    init_height_field(hf, 3, 1.0f, 0.0f, 1.5f);
    for (float& h : hf.heights) h = height(random);
    hf.tiles.assign(1, TileInfo{});
    finish_height_field(hf);

    std::uniform_real_distribution<double> across(3, 13), sink(-1.8, 0.6), unit(-1, 1);
    int touching = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        Vec3 centre{across(random), 0, across(random)};
        centre.y = elevation_at(hf, float(centre.x), float(centre.z)) + 0.9 + sink(random);
        // Mostly upright and leaning, sometimes lying on its side or pointing anywhere.
        Vec3 axle{unit(random), 0.3 * unit(random), unit(random)};
        if (trial % 7 == 0) axle = {unit(random), unit(random), unit(random)};
        if (trial % 11 == 0) axle = {0.01 * unit(random), 1, 0.01 * unit(random)};
        const WheelGeometry wheel{centre, normalize_or(axle, {1, 0, 0}), 0.9, 0.3};

        TerrainContact expected;
        bool any = false;
        for (int j = 0; j + 1 < hf.n; ++j)
            for (int i = 0; i + 1 < hf.n; ++i)
                for (int half = 0; half < 2; ++half) {
                    float v[3][3];
                    cell_triangle(hf, i, j, half, v);
                    const GroundTriangle tri{{to_vec3(v[0]), to_vec3(v[1]), to_vec3(v[2])}};
                    const TerrainContact c = wheel_triangle_contact(tri, wheel, WheelQuery::Exact);
                    if (c.depth > expected.depth) expected = c;
                    any |= wheel_triangle_contact(tri, wheel, WheelQuery::Probe).touching;
                }
        const TerrainContact deepest = wheel_deepest_contact(hf, wheel);
        ASSERT_EQ(deepest.touching, expected.touching) << "trial " << trial;
        ASSERT_EQ(wheel_probe_contact(hf, wheel).touching, any) << "trial " << trial;
        if (!expected.touching) continue;
        ++touching;
        EXPECT_EQ(deepest.depth, expected.depth) << "trial " << trial;
        const Vec3 normal = repair_normal(expected.normal);
        const auto same = [](Vec3 a, Vec3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
        EXPECT_TRUE(same(deepest.point, expected.point)) << "trial " << trial;
        EXPECT_TRUE(same(deepest.normal, normal)) << "trial " << trial;
    }
    EXPECT_GT(touching, 1000) << "most poses touch the ground";
}

// ---- Surfaces and the contact joints -------------------------------------------------------

TileInfo surface(int slip_function, std::initializer_list<FrictionPoint> points) {
    TileInfo tile;
    tile.slip_function = slip_function;
    int k = 0;
    for (FrictionPoint p : points) tile.friction[k++] = p;
    return tile;
}

TEST(SurfaceGrip, FrictionFollowsTheSlipFunctionsTable) {
    TileInfo full = surface(1, {});
    for (int k = 0; k < kFrictionPoints; ++k) full.friction[k] = {1.0f + float(k), float(k)};
    struct Case {
        const char* what;
        TileInfo tile;
        double contact_speed, slip_speed, mu;
    };
    const Case cases[] = {
        {"squared speeds", surface(0, {{0.8f, 0}, {1.2f, 10}}), 5, 0, 0.9},
        {"an unknown function is squared", surface(7, {{0.8f, 0}, {1.2f, 10}}), 5, 0, 0.9},
        {"plain speeds", surface(1, {{0.8f, 0}, {1.2f, 10}}), 5, 0, 1.0},
        {"slip speed", surface(2, {{0.8f, 0}, {1.2f, 10}}), 9, 5, 1.0},
        {"negative slip", surface(2, {{0.8f, 0}, {1.2f, 10}}), 9, -3, 0.8},
        {"below the first key", surface(1, {{0.8f, 2}, {1.2f, 10}}), 1, 0, 0.8},
        {"past the last key", surface(1, {{0.8f, 0}, {1.2f, 10}}), 50, 0, 1.2},
        {"a single point", surface(0, {{0.7f, 1}}), 3, 0, 0.7},
        {"just before equal keys", surface(1, {{0.8f, 4}, {1.2f, 4}}), 3.9, 0, 0.8},
        {"at equal keys", surface(1, {{0.8f, 4}, {1.2f, 4}}), 4, 0, 1.2},
        {"a full table, past its end", full, 100, 0, 8.0},
        {"a full table, between", full, 6.5, 0, 7.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(surface_friction(c.tile, c.contact_speed, c.slip_speed), c.mu, 1e-6);
    }
}

TEST(SurfaceGrip, RollingResistanceAndTyreSoftness) {
    TileInfo two;
    two.roll_resist[0] = {5, 15, 1};
    two.roll_resist[1] = {10, 30, 11};
    TileInfo one;  // the default: 5 to 15 from speed 1 on
    EXPECT_DOUBLE_EQ(rolling_resistance(one, 0.5, 0), 5);
    EXPECT_DOUBLE_EQ(rolling_resistance(one, 40, 1), 15);
    EXPECT_DOUBLE_EQ(rolling_resistance(two, 6, 0.5), 7.5 + (22.5 - 7.5) * 0.5);
    EXPECT_DOUBLE_EQ(rolling_resistance(two, 20, 0), 10);

    // The spring and damper grow with the cube of the depth's share of the tube, then stop.
    const SoftContact light = soft_contact(1000, 200), full = soft_contact(25000, 2500);
    const double h = kTicSeconds;
    EXPECT_DOUBLE_EQ(full.erp, h * 25000 / (h * 25000 + 2500));
    EXPECT_DOUBLE_EQ(full.cfm, 1 / (h * 25000 + 2500));
    for (double depth : {0.25, 0.3, 2.0}) {
        EXPECT_DOUBLE_EQ(tyre_softness(depth, 0.25).erp, full.erp);
        EXPECT_DOUBLE_EQ(tyre_softness(depth, 0.25).cfm, full.cfm);
    }
    EXPECT_DOUBLE_EQ(tyre_softness(0, 0.25).cfm, light.cfm);
    SoftContact half = tyre_softness(0.125, 0.25);
    EXPECT_DOUBLE_EQ(half.cfm, soft_contact(1000 + 3000, 200 + 287.5).cfm);
}

// A world with one wheel body over a 16 ft field: two surface types, the left half (x < 8)
// tile 0 and the right half tile 1, neither with rolling resistance unless a test gives it.
class WheelOnGround : public ::testing::Test {
protected:
    void SetUp() override {
        dInitODE2(0);
        world = dWorldCreate();
        dWorldSetGravity(world, 0, -32, 0);
        group = dJointGroupCreate(0);
        hf = flat_field(0.0f);
        hf.tiles.assign(2, TileInfo{});
        for (TileInfo& tile : hf.tiles) tile.roll_resist[0] = {0, 0, 1};
        hf.tiles[0].friction[0] = {0.3f, 0};
        for (int j = 0; j < hf.m; ++j)
            for (int i = hf.m / 2; i < hf.m; ++i) hf.tile_map[size_t(j * hf.m + i)] = 1;

        wheel.body = dBodyCreate(world);
        dMass mass;
        dMassSetSphereTotal(&mass, 0.5, 0.9);
        dBodySetMass(wheel.body, &mass);
        dBodySetFiniteRotationMode(wheel.body, 1);
        wheel.ring_radius = 0.9;
        wheel.tube_radius = 0.3;
    }
    void TearDown() override {
        dJointGroupDestroy(group);
        dWorldDestroy(world);
        dCloseODE();
    }
    void place(Vec3 p, Vec3 velocity = {}) {
        dBodySetPosition(wheel.body, p.x, p.y, p.z);
        dBodySetLinearVel(wheel.body, velocity.x, velocity.y, velocity.z);
    }
    Vec3 position() const { return to_vec3(dBodyGetPosition(wheel.body)); }
    Vec3 velocity() const { return to_vec3(dBodyGetLinearVel(wheel.body)); }
    // With `upright` the wheel is held as a bike would hold it: no turning but its spin.
    void run(int tics, double grip = 1.0, bool upright = false) {
        dMatrix3 identity;
        dRSetIdentity(identity);
        for (int t = 0; t < tics; ++t) {
            if (upright) {
                dBodySetRotation(wheel.body, identity);
                dBodySetAngularVel(wheel.body, 0, 0, 0);
            }
            wheel_terrain_contact(hf, {world, group}, wheel, grip);
            dWorldStep(world, kTicSeconds);
            dJointGroupEmpty(group);
        }
    }

    dWorldID world = nullptr;
    dJointGroupID group = nullptr;
    HeightField hf;
    WheelContact wheel;
};

TEST_F(WheelOnGround, ADroppedWheelComesToRestOnItsTyre) {
    place({4.5, 3, 4.5});
    run(128);
    EXPECT_NEAR(position().y, 1.2, 0.03);  // the outer radius, less a little squash
    EXPECT_LT(length(velocity()), 0.05);
    EXPECT_GT(wheel.depth, 0);
    EXPECT_GT(wheel.feedback.f1[1], 0);  // the ground holds it up
    expect_vec_near(wheel.normal, {0, 1, 0}, 1e-9);

    // Lifted off the ground, the record says so.
    place({4.5, 5, 4.5});
    EXPECT_FALSE(wheel_terrain_contact(hf, {world, group}, wheel, 1));
    EXPECT_EQ(wheel.depth, 0);
}

TEST_F(WheelOnGround, ASidewaysSlideSlowsWithTheSurfacesGripTimesTheGripFactor) {
    // Sliding along its axle the tyre cannot roll, so it slows at about mu * g.
    struct Case {
        double x;  // which surface
        double grip;
        double mu;
    };
    const Case cases[] = {{4.5, 1.0, 0.3}, {12.5, 1.0, 1.0}, {12.5, 0.5, 0.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mu);
        place({c.x, 1.19, 3}, {0, 0, 0});
        run(64, c.grip, true);  // settle
        place(position(), {-12, 0, 0});
        run(32, c.grip, true);  // 0.25 s
        double slowed = 12 - std::fabs(velocity().x);
        EXPECT_NEAR(slowed / 0.25, c.mu * 32, c.mu * 32 * 0.15);
    }
}

TEST_F(WheelOnGround, RollingResistancePushesAgainstTheMotionAlongTheGround) {
    hf.tiles[0].roll_resist[0] = {5, 15, 1};
    for (double speed : {4.0, 0.5}) {
        SCOPED_TRACE(speed);
        place({4.5, 1.2 - 0.075, 4.5}, {0, -3, speed});  // a quarter of the tube in
        dBodySetForce(wheel.body, 0, 0, 0);
        ASSERT_TRUE(wheel_terrain_contact(hf, {world, group}, wheel, 1));
        double magnitude = 5 + 10 * 0.25;
        Vec3 force = to_vec3(dBodyGetForce(wheel.body));
        // The vertical motion does not count; below 1 ft/s the push fades with the speed.
        expect_vec_near(force, {0, 0, -magnitude * std::min(speed, 1.0)}, 1e-9);
        dJointGroupEmpty(group);
    }
}

TEST_F(WheelOnGround, ABodyOutOfTheWorldTouchesNothing) {
    for (double bad : {kNaN, double(INFINITY)}) {
        place({bad, 1, 4});
        EXPECT_FALSE(body_state_finite(wheel.body));
        EXPECT_FALSE(wheel_terrain_contact(hf, {world, group}, wheel, 1));
        EXPECT_FALSE(wheel_terrain_probe(hf, wheel));
        EXPECT_EQ(wheel.depth, 0);
    }
    EXPECT_EQ(dBodyGetNumJoints(wheel.body), 0);
}

TEST_F(WheelOnGround, SphereSetsTouchWhereTheBodyCarriesThem) {
    CollisionShape shape;
    shape.primitives.push_back({{2, 0, 0}, 0.5f, 0.7f, 2500, 250});
    dMatrix3 level, on_end;
    dRSetIdentity(level);
    dRFromAxisAndAngle(on_end, 0, 0, 1, M_PI / 2);  // (2, 0, 0) turns to (0, 2, 0)

    Vec3 at{4, 0.3, 4};
    EXPECT_TRUE(sphere_set_terrain_contacts(hf, {world, group}, shape, nullptr, level, at));
    EXPECT_FALSE(sphere_set_terrain_contacts(hf, {world, group}, shape, nullptr, on_end, at));
    EXPECT_EQ(dBodyGetNumJoints(wheel.body), 0);  // asking without a body makes no joint

    EXPECT_TRUE(sphere_set_terrain_contacts(hf, {world, group}, shape, wheel.body, level, at));
    EXPECT_EQ(dBodyGetNumJoints(wheel.body), 1);
}

}  // namespace
