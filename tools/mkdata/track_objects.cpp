#include "track_objects.h"

#include <algorithm>
#include <cmath>

#include "course_terrain.h"
#include "exact_math.h"
#include "noise.h"
#include "output_files.h"
#include "track/billboards.h"
#include "track/flaggers.h"
#include "track/statues.h"
#include "track/track_files.h"

namespace {

struct Colour {
    int r, g, b;
};

struct Canvas {
    Image image;
    Canvas(int width, int height) {
        image.width = width;
        image.height = height;
        image.channels = 4;
        image.pixels.assign(size_t(width) * size_t(height) * 4, 0);
    }
    // Row 0 is the top of the picture.
    void put(int x, int y, Colour c, double shade = 1) {
        if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
        uint8_t* p = &image.pixels[(size_t(y) * size_t(image.width) + size_t(x)) * 4];
        p[0] = uint8_t(std::clamp(int(c.r * shade), 0, 255));
        p[1] = uint8_t(std::clamp(int(c.g * shade), 0, 255));
        p[2] = uint8_t(std::clamp(int(c.b * shade), 0, 255));
        p[3] = 255;
    }
    void rect(int x0, int y0, int x1, int y1, Colour c) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) put(x, y, c);
    }
    void disc(double cx, double cy, double r, Colour c) {
        for (int y = int(cy - r) - 1; y <= int(cy + r) + 1; ++y)
            for (int x = int(cx - r) - 1; x <= int(cx + r) + 1; ++x)
                if ((x + 0.5 - cx) * (x + 0.5 - cx) + (y + 0.5 - cy) * (y + 0.5 - cy) <= r * r) put(x, y, c);
    }
    // A line `width` pixels thick.
    void line(double x0, double y0, double x1, double y1, double width, Colour c) {
        const int steps = int(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0)) * 2) + 1;
        for (int i = 0; i <= steps; ++i) {
            const double f = double(i) / steps;
            disc(x0 + (x1 - x0) * f, y0 + (y1 - y0) * f, width / 2, c);
        }
    }
};

constexpr Colour kSkin{224, 180, 140}, kPants{40, 45, 60}, kBoots{25, 25, 25}, kWhite{240, 240, 240},
    kBlack{20, 20, 20}, kYellow{245, 210, 20}, kGreen{30, 150, 60};

// A marshal 32 x 64 pixels, facing the viewer, in a shirt of `shirt`; the arms end at the given
// hand positions (pixels). Legs apart when `walking`.
void person(Canvas& c, Colour shirt, double left_hand_x, double left_hand_y, double right_hand_x,
            double right_hand_y, bool walking) {
    const double spread = walking ? 4 : 1.5;
    c.line(14, 40, 16 - 2 - spread, 60, 4, kPants);
    c.line(18, 40, 16 + 2 + spread, 60, 4, kPants);
    c.rect(int(16 - 4 - spread), 59, int(16 - spread + 1), 63, kBoots);
    c.rect(int(16 + spread - 1), 59, int(16 + 4 + spread), 63, kBoots);
    c.rect(11, 20, 21, 41, shirt);
    c.line(12, 22, left_hand_x, left_hand_y, 3, shirt);
    c.line(20, 22, right_hand_x, right_hand_y, 3, shirt);
    c.disc(left_hand_x, left_hand_y, 1.6, kSkin);
    c.disc(right_hand_x, right_hand_y, 1.6, kSkin);
    c.rect(14, 16, 18, 20, kSkin);
    c.disc(16, 11, 5, kSkin);
    c.rect(11, 5, 21, 9, kBlack);  // a cap
}

// A flag on a stick held at (x, y), its cloth above the hand to the right.
void flag(Canvas& c, double x, double y, Colour cloth, bool chequered) {
    c.line(x, y + 3, x, y - 14, 1.2, {90, 70, 40});
    for (int fy = 0; fy < 8; ++fy)
        for (int fx = 0; fx < 10; ++fx) {
            const bool dark = chequered && ((fx / 2 + fy / 2) % 2 == 1);
            c.put(int(x) + 1 + fx, int(y) - 14 + fy + fx / 5, dark ? kBlack : cloth);
        }
}

}  // namespace

Image pine_texture() {
    Canvas c(64, 128);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 64; ++x) {
            const double v = (y + 0.5) / 128, u = (x + 0.5) / 64 - 0.5;
            // The trunk below, four tiers of branches above, each widest at its foot.
            if (v > 0.86) {
                if (std::fabs(u) < 0.045 + 0.01 * hash_unit(x, y, 7)) c.put(x, y, {95, 65, 40}, 0.8 + 0.3 * (u + 0.05) * 5);
                continue;
            }
            if (v < 0.03) continue;
            const double tier = std::min(3.0, std::floor((v - 0.03) / 0.2075));
            const double within = (v - 0.03 - tier * 0.2075) / 0.2075 + tier * 0.35;
            const double half = 0.08 + 0.12 * within * (0.75 + 0.25 * tier / 3);
            const double ragged = half * (0.85 + 0.3 * value_noise(x * 0.4, y * 0.4, 11));
            if (std::fabs(u) > ragged) continue;
            const double light = 0.7 + 0.35 * value_noise(x * 0.5, y * 0.5, 12) - 0.6 * u;
            c.put(x, y, {38, 88, 46}, light);
        }
    return c.image;
}

Image leafy_tree_texture() {
    Canvas c(64, 128);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 64; ++x) {
            const double v = (y + 0.5) / 128, u = (x + 0.5) / 64 - 0.5;
            const double trunk = 0.05 + 0.03 * (v - 0.55);
            if (v > 0.5 && std::fabs(u + 0.02 * std::sin(v * 9)) < trunk) {
                c.put(x, y, {100, 75, 50}, 0.75 + 0.25 * hash_unit(x, y, 21));
                continue;
            }
            // A round, lumpy crown.
            const double dx = u / 0.46, dy = (v - 0.36) / 0.34;
            const double r = std::sqrt(dx * dx + dy * dy);
            if (r > 0.8 + 0.25 * fractal_noise(x * 0.12, y * 0.12, 22, 3, 0.5)) continue;
            const double light = 0.65 + 0.4 * fractal_noise(x * 0.25, y * 0.25, 23, 2, 0.5) - 0.3 * (dx + dy) * 0.5;
            c.put(x, y, {70, 120, 45}, light);
        }
    return c.image;
}

Image scrub_texture() {
    Canvas c(64, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            const double v = (y + 0.5) / 32, u = (x + 0.5) / 64 - 0.5;
            // A low, ragged dome of dry twigs and grey-green leaves, thinner at its edges.
            const double dx = u / 0.48, dy = (v - 1) / 0.95;
            const double r = std::sqrt(dx * dx + dy * dy);
            if (r > 0.75 + 0.3 * fractal_noise(x * 0.2, y * 0.2, 51, 3, 0.5)) continue;
            if (hash_unit(x, y, 52) < 0.25 * r) continue;  // gaps between the twigs
            const bool twig = hash_unit(x, y, 53) < 0.12;
            const double light = 0.6 + 0.35 * fractal_noise(x * 0.3, y * 0.3, 54, 2, 0.5) + 0.2 * (1 - v);
            c.put(x, y, twig ? Colour{120, 95, 65} : Colour{128, 130, 82}, light);
        }
    return c.image;
}

Image banner_texture() {
    Canvas c(128, 32);
    c.rect(0, 0, 3, 32, {90, 90, 95});
    c.rect(125, 0, 128, 32, {90, 90, 95});
    for (int y = 1; y < 20; ++y)
        for (int x = 3; x < 125; ++x) {
            const bool border = y < 3 || y >= 18;
            const bool stripe = (x + y) % 24 < 3;
            c.put(x, y, border || stripe ? Colour{170, 170, 170} : kWhite, 0.92 + 0.08 * hash_unit(x, y, 31));
        }
    return c.image;
}

Image start_flagger_texture(int pose) {
    Canvas c(32, 64);
    const Colour shirt{200, 40, 40};
    switch (pose) {
    case 0:  // the board held high: the gate drops soon
        person(c, shirt, 8, 4, 24, 4, false);
        c.rect(5, 0, 27, 6, kWhite);
        c.rect(12, 1, 20, 5, kBlack);
        break;
    case 1:  // the board turned: the gate is dropping
        person(c, shirt, 14, 4, 18, 4, false);
        c.rect(14, 0, 18, 7, kWhite);
        break;
    case 2:  // the board lowered
        person(c, shirt, 7, 34, 25, 34, false);
        c.rect(3, 32, 29, 38, kWhite);
        break;
    case 3:  // walking off
        person(c, shirt, 8, 36, 25, 36, true);
        c.rect(22, 34, 27, 44, kWhite);
        break;
    default:  // standing clear
        person(c, shirt, 9, 38, 23, 38, false);
        break;
    }
    return c.image;
}

Image lap_board_texture(int pose) {
    Canvas c(32, 64);
    const Colour shirt{30, 70, 170};
    switch (pose) {
    case 0:
        person(c, shirt, 9, 38, 23, 38, false);
        break;
    case 1:  // half-way: a board with a diagonal
        person(c, shirt, 8, 10, 24, 10, false);
        c.rect(5, 2, 27, 14, kWhite);
        c.line(8, 12, 24, 4, 2, kBlack);
        break;
    case 2:  // two to go: two crossed sticks
        person(c, shirt, 9, 8, 23, 8, false);
        c.line(5, 3, 27, 13, 2, kWhite);
        c.line(5, 13, 27, 3, 2, kWhite);
        break;
    default:  // the last lap
        person(c, shirt, 9, 38, 17, 14, false);
        flag(c, 17, 14, kWhite, true);
        break;
    }
    return c.image;
}

Image gate_flagger_texture(int pose) {
    Canvas c(32, 64);
    const Colour shirt{240, 140, 20};
    if (pose == 0) {
        person(c, shirt, 9, 38, 23, 38, false);
        c.line(23, 38, 25, 52, 1.2, {90, 70, 40});  // the flag rolled at the side
        c.line(24, 42, 25, 50, 2, kYellow);
    } else {
        person(c, shirt, 9, 38, 18, 12, false);
        flag(c, 18, 12, kYellow, false);
    }
    return c.image;
}

namespace {

// The distance from the nearest centre line at (x, z), or the reach when no line is near.
double course_distance(const CourseMap& map, double x, double z) {
    const int i = std::clamp(int(std::lround(x / map.spacing)), 0, map.n - 1);
    const int j = std::clamp(int(std::lround(z / map.spacing)), 0, map.n - 1);
    const size_t v = size_t(j) * size_t(map.n) + size_t(i);
    return map.path[v] < 0 ? kCourseReach : map.distance[v];
}

// A point beside the lap at distance s, `side` ft to the rider's left (negative: right).
Vec2 beside(const Course& course, int path, double s, double side) {
    const PathSample& p = sample_at(course.paths[size_t(path)], s);
    return p.p + left_of(p.t) * side;
}

// The heading that lays an object's long (x) axis along the path.
float along(const Course& course, int path, double s) {
    const Vec2 t = sample_at(course.paths[size_t(path)], s).t;
    return float(std::atan2(-t.z, t.x));
}

const TrackServices kNoLoaders;

// Whether a point stands at least `margin` ft off every path's racing surface (a bale on the
// outside of one turn may fall on the track where it passes close by again).
bool clear_of_course(const Course& course, Vec2 at, double margin) {
    for (size_t p = 0; p < course.paths.size(); ++p)
        for (const PathSample& s : course.paths[p].samples) {
            const double reach = half_width_at(course, int(p), s.s) + margin;
            if (std::fabs(at.x - s.p.x) < reach && std::fabs(at.z - s.p.z) < reach &&
                (at.x - s.p.x) * (at.x - s.p.x) + (at.z - s.p.z) * (at.z - s.p.z) < reach * reach)
                return false;
        }
    return true;
}

// How far a sample at `s` lies before `to` along a path, wrapping round a closed one; negative
// when it lies after it on an open one.
double distance_before(const CoursePath& path, double s, double to) {
    const double back = to - s;
    return back < 0 && path.closed ? back + path.length : back;
}

// Whether a tree of half width `half` at (x, z) would stand in a camera tower's picture in front
// of a rider on the stretch of course the tower watches (the approach to each of its checkpoints
// from the checkpoint before).
bool in_camera_view(const BuiltTrack& track, double x, double z, double half) {
    constexpr double kNear = 60;
    const double half_view = degrees(35);
    const Course& course = track.course;
    for (const TrackCamera& c : track.cameras)
        for (int gate : c.gates) {
            const CourseCheckpoint& checkpoint = course.checkpoints[size_t(gate)];
            const CoursePath& path = course.paths[size_t(checkpoint.path)];
            double approach = 600;  // ft at most
            for (const CourseCheckpoint& other : course.checkpoints)
                if (&other != &checkpoint && other.path == checkpoint.path) {
                    const double d = distance_before(path, other.s, checkpoint.s);
                    if (d > 0) approach = std::min(approach, d);
                }
            for (const PathSample& s : path.samples) {
                const double back = distance_before(path, s.s, checkpoint.s);
                if (back < 0 || back > approach) continue;
                const Vec2 from{c.x, c.z}, to = s.p - from, tree = Vec2{x, z} - from;
                const double length = std::sqrt(dot(to, to));
                if (length < 1) continue;
                const double along = dot(tree, to) / length;
                if (along <= 0 || along >= length) continue;
                const double across = std::fabs(dot(tree, left_of(to * (1 / length))));
                // Near the tower a tree fills the picture wherever it stands in the field of view
                // (some 35 degrees either side of the rider); further off, only on the sight line.
                const double distance = std::sqrt(dot(tree, tree));
                if (distance < kNear ? std::atan2(across, along) - std::atan2(half, distance) < half_view
                                     : across < half + 3)
                    return true;
            }
        }
    return false;
}

}  // namespace

std::string track_billboards(const BuiltTrack& track) {
    BillboardTable table;
    const HeightField& hf = track.hf;
    const TrackDressing& dressing = track.dressing;
    const Course& course = track.course;
    const std::string folder = "@" + track.dir + "/";
    // The banner the track script colours for the last lap and the flag comes first, so that it is
    // the script's billboard 0: beside the finish line, opposite the lap board.
    const CourseCheckpoint& finish = course.checkpoints.back();
    const Vec2 p = beside(course, finish.path, finish.s, half_width_at(course, finish.path, finish.s) + 6);
    add_billboard(table, hf, kNoLoaders, float(p.x), 0, float(p.z), 3, 4, folder + "banner.png");
    // Trees scattered round the field, well clear of the course and its run-off and out of the
    // camera towers' pictures; on a dry track low scrub stands in for most broad-leaved trees.
    const int cells = dressing.tree_cells;
    for (int cell_z = 0; cell_z < cells; ++cell_z)
        for (int cell_x = 0; cell_x < cells; ++cell_x) {
            const double cell = double(hf.extent) / cells;
            const double x = (cell_x + 0.15 + 0.7 * hash_unit(cell_x, cell_z, 41)) * cell;
            const double z = (cell_z + 0.15 + 0.7 * hash_unit(cell_x, cell_z, 42)) * cell;
            if (course_distance(track.map, x, z) < 45 || hash_unit(cell_x, cell_z, 43) < dressing.bare_cells)
                continue;
            const bool pine = hash_unit(cell_x, cell_z, 44) < dressing.pine_share;
            const bool scrub = !pine && hash_unit(cell_x, cell_z, 46) < dressing.scrub_share;
            const double growth = hash_unit(cell_x, cell_z, 45);
            const float height = float(scrub ? 4 + 3 * growth : (pine ? 28 : 24) + 14 * growth);
            const float aspect = scrub ? 2.0f : pine ? 0.5f : 0.6f;
            if (in_camera_view(track, x, z, height * aspect / 2)) continue;
            add_billboard(table, hf, kNoLoaders, float(x), scrub ? -0.3f : -0.5f, float(z), height, aspect,
                          folder + (scrub ? "scrub.png" : pine ? "pine.png" : "leafytree.png"));
        }
    // Banners along the start straight and the finish, in the sponsors' colours.
    static constexpr const char* kTints[] = {"#d02828#", "#2850c8#", "#f0c814#", "#ffffff#", "#28a050#"};
    const double side = course.start_half_width + 6;
    int banner = 0;
    for (double s = course.gate_s + 20; s < course.start_taper_end && banner < 10; s += 26, ++banner) {
        const double offset = banner % 2 == 0 ? side : -side;
        const Vec2 p = beside(course, 0, s, offset);
        add_billboard(table, hf, kNoLoaders, float(p.x), 0, float(p.z), 3, 4,
                      std::string(kTints[banner % 5]) + folder + "banner.png");
    }
    return billboards_text(table);
}

std::string track_flaggers(const BuiltTrack& track) {
    const Course& course = track.course;
    const std::string folder = "@" + track.dir + "/";
    Flaggers f;
    BillboardTable table;
    // The start flagger stands just beside the start area, ahead of the gate where every rider
    // sees him, and walks further off after the drop.
    const Vec2 a = beside(course, 0, course.gate_s + 10, course.start_half_width + 1);
    const Vec2 b = beside(course, 0, course.gate_s + 10, course.start_half_width + 9);
    StartFlagger& start = f.start;
    start.a[0] = float(a.x), start.a[2] = float(a.z);
    start.b[0] = float(b.x), start.b[2] = float(b.z);
    start.height = 6;
    start.aspect = 0.5f;
    start.walk_time = 3;
    for (int t = 0; t < 5; ++t) start.texture_names.push_back(folder + "startflagger" + std::to_string(t + 1) + ".png");
    start.billboard = 0;
    // The lap board beside the finish line.
    const CourseCheckpoint& finish = course.checkpoints.back();
    const Vec2 board = beside(course, finish.path, finish.s + 4, -(half_width_at(course, finish.path, finish.s) + 6));
    f.lap_board.position[0] = float(board.x), f.lap_board.position[2] = float(board.z);
    f.lap_board.height = 6;
    f.lap_board.aspect = 0.5f;
    for (int t = 0; t < 4; ++t) f.lap_board.texture_names.push_back(folder + "lapboard" + std::to_string(t + 1) + ".png");
    f.lap_board.billboard = 1;
    // A marshal at every other checkpoint of the lap, watching it and the one before.
    for (size_t c = 1; c + 1 < course.checkpoints.size(); c += 2) {
        const CourseCheckpoint& gate = course.checkpoints[c];
        GateFlagger g;
        const Vec2 p = beside(course, gate.path, gate.s, half_width_at(course, gate.path, gate.s) + 7);
        g.position[0] = float(p.x), g.position[2] = float(p.z);
        g.height = 6;
        g.aspect = 0.5f;
        g.gates[0] = int(c);
        g.gates[1] = int(c) - 1;
        g.texture_names[0] = folder + "marshal1.png";
        g.texture_names[1] = folder + "marshal2.png";
        g.billboard = int(f.gate_flaggers.size()) + 2;
        f.gate_flaggers.push_back(g);
    }
    return flaggers_text(f);
}

std::string track_statues(const BuiltTrack& track) {
    const Course& course = track.course;
    const TrackDressing& dressing = track.dressing;
    StatueTable table;
    auto place = [&](int path, double s, double side, double y, const char* model, const std::string& texture) {
        const Vec2 p = beside(course, path, s, side);
        if (!clear_of_course(course, p, 2)) return;
        add_statue(table, track.hf, kNoLoaders, float(p.x), float(y), float(p.z), along(course, path, s), model,
                   texture, "");
    };
    // Straw bales round the outside of every turn, a step beyond the track's edge.
    for (const Turn& turn : course.turns) {
        const double middle = (turn.s_in + turn.s_out) / 2;
        for (double s = middle - dressing.bale_reach; s <= middle + dressing.bale_reach; s += 3.2) {
            const double edge = half_width_at(course, 1, s) + 6;
            place(1, s, -turn.direction * edge, -0.2, "@haybale.jm", "@haybale.png");
        }
    }
    // Tuff blocks either side of the start area behind the gate.
    const std::string tuff[] = {"@tuffblock-red.png", "@tuffblock-white.png", "@tuffblock-blue.png"};
    for (int k = 0; k < 6; ++k) {
        const double s = course.gate_s - 4 + 4.2 * k;
        place(0, s, course.start_half_width + 2, 0, "@tuffblock.jm", tuff[k % 3]);
        place(0, s, -(course.start_half_width + 2), 0, "@tuffblock.jm", tuff[(k + 1) % 3]);
    }
    // Course tape on its stakes along the start straight where it narrows, both sides.
    for (double s = course.gate_s + 40; s + 8 <= std::min(course.start_taper_end, course.paths[0].length); s += 8)
        for (int side : {1, -1}) place(0, s, side * (half_width_at(course, 0, s) + 3), 0, "@tape.jm", "@tape.png");
    // Tape round the inside of the turns, where riders would cut across.
    if (dressing.turn_tape)
        for (const Turn& turn : course.turns)
            for (double s = turn.s_in; s + 8 <= turn.s_out; s += 8)
                place(1, s, turn.direction * (half_width_at(course, 1, s) + 3), 0, "@tape.jm", "@tape.png");
    return statues_text(table);
}

bool write_track_objects(const BuiltTrack& track, const std::string& dir, std::string& problem) {
    auto picture = [&](const std::string& name, const Image& image) {
        return save_png_output(dir + "/" + name, image, problem);
    };
    if (!picture("pine.png", pine_texture()) || !picture("leafytree.png", leafy_tree_texture()) ||
        !picture("banner.png", banner_texture()))
        return false;
    if (track.dressing.scrub_share > 0 && !picture("scrub.png", scrub_texture())) return false;
    for (int t = 0; t < 5; ++t)
        if (!picture("startflagger" + std::to_string(t + 1) + ".png", start_flagger_texture(t))) return false;
    for (int t = 0; t < 4; ++t)
        if (!picture("lapboard" + std::to_string(t + 1) + ".png", lap_board_texture(t))) return false;
    for (int t = 0; t < 2; ++t)
        if (!picture("marshal" + std::to_string(t + 1) + ".png", gate_flagger_texture(t))) return false;
    return save_output(dir + "/billboards", track_billboards(track), problem) &&
           save_output(dir + "/flaggers", track_flaggers(track), problem) &&
           save_output(dir + "/statues", track_statues(track), problem);
}
