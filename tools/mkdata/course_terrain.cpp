#include "course_terrain.h"

#include <algorithm>
#include <cmath>

#include "exact_math.h"
#include "noise.h"
#include "track/height_field.h"

namespace {

// The field under the course: its hills and a slight undulation, so the course climbs and falls.
double field_level(const FieldShape& field, double x, double z) {
    double hill = 0;
    for (const FieldHill& h : field.hills) {
        double r = std::sqrt((x - h.x) * (x - h.x) + (z - h.z) * (z - h.z));
        if (r < h.radius) hill += h.height * 0.5 * (1 + exact_cos(kPi * r / h.radius));
    }
    return hill + field.undulation * (fractal_noise(x / field.undulation_scale,
                                                    z / field.undulation_scale, 11, 2, 0.5) -
                                      0.5);
}

// Closeness to the field's edge, 0 in the middle to 1 at the edge over `width` feet, with
// rounded corners and a wandering line so the bank round the field does not look surveyed.
double edge_closeness(double x, double z, double extent, double width) {
    double wobble = 30 * (fractal_noise(x / 90, z / 90, 29, 2, 0.5) - 0.5);
    double ex = 1 - smoothstep(0, width, std::min(x, extent - x) + wobble);
    double ez = 1 - smoothstep(0, width, std::min(z, extent - z) + wobble);
    double e4 = ex * ex * ex * ex + ez * ez * ez * ez;
    return std::min(1.0, std::sqrt(std::sqrt(e4)));
}

// Rolling hills away from the course, growing into a bank all round the edge of the field.
double hills(const FieldShape& field, double x, double z, double extent) {
    double amplitude = field.rolling + field.edge_rolling * edge_closeness(x, z, extent, 100);
    double rise = edge_closeness(x, z, extent, 80);
    return amplitude * fractal_noise(x / 110, z / 110, 23, 4, 0.5) + field.edge_bank * rise * rise;
}

}  // namespace

CourseMap map_course(const Course& course, int n, double spacing) {
    CourseMap map;
    map.n = n;
    map.spacing = spacing;
    size_t count = size_t(n) * size_t(n);
    map.distance.assign(count, float(kCourseReach));
    map.path.assign(count, -1);
    map.s.assign(count, 0);
    map.d.assign(count, 0);

    // The centre lines as chords of a few samples, close enough to the arcs (under 0.02 ft on
    // the tightest turn).
    struct Chord {
        Vec2 a, ab, side;
        double ab2, sa, sb;
        int path;
    };
    std::vector<Chord> chords;
    const size_t stride = 8;
    for (size_t p = 0; p < course.paths.size(); ++p) {
        const CoursePath& path = course.paths[p];
        size_t samples = path.samples.size();
        for (size_t k = 0; path.closed ? k < samples : k + 1 < samples; k += stride) {
            const PathSample& a = path.samples[k];
            size_t next = k + stride;
            const PathSample& b = path.samples[next < samples ? next : (path.closed ? 0 : samples - 1)];
            double sb = next < samples ? b.s : (path.closed ? path.length : b.s);
            Vec2 ab = b.p - a.p;
            double ab2 = dot(ab, ab);
            chords.push_back({a.p, ab, left_of(ab * (1.0 / std::sqrt(ab2))), ab2, a.s, sb, int(p)});
        }
    }
    auto foot_of = [](const Chord& c, Vec2 q) { return c.a + c.ab * clamp01(dot(q - c.a, c.ab) / c.ab2); };

    // Square blocks of vertices: only the chords that could be nearest to some vertex of a block
    // are measured for it. The nearest is measured first-found among equals, as in chord order.
    const int block = 16;
    std::vector<const Chord*> near;
    for (int bj = 0; bj < n; bj += block) {
        for (int bi = 0; bi < n; bi += block) {
            int i1 = std::min(n, bi + block), j1 = std::min(n, bj + block);
            Vec2 centre{(bi + i1 - 1) * 0.5 * spacing, (bj + j1 - 1) * 0.5 * spacing};
            double half_diagonal = (block - 1) * spacing * 0.7072;
            double bound = kCourseReach;  // no vertex of the block is farther from its nearest
            std::vector<double> from_centre(chords.size());
            for (size_t c = 0; c < chords.size(); ++c) {
                Vec2 off = centre - foot_of(chords[c], centre);
                from_centre[c] = std::sqrt(dot(off, off));
                bound = std::min(bound, from_centre[c] + half_diagonal);
            }
            near.clear();
            for (size_t c = 0; c < chords.size(); ++c)
                if (from_centre[c] - half_diagonal <= bound) near.push_back(&chords[c]);
            for (int j = bj; j < j1; ++j) {
                for (int i = bi; i < i1; ++i) {
                    Vec2 q{i * spacing, j * spacing};
                    size_t v = size_t(j) * size_t(n) + size_t(i);
                    for (const Chord* c : near) {
                        double t = clamp01(dot(q - c->a, c->ab) / c->ab2);
                        Vec2 off = q - (c->a + c->ab * t);
                        double dist = std::sqrt(dot(off, off));
                        if (dist >= map.distance[v]) continue;
                        map.distance[v] = float(dist);
                        map.path[v] = int8_t(c->path);
                        map.s[v] = float(c->sa + (c->sb - c->sa) * t);
                        map.d[v] = float(dot(off, c->side));
                    }
                }
            }
        }
    }
    return map;
}

std::vector<float> course_heights(const Course& course, const CourseMap& map) {
    std::vector<float> heights(map.distance.size());
    double extent = (map.n - 1) * map.spacing;
    // The start area is a level pad at the height the field has at the gate, so that bikes
    // lined up there stand still and every gate position starts on equal terms.
    const Vec2 gate = sample_at(course.paths[0], course.gate_s).p;
    const double pad_level = field_level(course.field, gate.x, gate.z);
    const double pad_end = course.gate_s + 25;
    for (int j = 0; j < map.n; ++j) {
        for (int i = 0; i < map.n; ++i) {
            size_t v = size_t(j) * size_t(map.n) + size_t(i);
            double x = i * map.spacing, z = j * map.spacing;
            double around = hills(course.field, x, z, extent);
            double shaped = 0;
            double level = field_level(course.field, x, z);
            if (map.path[v] >= 0) {
                int p = map.path[v];
                if (p == 0) {
                    double pad = (1 - smoothstep(pad_end, pad_end + 40, map.s[v])) *
                                 (1 - smoothstep(course.start_half_width + 2,
                                                 course.start_half_width + 30, map.distance[v]));
                    level = interpolate(level, pad_level, pad);
                }
                // The graded course and its shoulders stay level; the hills start beyond. The
                // same distance for every path keeps the ground continuous where two meet.
                around *= smoothstep(course.start_half_width + 4, course.start_half_width + 50,
                                     map.distance[v]);
                shaped = feature_height(course, p, map.s[v], map.d[v], map.distance[v]);
            }
            heights[v] = float(level + std::max(around, shaped));
        }
    }
    return heights;
}

std::vector<Surface> corner_surfaces(const Course& course, const CourseMap& map) {
    int corners = (map.n - 1) / 2 + 1;
    std::vector<Surface> surfaces(size_t(corners) * size_t(corners), Surface::Grass);
    for (int b = 0; b < corners; ++b) {
        for (int a = 0; a < corners; ++a) {
            size_t v = size_t(2 * b) * size_t(map.n) + size_t(2 * a);
            int p = map.path[v];
            double x = 2 * a * map.spacing, z = 2 * b * map.spacing;
            Surface& out = surfaces[size_t(b) * size_t(corners) + size_t(a)];
            // Bare patches of the base surface in the grass, where the wind has blown it open.
            if (course.bare_share > 0 &&
                fractal_noise(x / 70, z / 70, 37, 3, 0.5) > 1 - course.bare_share)
                out = course.base_surface;
            if (p < 0) continue;
            double s = map.s[v], dist = map.distance[v];
            double hw = half_width_at(course, p, s);
            Surface track = surface_at(course, p, s);
            // A ragged edge where the grass has been ridden back, wider beside hard-pack so that
            // the two never meet at a tile.
            double fringe = 1.2 + 2.0 * value_noise(x / 9, z / 9, 31);
            if (track == Surface::HardPack) fringe += 3;
            fringe += course.fringe * value_noise(x / 23, z / 23, 41);
            if (dist <= hw - 0.5)
                out = track;
            else if (dist <= hw + fringe || feature_height(course, p, s, map.d[v], dist) > 0.3)
                out = course.base_surface;
        }
    }
    return surfaces;
}

std::vector<uint8_t> sun_visibility(const HeightField& hf, const float sun[3]) {
    std::vector<uint8_t> visible(size_t(hf.n) * size_t(hf.n), 255);
    double across = std::sqrt(double(sun[0]) * sun[0] + double(sun[2]) * sun[2]);
    if (across < 1e-6) return visible;  // the sun overhead casts no shadow
    double dx = sun[0] / across, dz = sun[2] / across;
    double rise = sun[1] / across;  // the sun's gradient above the horizon
    const double soft = 0.06;
    for (int j = 0; j < hf.n; ++j) {
        for (int i = 0; i < hf.n; ++i) {
            double x = i * double(hf.spacing), z = j * double(hf.spacing);
            double h = vertex_height(hf, i, j);
            double horizon = -1e9;
            // Nothing farther than this can rise above the sun's line.
            double reach = rise > soft ? (hf.max_height - h) / (rise - soft) : double(hf.extent);
            for (double t = hf.spacing; t <= reach; t += hf.spacing) {
                double g = (elevation_at(hf, float(x + dx * t), float(z + dz * t)) - h) / t;
                horizon = std::max(horizon, g);
            }
            double shade = smoothstep(rise - soft, rise + soft, horizon);
            visible[size_t(j) * size_t(hf.n) + size_t(i)] = uint8_t(255 - int(255 * shade + 0.5));
        }
    }
    return visible;
}

JumpSpeeds jump_speeds(const HeightField& ground, const Course& course, const Jump& jump) {
    const CoursePath& path = course.paths[size_t(jump.path)];
    auto height = [&](double s) {
        const PathSample& at = sample_at(path, s);
        return double(elevation_at(ground, float(at.p.x), float(at.p.z)));
    };
    auto slope = [&](double s) { return exact_atan2(height(s + 0.25) - height(s - 0.25), 0.5); };
    JumpSpeeds out;
    out.launch = exact_atan2(height(jump.lip) - height(jump.lip - 2), 2);
    const double cos_launch = exact_cos(out.launch), sin_launch = exact_sin(out.launch);
    const double lip_height = height(jump.lip);
    // Where a flight from the lip at `speed` comes down, and whether it meets the landing.
    auto lands_well = [&](double speed) {
        const double vx = speed * cos_launch, vy = speed * sin_launch;
        for (double x = 1; x < 150; x += 0.05) {
            const double t = x / vx;
            if (lip_height + vy * t - 16 * t * t > height(jump.lip + x)) continue;
            if (x < jump.knuckle - jump.lip) return false;  // cased
            const double ground_angle = slope(jump.lip + x);
            return ground_angle < degrees(-12) &&
                   std::fabs(exact_atan2(vy - 32 * t, vx) - ground_angle) <= degrees(12);
        }
        return false;
    };
    for (int k = 0; k < 750; ++k) {
        const double v = 15 + 0.1 * k;
        if (lands_well(v)) {
            if (out.slowest == 0) out.slowest = v;
            out.fastest = v;
        } else if (out.slowest != 0) {
            break;
        }
    }
    return out;
}
