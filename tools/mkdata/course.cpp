#include "course.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "exact_math.h"

namespace {

Vec2 unit(Vec2 v) {
    double len = std::sqrt(dot(v, v));
    return v * (1.0 / len);
}

// v turned by `angle` toward its left.
Vec2 turn_left(Vec2 v, double angle) {
    double c = exact_cos(angle), s = exact_sin(angle);
    return {v.x * c + v.z * s, -v.x * s + v.z * c};
}

// One straight or arc of a path.
struct Piece {
    double s0 = 0, length = 0;
    Vec2 start, direction;  // where it starts and the direction of travel there
    double radius = 0;      // 0 for a straight
    int turn = 0;           // +1 left, -1 right
};

PathSample sample_piece(const Piece& piece, double along) {
    PathSample sample;
    sample.s = piece.s0 + along;
    if (piece.radius == 0) {
        sample.p = piece.start + piece.direction * along;
        sample.t = piece.direction;
        return sample;
    }
    double angle = piece.turn * along / piece.radius;
    Vec2 centre = piece.start + left_of(piece.direction) * (piece.turn * piece.radius);
    sample.p = centre + turn_left(piece.start - centre, angle);
    sample.t = turn_left(piece.direction, angle);
    sample.curvature = piece.turn / piece.radius;
    return sample;
}

[[noreturn]] void bad_layout(const std::string& path, size_t corner) {
    fprintf(stderr, "tarvex-mkdata: the arcs of path %s overlap at corner %zu\n", path.c_str(),
            corner);
    abort();
}

}  // namespace

CoursePath make_path(const std::string& name, const std::vector<Vec2>& corners,
                     const std::vector<double>& radii, bool closed) {
    const size_t n = corners.size();
    auto corner = [&](size_t i) { return corners[(i + n) % n]; };

    // Where each rounded corner's arc begins and ends.
    struct Rounding {
        Vec2 entry, exit, in, out;
        double radius = 0, angle = 0;
        int turn = 0;
    };
    std::vector<Rounding> round(n);
    for (size_t i = 0; i < n; ++i) {
        if (!closed && (i == 0 || i == n - 1)) {
            round[i].entry = round[i].exit = corners[i];
            continue;
        }
        Rounding& r = round[i];
        r.in = unit(corner(i) - corner(i - 1));
        r.out = unit(corner(i + 1) - corner(i));
        r.angle = exact_atan2(std::fabs(cross(r.in, r.out)), dot(r.in, r.out));
        r.turn = cross(r.in, r.out) < 0 ? 1 : -1;
        r.radius = radii[i];
        double reach = r.radius * std::fabs(cross(r.in, r.out)) / (1 + dot(r.in, r.out));
        r.entry = corners[i] - r.in * reach;
        r.exit = corners[i] + r.out * reach;
    }

    std::vector<Piece> pieces;
    double s = 0;
    auto add_straight = [&](Vec2 from, Vec2 to, size_t at) {
        double length = std::sqrt(dot(to - from, to - from));
        if (dot(to - from, corner(at + 1) - corner(at)) < 0) bad_layout(name, at);
        if (length <= 0) return;
        pieces.push_back({s, length, from, unit(to - from), 0, 0});
        s += length;
    };
    auto add_arc = [&](const Rounding& r) {
        double length = r.radius * r.angle;
        pieces.push_back({s, length, r.entry, r.in, r.radius, r.turn});
        s += length;
    };
    size_t last = closed ? n : n - 1;
    for (size_t i = 0; i < last; ++i) {
        size_t next = (i + 1) % n;
        add_straight(round[i].exit, round[next].entry, i);
        if (closed || next != n - 1) add_arc(round[next]);
    }

    CoursePath path;
    path.name = name;
    path.closed = closed;
    path.length = s;
    std::vector<double> stations;
    for (int k = 0; k * kPathStep < s; ++k) stations.push_back(k * kPathStep);
    if (!closed) stations.push_back(s);
    size_t piece = 0;
    for (double at : stations) {
        while (piece + 1 < pieces.size() && at >= pieces[piece + 1].s0) ++piece;
        double along = at - pieces[piece].s0;
        if (along > pieces[piece].length) along = pieces[piece].length;
        path.samples.push_back(sample_piece(pieces[piece], along));
        path.samples.back().s = at;
    }
    return path;
}

const PathSample& sample_at(const CoursePath& path, double s) {
    long count = long(path.samples.size());
    long k = long(std::floor(s / kPathStep + 0.5));
    if (path.closed) {
        k %= count;
        if (k < 0) k += count;
    } else {
        k = k < 0 ? 0 : (k >= count ? count - 1 : k);
    }
    return path.samples[size_t(k)];
}

std::vector<Turn> find_turns(const CoursePath& path) {
    const double hairpin_gap = 20;  // a shorter straight between two arcs leaves one turn
    std::vector<Turn> turns;
    for (const PathSample& sample : path.samples) {
        if (sample.curvature == 0) continue;
        int direction = sample.curvature > 0 ? 1 : -1;
        if (turns.empty() || turns.back().direction != direction ||
            sample.s - turns.back().s_out > hairpin_gap)
            turns.push_back({sample.s, sample.s, direction});
        turns.back().s_out = sample.s;
    }
    return turns;
}

void ProfileBuilder::step(double angle) { h.push_back(h.back() + exact_tan(angle) * kProfileStep); }

void ProfileBuilder::bend(double length, double a0, double a1) {
    int n = int(length / kProfileStep + 0.5);
    for (int k = 0; k < n; ++k) step(a0 + (a1 - a0) * (k + 0.5) / n);
}

void ProfileBuilder::ramp_up(double angle, double toe, double height) {
    bend(toe, 0, angle);
    while (y() < height) step(angle);
}

void ProfileBuilder::ramp_down(double angle, double toe) {
    ProfileBuilder trial;
    trial.bend(toe, -angle, 0);
    double toe_drop = -trial.y();
    while (y() > toe_drop) step(-angle);
    bend(toe, -angle, 0);
    for (double& v : h) v = v < 0 ? 0 : v;
    h.push_back(0);
}

Mound make_mound(const char* name, int path, double s0, const ProfileBuilder& profile,
                 double side_slope) {
    Mound mound;
    mound.name = name;
    mound.path = path;
    mound.s0 = s0;
    mound.heights = profile.h;
    for (double& v : mound.heights) v = v < 0 ? 0 : v;
    mound.side_slope = side_slope;
    return mound;
}

void add_double(Course& course, int path, double at) {
    // The landing stands higher than the lip, which gives a longer landing slope.
    ProfileBuilder face;
    face.ramp_up(degrees(40), 2, 7);
    const double lip_to_knuckle = 28;
    ProfileBuilder dbl;
    dbl.ramp_up(degrees(27), 4, 5.5);
    double lip = dbl.x();
    dbl.bend(1.0, degrees(27), degrees(-38));
    dbl.ramp_down(degrees(38), 2);
    dbl.flat_to(lip + lip_to_knuckle - 2.5 - face.x());
    dbl.ramp_up(degrees(40), 2, 7);
    dbl.bend(1.0, degrees(40), 0);
    dbl.flat(1.5);
    double knuckle = dbl.x();
    dbl.bend(2, 0, degrees(-22));
    dbl.ramp_down(degrees(22), 6);
    course.mounds.push_back(make_mound("double", path, at, dbl, 0.8));
    course.jumps.push_back({"double", path, at + lip, at + knuckle});
}

ProfileBuilder waves(int count, double wavelength, double height) {
    ProfileBuilder profile;
    profile.h.clear();
    int n = int(count * wavelength / kProfileStep + 0.5);
    for (int k = 0; k <= n; ++k)
        profile.h.push_back(height * (0.5 - 0.5 * exact_cos(2 * kPi * k * kProfileStep / wavelength)));
    return profile;
}

double Mound::height_at(double along) const {
    if (along < 0 || along > length()) return 0;
    double f = along / kProfileStep;
    size_t k = size_t(f);
    if (k + 1 >= heights.size()) return heights.back();
    double t = f - double(k);
    return heights[k] + (heights[k + 1] - heights[k]) * t;
}

double turn_middle(const Course& course, int turn) {
    const Turn& t = course.turns[size_t(turn)];
    return (t.s_in + t.s_out) / 2;
}

double past_turn(const Course& course, int turn, double distance) {
    return course.turns[size_t(turn)].s_out + distance;
}

double half_width_at(const Course& course, int path, double s) {
    if (path != 0) return course.half_width;
    double start_end = course.gate_s + 25;
    return interpolate(course.start_half_width, course.half_width,
                smoothstep(start_end, course.start_taper_end, s));
}

Surface surface_at(const Course& course, int path, double s) {
    for (const SurfaceRange& range : course.surfaces)
        if (range.path == path && s >= range.s0 && s <= range.s1) return range.surface;
    return course.base_surface;
}

double feature_height(const Course& course, int path, double s, double d, double distance) {
    double hw = half_width_at(course, path, s);
    double beyond_edge = distance > hw ? distance - hw : 0;
    double height = 0;
    for (const Mound& mound : course.mounds) {
        if (mound.path != path) continue;
        double h = mound.height_at(s - mound.s0) - mound.side_slope * beyond_edge;
        if (h > height) height = h;
    }
    // Berms and cambers build up over the 20 ft around each end of their turn.
    auto strength_at = [s](double s_in, double s_out) {
        return smoothstep(s_in - 15, s_in + 5, s) * (1 - smoothstep(s_out - 5, s_out + 15, s));
    };
    for (const Berm& berm : course.berms) {
        if (berm.path != path) continue;
        double strength = strength_at(berm.s_in, berm.s_out);
        double e = berm.outside * d;
        if (strength <= 0 || e <= berm.bank_start) continue;
        double bank_width = hw - berm.bank_start;
        double edge_slope = exact_tan(berm.edge_angle);
        double edge_height = edge_slope * bank_width / 2;
        double crest = edge_height + edge_slope * berm.lip / 2;
        double h;
        if (e <= hw) {
            h = edge_slope / (2 * bank_width) * (e - berm.bank_start) * (e - berm.bank_start);
        } else if (e <= hw + berm.lip) {
            double u = e - hw;
            h = edge_height + edge_slope * u - edge_slope * u * u / (2 * berm.lip);
        } else {
            h = crest - berm.back_slope * (e - hw - berm.lip);
        }
        h *= strength;
        if (h > height) height = h;
    }
    for (const Camber& camber : course.cambers) {
        if (camber.path != path) continue;
        double strength = strength_at(camber.s_in, camber.s_out);
        if (strength <= 0) continue;
        // Measured from the outside edge toward the inside.
        double in = hw - camber.outside * d;
        const double shoulder = 3, back_slope = 0.5;
        double h = camber.gradient * std::min(in, 2 * hw + shoulder);
        if (in > 2 * hw + shoulder) h -= back_slope * (in - 2 * hw - shoulder);
        h *= strength;
        if (h > height) height = h;
    }
    return height;
}

Vec2 start_position(const Course& course, int i) {
    const PathSample& gate = sample_at(course.paths[0], course.gate_s);
    double offset = ((course.gate_segments - 1) * 0.5 - i) * course.gate_spacing;
    return gate.p + left_of(gate.t) * offset;
}

double start_heading(const Course& course) {
    Vec2 t = sample_at(course.paths[0], course.gate_s).t;
    return exact_atan2(-t.x, -t.z);
}

Course make_rabbithill_course() {
    Course course;
    course.half_width = 12;
    course.start_half_width = 18;
    course.gate_s = 60;
    course.start_taper_end = course.gate_s + 120;
    // A gentle rise in the middle, the hill the track is named after.
    course.field.hills = {{240, 175, 150, 10}};

    // The lap, from where the last turn sweeps onto the start straight, laid into the field the
    // way the ground and the fences let it run: up the east side and across the top, down the
    // west side into a hairpin, back up over the hill in the middle and through an S down to the
    // start. Corners are listed with the radius of the turn there.
    const Vec2 join{250, 440};
    const std::vector<Vec2> lap = {join,       {452, 440}, {430, 215}, {362, 60},
                                   {178, 96},  {88, 68},   {56, 360},  {120, 385},
                                   {178, 172}, {326, 118}, {362, 292}, {262, 322}};
    const std::vector<double> radii = {34, 40, 80, 30, 90, 34, 30, 30, 34, 40, 40, 30};
    CoursePath loop = make_path("lap", lap, radii, true);
    course.turns = find_turns(loop);
    const std::vector<Turn>& turns = course.turns;

    // The start straight: from the back of the start area, through the gate, to the join.
    Vec2 join_exit = loop.samples[0].p;
    CoursePath lead = make_path("start", {{50, 440}, join_exit}, {0, 0}, false);
    course.paths = {lead, loop};
    const int kLead = 0, kLap = 1;

    auto after = [&](int turn, double distance) { return turns[size_t(turn)].s_out + distance; };

    // Out of turn 1 up the east side: a tabletop.
    {
        const double at = after(0, 40);
        ProfileBuilder table;
        table.ramp_up(degrees(26), 4, 5.5);
        double lip = table.x();
        table.bend(1.5, degrees(26), 0);
        table.flat(22);
        double knuckle = table.x();
        table.bend(2, 0, degrees(-22));
        table.ramp_down(degrees(22), 5);
        course.mounds.push_back(make_mound("tabletop", kLap, at, table, 0.8));
        course.jumps.push_back({"tabletop", kLap, at + lip, at + knuckle});
    }
    // Past the sweeper, a double.
    add_double(course, kLap, after(1, 30));
    // Across the top, the whoops, ending before the sweeper.
    course.mounds.push_back(make_mound("whoops", kLap, after(2, 14), waves(11, 10.5, 1.0), 0.6));
    // Down the west side: a rhythm section of four kickers, ridden as two doubles, each landing
    // on the back of the next kicker, with room between them to settle the bike.
    {
        const double kicker_at[] = {0, 24, 62, 86};
        const double at = after(4, 60);
        ProfileBuilder rhythm;
        std::vector<double> lips, knuckles;
        for (int i = 0; i < 4; ++i) {
            rhythm.flat_to(kicker_at[i]);
            rhythm.ramp_up(degrees(23), 2.5, 3.2);
            lips.push_back(rhythm.x());
            rhythm.bend(1.5, degrees(23), 0);
            rhythm.flat(1.5);
            knuckles.push_back(rhythm.x());
            rhythm.bend(1.5, 0, degrees(-19));
            rhythm.ramp_down(degrees(19), 3);
        }
        course.mounds.push_back(make_mound("rhythm", kLap, at, rhythm, 0.8));
        for (int i = 0; i < 4; i += 2)
            course.jumps.push_back({"rhythm " + std::to_string(i / 2 + 1), kLap,
                                    at + lips[size_t(i)], at + knuckles[size_t(i) + 1]});
    }
    // Out of the hairpin and up the hill over two rollers, and a small tabletop along its top.
    course.mounds.push_back(make_mound("rollers", kLap, after(5, 35), waves(2, 28, 2.5), 0.35));
    {
        const double at = after(6, 18);
        ProfileBuilder hop;
        hop.ramp_up(degrees(22), 3, 3.5);
        double lip = hop.x();
        hop.bend(1, degrees(22), 0);
        hop.flat(12);
        double knuckle = hop.x();
        hop.bend(1.5, 0, degrees(-18));
        hop.ramp_down(degrees(18), 4);
        course.mounds.push_back(make_mound("hilltop table", kLap, at, hop, 0.8));
        course.jumps.push_back({"hilltop table", kLap, at + lip, at + knuckle});
    }

    // How each turn is shaped. The two sweepers are fast enough flat, the turn on the hill's
    // shoulder and the end of the S fall away to the outside, and the last turn is flat because
    // the start area is its outside.
    enum class Shaping { Berm, Flat, OffCamber };
    struct TurnShaping {
        Shaping kind;
        double bank = 0;  // of a berm's edge, degrees
    };
    const TurnShaping shaping[] = {
        {Shaping::Berm, 30}, {Shaping::Flat},      {Shaping::Berm, 28}, {Shaping::Flat},
        {Shaping::Berm, 28}, {Shaping::Berm, 26},  {Shaping::OffCamber}, {Shaping::Berm, 26},
        {Shaping::Berm, 22}, {Shaping::OffCamber}, {Shaping::Flat},
    };
    if (std::size(shaping) != turns.size()) {
        fprintf(stderr, "tarvex-mkdata: rabbithill has %zu turns, shaped for %zu\n", turns.size(),
                std::size(shaping));
        abort();
    }
    for (size_t i = 0; i < turns.size(); ++i) {
        const Turn& turn = turns[i];
        if (shaping[i].kind == Shaping::Berm) {
            Berm berm;
            berm.path = kLap;
            berm.s_in = turn.s_in;
            berm.s_out = turn.s_out;
            berm.outside = -turn.direction;
            berm.edge_angle = degrees(shaping[i].bank);
            berm.bank_start = i == 0 ? -4 : -2;
            course.berms.push_back(berm);
        } else if (shaping[i].kind == Shaping::OffCamber) {
            course.cambers.push_back({kLap, turn.s_in, turn.s_out, -turn.direction, 0.12});
        }
    }

    // Hard-pack from the back of the start area to turn 1.
    course.surfaces.push_back({kLead, 0, lead.length, Surface::HardPack});
    course.surfaces.push_back({kLap, 0, turns[0].s_in - 8, Surface::HardPack});

    // Checkpoint 0 is on the start straight, the last one is the finish line; the others sit on
    // the legs, away from where the course doubles back on itself.
    course.checkpoints = {
        {kLead, course.gate_s + 45}, {kLap, after(0, 30)},  {kLap, after(1, 60)},
        {kLap, after(2, 70)},        {kLap, after(4, 110)}, {kLap, after(5, 70)},
        {kLap, after(6, 45)},        {kLap, after(7, 45)},  {kLap, after(9, 30)},
        {kLap, 60},
    };
    for (int i = 0; i < 10; ++i) course.first_lap.push_back(i);
    for (int i = 1; i < 10; ++i) course.normal_lap.push_back(i);
    return course;
}
