#include "track/terrain_contact.h"

#include <algorithm>
#include <cmath>

#include "core/math.h"
#include "core/tic.h"

namespace {

constexpr Vec3 kUp{0, 1, 0};
constexpr double kEdgeCrossingGap = 9.5367431640625e-7;  // 2^-20
// Cell indices this far beyond the field are not converted to integers: nothing out there is
// part of a race.
constexpr double kFarCells = 1048576.0;


// The cells whose triangles a query of reach `reach` round (x, z) examines: columns i0 <= i < i1
// and rows j0 <= j < j1.
struct CellRange {
    int i0 = 0, i1 = 0, j0 = 0, j1 = 0;
};

// One axis of the range: floor((c - reach)/s) up to, not including, ceil((c + reach)/s). False
// when the coordinate is unusable.
bool axis_range(double c, double reach, double spacing, int n, int& lo, int& hi) {
    double first = std::floor((c - reach) / spacing);
    double end = std::ceil((c + reach) / spacing);
    if (!(first >= -kFarCells && end <= double(n) + kFarCells)) return false;  // also NaN
    if (end - first > kMaxContactCellsPerSide) {
        double middle = std::floor(c / spacing);
        first = middle - kMaxContactCellsPerSide / 2;
        end = first + kMaxContactCellsPerSide;
    }
    lo = int(first);
    hi = int(end);
    return true;
}

bool cells_near(const HeightField& hf, Vec3 centre, double reach, CellRange& out) {
    if (hf.n < 2 || !(reach >= 0) || !std::isfinite(reach)) return false;
    return axis_range(centre.x, reach, hf.spacing, hf.n, out.i0, out.i1) &&
           axis_range(centre.z, reach, hf.spacing, hf.n, out.j0, out.j1);
}

Vec3 edge(const GroundTriangle& tri, int k) { return tri.v[(k + 1) % 3] - tri.v[k]; }

// Whether p lies beyond edge k of the triangle, the edge's outward side taken across `along`
// (the triangle's normal for the slanted prism, straight up for the vertical one).
bool outside_edge(const GroundTriangle& tri, int k, Vec3 along, Vec3 p) {
    return dot(p - tri.v[k], cross(edge(tri, k), along)) > 0;
}

bool outside_any_edge(const GroundTriangle& tri, Vec3 along, Vec3 p) {
    return outside_edge(tri, 0, along, p) || outside_edge(tri, 1, along, p) ||
           outside_edge(tri, 2, along, p);
}

TerrainContact make_contact(Vec3 point, Vec3 normal, double depth) {
    return {depth > 0, point, normal, depth};
}

// The part of v across the unit axle a when its squared length is at least min_squared;
// otherwise that of the first of a fixed list of directions (scaled by `scale`) that is long
// enough. Zero only for an axle that is not a direction at all.
Vec3 across_axle(Vec3 a, Vec3 v, double scale, double min_squared) {
    Vec3 across = v - a * dot(v, a);
    if (dot(across, across) >= min_squared) return across;
    static constexpr Vec3 kFallbacks[] = {{1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1},
                                          {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
    for (Vec3 d : kFallbacks) {
        across = d * scale - a * dot(d * scale, a);
        if (dot(across, across) >= min_squared) return across;
    }
    return {};
}

// ---- Polynomial roots on 0..1 -------------------------------------------------------------

// c[0] + c[1] t + ... + c[degree] t^degree.
double polynomial(const double* c, int degree, double t) {
    double value = c[degree];
    for (int k = degree - 1; k >= 0; --k) value = value * t + c[k];
    return value;
}

// The root of a polynomial that is monotone on [lo, hi] with f(lo) != 0 and f(lo) f(hi) <= 0:
// Newton's steps kept inside the bracket, halving it whenever a step would leave.
double bracketed_root(const double* c, const double* dc, int degree, double lo, double hi) {
    const bool negative_at_lo = polynomial(c, degree, lo) < 0;
    double t = 0.5 * (lo + hi);
    for (int step = 0; step < 64; ++step) {
        double f = polynomial(c, degree, t);
        if (f == 0) return t;
        if ((f < 0) == negative_at_lo) lo = t;
        else hi = t;
        double slope = polynomial(dc, degree - 1, t);
        double next = slope != 0 ? t - f / slope : lo;
        if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
        if (std::fabs(next - t) <= 1e-13) return next;
        t = next;
    }
    return t;
}

// The roots on [0, 1] of a polynomial of degree 0..4, ascending: its turning points (the roots
// of its derivative, also returned) split the interval into monotone pieces, each holding at
// most one root. Returns how many roots (at most the degree); `turn_count` says how many turns.
int roots_in_unit(const double* c, int degree, double* roots, double* turns, int& turn_count) {
    turn_count = 0;
    if (degree <= 0) return 0;
    double dc[4];
    for (int k = 1; k <= degree; ++k) dc[k - 1] = double(k) * c[k];
    double inner_turns[4];
    int inner_count;
    turn_count = roots_in_unit(dc, degree - 1, turns, inner_turns, inner_count);
    int count = 0;
    double lo = 0;
    for (int piece = 0; piece <= turn_count; ++piece) {
        double hi = piece < turn_count ? turns[piece] : 1.0;
        if (hi > lo) {
            double f_lo = polynomial(c, degree, lo), f_hi = polynomial(c, degree, hi);
            if (f_lo == 0) roots[count++] = lo;
            else if ((f_lo < 0) != (f_hi < 0) || f_hi == 0)
                roots[count++] = bracketed_root(c, dc, degree, lo, hi);
        }
        lo = std::max(lo, hi);
    }
    return count;
}

// ---- The tyre against the triangle's boundary ----------------------------------------------

struct BoundaryTouch {
    double distance;  // from the ground to the tyre's centre line
    Vec3 point;
    Vec3 normal;
};

// The point of segment (p0, p0 + e) nearest the rim circle. The squared distance from p(t) to the
// circle is |p - C|^2 - 2 R |q(t)| + R^2 with q the part of p - C across the axle; its turning
// points are the roots of (L1 |q|)^2 - (R L2)^2, a quartic with L1 = (p - C).e and L2 = q.e_q.
// Every root on the segment, the turning points of the quartic and both ends are candidates.
double segment_rim_parameter(const WheelGeometry& wheel, Vec3 p0, Vec3 e) {
    Vec3 a = wheel.axle;
    Vec3 rel = p0 - wheel.centre;
    Vec3 q0 = rel - a * dot(rel, a);
    Vec3 qe = e - a * dot(e, a);
    double alpha0 = dot(rel, e), alpha1 = dot(e, e);
    double beta0 = dot(q0, qe), beta1 = dot(qe, qe);
    double gamma0 = dot(q0, q0), gamma1 = 2 * dot(q0, qe), gamma2 = beta1;
    double r2 = wheel.ring_radius * wheel.ring_radius;
    double l1[3] = {alpha0 * alpha0, 2 * alpha0 * alpha1, alpha1 * alpha1};
    double g[3] = {gamma0, gamma1, gamma2};
    double c[5] = {0, 0, 0, 0, 0};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) c[i + j] += l1[i] * g[j];
    c[0] -= r2 * beta0 * beta0;
    c[1] -= r2 * 2 * beta0 * beta1;
    c[2] -= r2 * beta1 * beta1;

    // Lower the degree while the leading coefficients vanish (a segment along the axle).
    int degree = 4;
    while (degree > 0 && c[degree] == 0) --degree;
    // The quartic's own turning points catch a double root, where it does not change sign.
    double candidates[10] = {0, 1};
    int turn_count;
    int count = 2 + roots_in_unit(c, degree, candidates + 2, candidates + 6, turn_count);
    for (int k = 0; k < turn_count; ++k) candidates[count++] = candidates[6 + k];

    double best_t = 0, best = INFINITY;
    for (int k = 0; k < count; ++k) {
        double t = clamp01(candidates[k]);
        Vec3 p = p0 + e * t;
        Vec3 rel_p = p - wheel.centre;
        double axial = dot(rel_p, a);
        double radial = length(rel_p - a * axial) - wheel.ring_radius;
        double d2 = axial * axial + radial * radial;
        if (d2 < best) {
            best = d2;
            best_t = t;
        }
    }
    return best_t;
}

// No point of the segment (p0, p0 + e) is nearer the rim circle than its distance from the
// wheel's plane, nor than the gap between its distance from the centre and the ring radius.
double segment_rim_lower_bound(const WheelGeometry& wheel, Vec3 p0, Vec3 e) {
    Vec3 rel0 = p0 - wheel.centre, rel1 = rel0 + e;
    double h0 = dot(rel0, wheel.axle), h1 = dot(rel1, wheel.axle);
    double axial = (h0 > 0 && h1 > 0) || (h0 < 0 && h1 < 0)
                       ? std::min(std::fabs(h0), std::fabs(h1)) : 0.0;
    double nearest = length(rel0 + e * clamp01(-dot(rel0, e) / dot(e, e)));
    double farthest = std::max(length(rel0), length(rel1));
    double radial = std::max(nearest - wheel.ring_radius, wheel.ring_radius - farthest);
    return std::max(axial, radial);
}

// Where the tyre meets the triangle's edges or corners: the smallest of the three edge-to-rim
// and three corner-to-disc distances, the first on ties. Edges that cannot come nearer than
// `wanted` are passed over (then the answer is only known not to be nearer than that).
BoundaryTouch boundary_touch(const GroundTriangle& tri, Vec3 n, const WheelGeometry& wheel,
                             double wanted) {
    const Vec3 a = wheel.axle;
    BoundaryTouch best{INFINITY, {}, {}};
    for (int k = 0; k < 3; ++k) {
        Vec3 e = edge(tri, k);
        // An edge that cannot come nearer than the best so far, or than the tube's radius
        // (where it would not touch), or than wanted, is not searched.
        if (segment_rim_lower_bound(wheel, tri.v[k], e) >=
            std::min({best.distance, wheel.tube_radius, wanted}))
            continue;
        double t = segment_rim_parameter(wheel, tri.v[k], e);
        Vec3 p = tri.v[k] + e * t;
        Vec3 rim = rim_point_nearest(wheel, p);
        double distance = length(rim - p);
        if (!(distance < best.distance)) continue;
        BoundaryTouch touch{distance, p, rim - p};
        if (distance < kEdgeCrossingGap) {
            // The edge runs through the tube's centre line: push across the edge instead.
            Vec3 w = cross(p - wheel.centre, a);
            if (dot(w, n) < 0) w = -w;
            Vec3 across = cross(e, w);
            touch.normal = normalize_or(dot(across, across) < kEdgeCrossingGap ? n : across, kUp);
            touch.point = rim - touch.normal * wheel.tube_radius;
        }
        best = touch;
    }
    for (int k = 0; k < 3; ++k) {
        Vec3 rel = tri.v[k] - wheel.centre;
        double side = dot(rel, a);
        Vec3 across = rel - a * side;
        double reach = length(across);
        if (reach > wheel.ring_radius) across = across * (wheel.ring_radius / reach);
        double distance = length(rel - across);
        if (!(distance < best.distance)) continue;
        best = {distance, tri.v[k], side > 0 ? -a : a};
    }
    best.normal = normalize_or(best.normal, normalize_or(n, kUp));
    return best;
}

// The bounding sphere test that lets the exact form skip triangles out of the tyre's reach, or
// (the second form) farther from its rim than `wanted`.
bool beyond_reach(const GroundTriangle& tri, const WheelGeometry& wheel, double wanted) {
    Vec3 middle = (tri.v[0] + tri.v[1] + tri.v[2]) * (1.0 / 3.0);
    double spread = 0;
    for (const Vec3& v : tri.v) spread = std::max(spread, length(v - middle));
    const double apart = length(wheel.centre - middle) - spread;
    return apart > wheel.ring_radius + wheel.tube_radius || apart - wheel.ring_radius >= wanted;
}

// Rounding of the contact arithmetic stays far below this (ft).
constexpr double kClearMargin = 1e-6;

// Whether every touch wheel_triangle_contact could report for the triangle has a depth of zero or
// less, so a search for the deepest may pass it over: its corners all lie more than the tube's
// radius to one side of the wheel's plane (no point of it reaches the wheel's disc or tyre), and
// the wheel's centre is above its plane (the case of a rim wholly under the ground does not
// arise). Most triangles in a wheel's reach lie beside it.
bool clear_of_wheel(const GroundTriangle& tri, const WheelGeometry& wheel) {
    const double reach = wheel.tube_radius + kClearMargin;
    double side[3];
    for (int k = 0; k < 3; ++k) side[k] = dot(tri.v[k] - wheel.centre, wheel.axle);
    const bool beside = (side[0] > reach && side[1] > reach && side[2] > reach) ||
                        (side[0] < -reach && side[1] < -reach && side[2] < -reach);
    if (!beside) return false;
    const Vec3 n = cross(tri.v[1] - tri.v[0], tri.v[2] - tri.v[0]);
    const double above = dot(wheel.centre - tri.v[0], n);
    return above > 0 && above * above > kClearMargin * kClearMargin * dot(n, n);
}

// ---- Walking the cells ----------------------------------------------------------------------

// Keeps `candidate` when it is strictly deeper than `kept`.
void keep_deeper(TerrainContact& kept, const TerrainContact& candidate) {
    if (candidate.depth > kept.depth) kept = candidate;
}

TerrainContact finish(TerrainContact contact) {
    if (!contact.touching) return TerrainContact{};
    contact.normal = repair_normal(contact.normal);
    return contact;
}

// The k-th index visited from the middle of n outwards: middle, one after, one before, ...
int middle_out(int n, int k) {
    int middle = (n - 1) / 2;
    return k % 2 == 0 ? middle - k / 2 : middle + 1 + k / 2;
}

double squared_speed(const dReal* v) { return v[0] * v[0] + v[1] * v[1] + v[2] * v[2]; }

GroundTriangle ground_triangle(const HeightField& hf, int i, int j, int half) {
    float v[3][3];
    cell_triangle(hf, i, j, half, v);
    return {{to_vec3(v[0]), to_vec3(v[1]), to_vec3(v[2])}};
}

// The surface under a point. A field never given surface types grips like the default one.
const TileInfo& surface_at(const HeightField& hf, Vec3 p) {
    static const TileInfo kDefaultSurface;
    if (hf.tiles.empty()) return kDefaultSurface;
    return hf.tiles[size_t(tile_index_at(hf, float(p.x), float(p.z)))];
}

}  // namespace

Vec3 repair_normal(Vec3 n) {
    if (n.y < 0) {
        if (n.x * n.x + n.z * n.z >= 1.0 / 1024.0) n.y = 0;
        else n = kUp;
    }
    return normalize_or(n, kUp);
}

Vec3 rim_point_nearest(const WheelGeometry& wheel, Vec3 p) {
    const double radius = wheel.ring_radius;
    if (!(radius > 0)) return wheel.centre;
    Vec3 across = across_axle(wheel.axle, p - wheel.centre, radius, radius * 1e-6);
    return wheel.centre + normalize_or(across, {1, 0, 0}) * radius;
}

TerrainContact sphere_triangle_contact(const GroundTriangle& tri, Vec3 centre, double radius) {
    Vec3 n = cross(tri.v[1] - tri.v[0], tri.v[2] - tri.v[0]);
    Vec3 unit_n = normalize_or(n, kUp);
    if (outside_any_edge(tri, n, centre)) {
        // The nearest point of the triangle's boundary.
        Vec3 nearest = tri.v[0];
        double best = INFINITY;
        for (int k = 0; k < 3; ++k) {
            Vec3 e = edge(tri, k);
            double t = clamp01(dot(centre - tri.v[k], e) / dot(e, e));
            Vec3 p = tri.v[k] + e * t;
            double d2 = dot(centre - p, centre - p);
            if (d2 < best) {
                best = d2;
                nearest = p;
            }
        }
        Vec3 normal = normalize_or(centre - nearest, unit_n);
        return make_contact(centre - normal * radius, normal, radius - std::sqrt(best));
    }
    double depth = radius - dot(centre - tri.v[0], unit_n);
    // A sphere wholly under the plane belongs to this triangle only when it is under the
    // triangle itself, not under the plane's continuation.
    if (depth > 2 * radius && outside_any_edge(tri, kUp, centre)) depth = 0;
    return make_contact(centre - unit_n * radius, unit_n, depth);
}

namespace {

// wheel_triangle_contact for a search that already holds a touch `beat` deep: where the touch
// would lie on the triangle's boundary, parts of it that cannot give a deeper one are not
// measured, and a touch no deeper than `beat` may come back in place of the exact one.
TerrainContact wheel_triangle_touch(const GroundTriangle& tri, const WheelGeometry& wheel,
                                    WheelQuery query, double beat) {
    // Nearer than this to the rim, the boundary gives a deeper touch than beat (with room for
    // rounding, so nothing that could be deeper is ever passed over).
    const double wanted = wheel.tube_radius - beat + kClearMargin;
    const Vec3 a = wheel.axle, c = wheel.centre;
    const double big_r = wheel.ring_radius, tube = wheel.tube_radius;
    Vec3 n = cross(tri.v[1] - tri.v[0], tri.v[2] - tri.v[0]);
    Vec3 unit_n = normalize_or(n, kUp);

    // The direction in the wheel's plane that points most against the ground's normal. A wheel
    // lying parallel to the triangle (a bike on its side) has none; any in-plane one serves.
    Vec3 d = cross(cross(n, a), a);
    if (dot(d, n) > 0) d = -d;
    d = normalize_or(across_axle(a, d, 1, 1e-20 * dot(n, n)), {1, 0, 0});
    Vec3 low = c + d * big_r, high = c - d * big_r;  // the rim points nearest and farthest
    double low_height = dot(low - tri.v[0], unit_n);
    double high_height = dot(high - tri.v[0], unit_n);

    auto boundary = [&]() {
        if (query == WheelQuery::Probe || beyond_reach(tri, wheel, wanted)) return TerrainContact{};
        BoundaryTouch touch = boundary_touch(tri, unit_n, wheel, wanted);
        return make_contact(touch.point, touch.normal, tube - touch.distance);
    };

    if (low_height <= 0 && high_height > 0) {
        // The rim circle crosses the plane. X: where the line from the centre along d meets it.
        double centre_height = dot(c - tri.v[0], unit_n);
        Vec3 x = c + d * (-centre_height / dot(d, unit_n));
        if (!outside_any_edge(tri, n, x))
            return make_contact(low - unit_n * tube, unit_n, tube - low_height);
        bool behind[3];
        for (int k = 0; k < 3; ++k) behind[k] = dot(tri.v[k] - c, a) <= 0;
        for (int k = 0; k < 3; ++k) {
            if (!outside_edge(tri, k, n, x) || behind[k] == behind[(k + 1) % 3]) continue;
            Vec3 e = edge(tri, k);
            Vec3 y = tri.v[k] + e * (dot(c - tri.v[k], a) / dot(e, a));
            if (!(length(y - c) < big_r)) continue;
            // The edge cuts through the wheel's disc: push the wheel off across the edge.
            Vec3 w = cross(y - c, a);
            if (dot(w, n) < 0) w = -w;
            Vec3 normal = normalize_or(cross(e, w), unit_n);
            return make_contact(rim_point_nearest(wheel, y) - normal * tube, normal,
                                tube - kEdgeCrossingGap);
        }
        return boundary();
    }
    if (low_height <= 0) {
        // The whole rim circle is under the plane.
        if (!outside_any_edge(tri, kUp, c)) return make_contact(low, kUp, 2 * big_r);
        return boundary();
    }
    if (!outside_any_edge(tri, n, low)) {
        Vec3 y = low - unit_n * low_height;
        return make_contact(rim_point_nearest(wheel, y) - unit_n * tube, unit_n,
                            tube - low_height);
    }
    return boundary();
}

}  // namespace

TerrainContact wheel_triangle_contact(const GroundTriangle& tri, const WheelGeometry& wheel,
                                      WheelQuery query) {
    return wheel_triangle_touch(tri, wheel, query, -INFINITY);
}

TerrainContact sphere_terrain_contact(const HeightField& hf, Vec3 centre, double radius) {
    CellRange cells;
    if (!is_finite(centre) || !cells_near(hf, centre, radius, cells)) return {};
    // A sphere wholly above every corner of the cells under it touches none of their triangles;
    // most of a rider's spheres are, every tic.
    float highest = -INFINITY;
    for (int j = cells.j0; j <= cells.j1; ++j)
        for (int i = cells.i0; i <= cells.i1; ++i)
            highest = std::max(highest, vertex_height(hf, std::clamp(i, 0, hf.n - 1),
                                                      std::clamp(j, 0, hf.n - 1)));
    if (centre.y - radius > double(highest)) return {};
    TerrainContact deepest;
    for (int j = cells.j0; j < cells.j1; ++j)
        for (int i = cells.i0; i < cells.i1; ++i)
            for (int half = 0; half < 2; ++half) {
                GroundTriangle tri = ground_triangle(hf, i, j, half);
                keep_deeper(deepest, sphere_triangle_contact(tri, centre, radius));
            }
    return finish(deepest);
}

TerrainContact wheel_probe_contact(const HeightField& hf, const WheelGeometry& wheel) {
    CellRange cells;
    if (!cells_near(hf, wheel.centre, wheel.ring_radius + wheel.tube_radius, cells)) return {};
    int rows = cells.j1 - cells.j0, columns = cells.i1 - cells.i0;
    for (int row = 0; row < rows; ++row) {
        int j = cells.j0 + middle_out(rows, row);
        for (int column = 0; column < columns; ++column) {
            int i = cells.i0 + middle_out(columns, column);
            for (int half = 0; half < 2; ++half) {
                const GroundTriangle tri = ground_triangle(hf, i, j, half);
                if (clear_of_wheel(tri, wheel)) continue;
                TerrainContact contact = wheel_triangle_contact(tri, wheel, WheelQuery::Probe);
                if (contact.touching) return finish(contact);
            }
        }
    }
    return {};
}

TerrainContact wheel_deepest_contact(const HeightField& hf, const WheelGeometry& wheel) {
    CellRange cells;
    if (!cells_near(hf, wheel.centre, wheel.ring_radius + wheel.tube_radius, cells)) return {};
    TerrainContact deepest;
    for (int j = cells.j0; j < cells.j1; ++j)
        for (int i = cells.i0; i < cells.i1; ++i)
            for (int half = 0; half < 2; ++half) {
                const GroundTriangle tri = ground_triangle(hf, i, j, half);
                if (!clear_of_wheel(tri, wheel))
                    keep_deeper(deepest, wheel_triangle_touch(tri, wheel, WheelQuery::Exact,
                                                              deepest.depth));
            }
    return finish(deepest);
}

bool wheel_geometry_of(const WheelContact& wheel, WheelGeometry& out) {
    if (!wheel.body || !body_state_finite(wheel.body)) return false;
    if (!(wheel.ring_radius > 0) || !(wheel.tube_radius >= 0) ||
        !std::isfinite(wheel.ring_radius + wheel.tube_radius))
        return false;
    dVector3 axle;
    dBodyVectorToWorld(wheel.body, wheel.axle.x, wheel.axle.y, wheel.axle.z, axle);
    Vec3 unit = normalize_or(to_vec3(axle), {});
    if (dot(unit, unit) == 0) return false;
    out = {to_vec3(dBodyGetPosition(wheel.body)), unit, wheel.ring_radius, wheel.tube_radius};
    return true;
}

bool wheel_terrain_probe(const HeightField& hf, WheelContact& wheel) {
    WheelGeometry geometry;
    TerrainContact contact;
    if (wheel_geometry_of(wheel, geometry)) contact = wheel_probe_contact(hf, geometry);
    wheel.depth = 0;
    if (!contact.touching) return false;
    wheel.point = contact.point;
    wheel.normal = contact.normal;
    wheel.depth = contact.depth;
    return true;
}

TerrainContact wheel_terrain_deepest(const HeightField& hf, const WheelContact& wheel) {
    WheelGeometry geometry;
    if (!wheel_geometry_of(wheel, geometry)) return {};
    return wheel_deepest_contact(hf, geometry);
}

double surface_friction(const TileInfo& tile, double contact_speed, double slip_speed) {
    // Slip function 0 (and any unknown one) compares squared speeds, the others plain ones.
    bool squared = tile.slip_function != 1 && tile.slip_function != 2;
    double x = tile.slip_function == 2 ? slip_speed : contact_speed;
    auto measure = [&](double v) { return squared ? v * v : v; };
    const FrictionPoint* points = tile.friction;
    int k = 0;
    while (k < kFrictionPoints && points[k].key != kUnusedFrictionKey &&
           !(measure(x) < measure(points[k].key)))
        ++k;
    if (k == 0) return points[0].coefficient;
    if (k == kFrictionPoints || points[k].key == kUnusedFrictionKey)
        return points[k - 1].coefficient;
    // The walk stopped past key k - 1 and before key k, so their distance is positive.
    double f = clamp01((measure(x) - measure(points[k - 1].key)) /
                       (measure(points[k].key) - measure(points[k - 1].key)));
    return points[k - 1].coefficient + (points[k].coefficient - points[k - 1].coefficient) * f;
}

double rolling_resistance(const TileInfo& tile, double speed, double t) {
    const RollResistPoint* points = tile.roll_resist;
    int k = 0;
    while (k < kRollResistPoints && points[k].key != 0 && !(speed < points[k].key)) ++k;
    double a, b;
    if (k == 0) {
        a = points[0].a;
        b = points[0].b;
    } else if (k == kRollResistPoints || points[k].key == 0) {
        a = points[k - 1].a;
        b = points[k - 1].b;
    } else {
        double f = clamp01((speed - points[k - 1].key) / (points[k].key - points[k - 1].key));
        a = points[k - 1].a + (points[k].a - points[k - 1].a) * f;
        b = points[k - 1].b + (points[k].b - points[k - 1].b) * f;
    }
    return a + (b - a) * t;
}

SoftContact soft_contact(double stiffness, double damping) {
    double spring = kTicSeconds * stiffness;
    return {spring / (spring + damping), 1.0 / (spring + damping)};
}

SoftContact tyre_softness(double depth, double tube_radius) {
    double t = std::min(1.0, depth / tube_radius);
    double t3 = t * t * t;
    return soft_contact(1000 + 24000 * t3, 200 + 2300 * t3);
}

bool wheel_terrain_contact(const HeightField& hf, ContactJoints joints, WheelContact& wheel,
                           double grip_factor) {
    TerrainContact contact = wheel_terrain_deepest(hf, wheel);
    if (!contact.touching) {
        wheel.depth = 0;
        return false;
    }
    dBodyID body = wheel.body;
    dVector3 velocity;
    dBodyGetPointVel(body, contact.point.x, contact.point.y, contact.point.z, velocity);
    wheel.point = contact.point;
    wheel.normal = contact.normal;
    wheel.depth = contact.depth;
    wheel.velocity = to_vec3(velocity);
    const TileInfo& tile = surface_at(hf, contact.point);

    // Slip speed: the contact point's velocity without the wheel's spin about its axle, measured
    // along the contact's own motion.
    double contact_speed = length(wheel.velocity);
    double slip_speed = contact_speed;
    if (contact_speed >= 0.0625) {
        const dReal* rotation = dBodyGetRotation(body);
        Vec3 axle{rotation[0], rotation[4], rotation[8]};
        Vec3 spin = to_vec3(dBodyGetAngularVel(body));
        Vec3 tumble = spin - axle * dot(axle, spin);
        Vec3 arm = contact.point - to_vec3(dBodyGetPosition(body));
        Vec3 slip = to_vec3(dBodyGetLinearVel(body)) + cross(tumble, arm);
        slip_speed = std::clamp(dot(wheel.velocity * (1.0 / contact_speed), slip),
                                -contact_speed, contact_speed);
    }

    dContact joint{};
    joint.surface.mode = dContactApprox1 | dContactSoftERP | dContactSoftCFM;
    joint.surface.mu = surface_friction(tile, contact_speed, slip_speed) * grip_factor;
    SoftContact soft = tyre_softness(contact.depth, wheel.tube_radius);
    joint.surface.soft_erp = soft.erp;
    joint.surface.soft_cfm = soft.cfm;
    // Friction first across the contact's motion; a wheel at rest takes the direction across its
    // axle.
    Vec3 fdir = cross(contact.normal, wheel.velocity);
    if (dot(fdir, fdir) < 1.0 / 1024.0) {
        dVector3 axle;
        dBodyVectorToWorld(body, wheel.axle.x, wheel.axle.y, wheel.axle.z, axle);
        fdir = cross(contact.normal, to_vec3(axle));
    }
    fdir = normalize_or(fdir, {});
    if (dot(fdir, fdir) > 0) {
        joint.surface.mode |= dContactFDir1;
        joint.fdir1[0] = fdir.x;
        joint.fdir1[1] = fdir.y;
        joint.fdir1[2] = fdir.z;
    }
    set_contact_geometry(joint, contact.point, contact.normal, contact.depth);
    dJointID id = dJointCreateContact(joints.world, joints.group, &joint);
    dJointAttach(id, body, nullptr);
    dJointSetFeedback(id, &wheel.feedback);

    // Rolling resistance against the motion along the ground; below 1 ft/s it fades with speed.
    Vec3 along = to_vec3(dBodyGetLinearVel(body));
    along = along - contact.normal * dot(contact.normal, along);
    double speed = length(along);
    double t = std::min(1.0, contact.depth / wheel.tube_radius);
    double force = rolling_resistance(tile, speed, t);
    Vec3 push = (speed > 1 ? along * (1.0 / speed) : along) * -force;
    dBodyAddForce(body, push.x, push.y, push.z);
    return true;
}

bool sphere_set_terrain_contacts(const HeightField& hf, ContactJoints joints,
                                 const CollisionShape& shape, dBodyID body,
                                 const dReal* rotation, Vec3 position) {
    static const SoftContact kSphereSoftness = soft_contact(2500, 250);
    bool touched = false;
    for (const ShapePrimitive& sphere : shape.primitives) {
        Vec3 centre = position + rotate(rotation, to_vec3(sphere.centre));
        TerrainContact contact = sphere_terrain_contact(hf, centre, sphere.radius);
        if (!contact.touching) continue;
        touched = true;
        if (!body) continue;
        dContact joint{};
        joint.surface.mode = dContactApprox1 | dContactSoftERP | dContactSoftCFM;
        joint.surface.mu = sphere.friction;
        joint.surface.soft_erp = kSphereSoftness.erp;
        joint.surface.soft_cfm = kSphereSoftness.cfm;
        set_contact_geometry(joint, contact.point, contact.normal, contact.depth);
        if (dJointID id = create_sphere_contact(joints, joint)) dJointAttach(id, body, nullptr);
    }
    return touched;
}

dJointID create_sphere_contact(ContactJoints joints, const dContact& contact) {
    if (joints.sphere_contacts) {
        if (*joints.sphere_contacts >= kMaxStepSphereContacts) return nullptr;
        ++*joints.sphere_contacts;
    }
    return dJointCreateContact(joints.world, joints.group, &contact);
}

void set_contact_geometry(dContact& joint, Vec3 point, Vec3 normal, double depth) {
    joint.geom.pos[0] = point.x;
    joint.geom.pos[1] = point.y;
    joint.geom.pos[2] = point.z;
    joint.geom.normal[0] = normal.x;
    joint.geom.normal[1] = normal.y;
    joint.geom.normal[2] = normal.z;
    joint.geom.depth = depth;
}

bool body_state_finite(dBodyID body) {
    const dReal* p = dBodyGetPosition(body);
    const dReal* r = dBodyGetRotation(body);
    const dReal* v = dBodyGetLinearVel(body);
    const dReal* w = dBodyGetAngularVel(body);
    double sum = squared_speed(p) + squared_speed(v) + squared_speed(w);
    for (int k = 0; k < 12; ++k) sum += r[k] * r[k];
    return std::isfinite(sum);
}
