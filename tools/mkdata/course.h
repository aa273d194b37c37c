#pragma once
// The course of a track as geometry: centre lines with their widths and surfaces, the jumps,
// whoops and berms shaped along them, the starting gate and the checkpoints. Coordinates are the
// track's: feet, x and z across the field, y up. The terrain and every track file are built from
// this record.
#include <cstdint>
#include <string>
#include <vector>

struct Vec2 {
    double x = 0, z = 0;
};
inline Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.z + b.z}; }
inline Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.z - b.z}; }
inline Vec2 operator*(Vec2 a, double s) { return {a.x * s, a.z * s}; }
inline double dot(Vec2 a, Vec2 b) { return a.x * b.x + a.z * b.z; }
inline double cross(Vec2 a, Vec2 b) { return a.x * b.z - a.z * b.x; }
// The rider's left when travelling along `t` (y up): a positive lateral offset.
inline Vec2 left_of(Vec2 t) { return {t.z, -t.x}; }

enum class Surface : uint8_t { Grass, Dirt, HardPack, Sand };

inline constexpr double kPathStep = 0.25;  // distance between centre-line samples

struct PathSample {
    Vec2 p;                // on the centre line
    Vec2 t;                // unit direction of travel
    double s = 0;          // distance along the path
    double curvature = 0;  // 1/radius; positive when the path turns to the left
};

struct CoursePath {
    std::string name;
    std::vector<PathSample> samples;  // every kPathStep from s = 0 (the last step may be shorter)
    bool closed = false;
    double length = 0;
};

// A straight from corner to corner, rounded at each inner corner by an arc of the given radius.
// A closed path also rounds its first corner and starts where that arc ends.
CoursePath make_path(const std::string& name, const std::vector<Vec2>& corners,
                     const std::vector<double>& radii, bool closed);

// The sample nearest s (wrapping on a closed path).
const PathSample& sample_at(const CoursePath& path, double s);

// A height profile along a path, from `s0`: heights every kProfileStep feet. Beside the course its
// sides fall away at `side_slope` (a gradient) from the edge of the track.
inline constexpr double kProfileStep = 0.05;
struct Mound {
    std::string name;
    int path = 0;
    double s0 = 0;
    std::vector<double> heights;
    double side_slope = 0.8;
    double length() const { return double(heights.size() - 1) * kProfileStep; }
    double height_at(double along) const;  // 0 outside the profile
};

// The banked outside of a turn: the track rises toward the outside edge, reaches `edge_angle`
// there (radians), tops out in a lip and falls away behind it. It fades in before the arc and out
// after it.
struct Berm {
    int path = 0;
    double s_in = 0, s_out = 0;  // where the arc starts and ends
    int outside = 1;             // +1: the outside is to the rider's left, -1: to the right
    double bank_start = -3.5;    // lateral offset (toward the outside) where the bank begins
    double edge_angle = 0.5;
    double lip = 2;              // width of the rounded lip beyond the edge
    double back_slope = 0.84;    // gradient of the back side
};

// An off-camber corner: the track falls toward the outside of the turn at `gradient`, the inside
// edge standing highest with a short shoulder before the ground drops away behind it. It fades
// in before the arc and out after it, as a berm does.
struct Camber {
    int path = 0;
    double s_in = 0, s_out = 0;
    int outside = 1;  // as for a berm
    double gradient = 0.12;
};

// A turn of the lap: from where it starts bending to where it straightens, to the rider's left
// (+1) or right. Two arcs bending the same way with only a few feet between them are one turn,
// a hairpin.
struct Turn {
    double s_in = 0, s_out = 0;
    int direction = 1;
};

// The turns of a path, in the order ridden.
std::vector<Turn> find_turns(const CoursePath& path);

// Where a rider leaves the ground and where the landing slope begins, for every jump meant to be
// cleared (along the path's centre line).
struct Jump {
    std::string name;
    int path = 0;
    double lip = 0;
    double knuckle = 0;
};

struct SurfaceRange {
    int path = 0;
    double s0 = 0, s1 = 0;
    Surface surface = Surface::HardPack;
};

struct CourseCheckpoint {
    int path = 0;
    double s = 0;
    double radius = 18;
};

// The lie of the land under a course: round hills it climbs over and a gentle undulation, and
// away from it rolling hills that grow into a bank round the edge of the field.
struct FieldHill {
    double x = 0, z = 0, radius = 0, height = 0;
};
struct FieldShape {
    std::vector<FieldHill> hills;
    double undulation = 2;        // ft either way
    double undulation_scale = 180;  // ft
    double rolling = 5;           // ft, of the hills away from the course
    double edge_rolling = 10;     // added toward the edge of the field
    double edge_bank = 18;        // ft the bank rises at the very edge
};

struct Course {
    std::vector<CoursePath> paths;
    std::vector<Turn> turns;  // of the lap (path 1), in the order ridden
    std::vector<Mound> mounds;
    std::vector<Berm> berms;
    std::vector<Camber> cambers;
    std::vector<Jump> jumps;
    std::vector<SurfaceRange> surfaces;  // the track is `base_surface` elsewhere
    Surface base_surface = Surface::Dirt;  // of the track and the fringe beside it
    double grip = 1.0;  // the base surface's friction coefficient at riding slip
    double drag = 0;    // ft/s^2 the base surface's rolling resistance takes from a bike beyond dirt's
    double fringe = 0;  // ft the base surface spreads beyond the usual ragged edge
    double bare_share = 0;  // of the field away from the course where the base shows through
    FieldShape field;
    double half_width = 12;              // of the racing surface
    // The start: path 0 is the start straight, which joins the lap at its end.
    double gate_s = 0;             // where the start positions stand on path 0
    int gate_segments = 8;
    double gate_spacing = 4;       // between neighbouring start positions
    double start_half_width = 18;  // of the start area around the gate
    double start_taper_end = 0;    // where the start straight has narrowed to the track width
    std::vector<CourseCheckpoint> checkpoints;
    std::vector<int> first_lap;    // checkpoint numbers
    std::vector<int> normal_lap;
};

// Along the lap: the middle of turn `turn`, and `distance` ft past its exit.
double turn_middle(const Course& course, int turn);
double past_turn(const Course& course, int turn, double distance);

// Half the track width of `path` at s.
double half_width_at(const Course& course, int path, double s);
Surface surface_at(const Course& course, int path, double s);

// How far the mounds, berms and cambers of `path` rise above the ground at distance `s` along it and
// lateral offset `d` (positive to the left); `distance` is the distance from the centre line.
double feature_height(const Course& course, int path, double s, double d, double distance);

// The start position i (0 = leftmost when facing the gate) and the heading every rider there
// faces, in radians as the timing gates store it: riders look along -(sin a, cos a).
Vec2 start_position(const Course& course, int i);
double start_heading(const Course& course);

// "rabbithill": about 2100 ft of course in a 512 ft field.
Course make_rabbithill_course();

// Pieces for laying out a course: the lap's turns and the heights along a jump.
struct ProfileBuilder {
    std::vector<double> h{0.0};

    double x() const { return double(h.size() - 1) * kProfileStep; }
    double y() const { return h.back(); }
    void step(double angle);
    // The slope angle changes linearly over a bend and stays put over a ramp.
    void bend(double length, double a0, double a1);
    void flat(double length) { bend(length, 0, 0); }
    void flat_to(double x_end) { flat(x_end - x()); }
    // A concave toe from level ground into a straight face that reaches `height`.
    void ramp_up(double angle, double toe, double height);
    // A straight fall at `angle` (positive) that runs out through a concave toe onto level
    // ground.
    void ramp_down(double angle, double toe);
};
Mound make_mound(const char* name, int path, double s0, const ProfileBuilder& profile,
                 double side_slope);
// A double jump starting `at` along `path`: a 27-degree lip, a gap, and a landing that stands
// higher than the lip.
void add_double(Course& course, int path, double at);
// Evenly spaced rounded humps: whoops when short and close, rollers when long.
ProfileBuilder waves(int count, double wavelength, double height);
