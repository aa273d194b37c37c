#pragma once
// The ground of a track built around its course: every grid vertex learns where it lies relative
// to the nearest centre line; the course is graded with its jumps and berms, the field around it
// rolls into hills, and each tile corner gets a surface (the track's, a dirt fringe, grass).
#include <cstdint>
#include <vector>

#include "course.h"

struct HeightField;

// Beyond this distance from every centre line the course has no influence.
inline constexpr double kCourseReach = 72;

// Per grid vertex (row-major, j * n + i): the nearest centre line and where on it.
struct CourseMap {
    int n = 0;
    double spacing = 0;
    std::vector<float> distance;  // to the nearest centre line, at most kCourseReach
    std::vector<int8_t> path;     // -1 when no centre line is within reach
    std::vector<float> s;         // along the nearest path
    std::vector<float> d;         // lateral offset from it, positive to the left
};

CourseMap map_course(const Course& course, int n, double spacing);

// The height of every vertex.
std::vector<float> course_heights(const Course& course, const CourseMap& map);

// The surface at each tile corner: (m + 1) x (m + 1) values for the m x m tile map, corner (a, b)
// at grid vertex (2a, 2b). Hard-pack always has the base surface between it and grass.
std::vector<Surface> corner_surfaces(const Course& course, const CourseMap& map);

// The speeds along the centre line at `jump`'s lip that carry a bike past the knuckle onto the
// landing slope of `ground`, touching down within 12 degrees of the slope: the slowest and the
// fastest of the first such run of speeds (both 0 when no speed from 15 to 90 ft/s does).
struct JumpSpeeds {
    double slowest = 0, fastest = 0;
    double launch = 0;  // the take-off angle at the lip, radians
};
JumpSpeeds jump_speeds(const HeightField& ground, const Course& course, const Jump& jump);

// How much of the sun each vertex sees (255 = all, 0 = none): the horizon toward the sun is
// traced over the terrain, with a soft edge.
std::vector<uint8_t> sun_visibility(const HeightField& hf, const float sun[3]);
