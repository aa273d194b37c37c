#pragma once
// The auto pilot: what a computer rider does with its controls. It waits at the gate revving,
// launches when the gate drops, then follows a path queue built from learned lines, choosing the
// next section's line well ahead (by its skill's plan, how well the line continues the path and
// how recently another rider took it) and joining the lines with Hermite curves. A line follower
// steers by the lean the path asks for, limited by grip, and keeps the speed the line was ridden
// at; a recovery driver takes over when the rider is stuck. The auto pilot also reports to the
// line store how well each line it followed worked.
#include <array>
#include <cstdint>
#include <vector>

#include "bike/rider.h"
#include "race/line_planner.h"
#include "race/lines.h"

struct Personality {
    const char* name;
    int skill;          // the planning skill normally
    int leading_skill;  // ... and while leading by at least lead_threshold seconds
    float lead_threshold;
    float reaction_min, reaction_max;  // seconds from the gate drop to the launch
};

inline constexpr int kPersonalities = 5;  // entry 0 is "empty", no auto pilot
const Personality& personality(int index);
// The entry of a name ("brax", "orpell", "zumo", "tester"); an unknown name is logged and gives
// "brax".
int personality_index(const char* name);

// One computer rider's auto pilot.
struct RobotPilot {
    std::array<int32_t, 4> followed{};  // line ids of its last sections, by section mod 4
    std::vector<LineSample> queue;      // the path ahead: samples of the chosen lines
    int target = 0;                     // index into the queue
    int32_t target_advanced = 0;        // tic of the target's last advance
    int next_section = 0;               // the section to choose a line for next
    int recovery = 0;                   // > 0: the recovery driver rides
    int32_t upright_tic = 0;            // last tic the bike was upright or moving
    int32_t moving_tic = 0;             // last tic the bike moved, or the recovery began
    double position = 0;                // the frame's fractional place in the queue
    float previous_throttle = 0;
    int32_t grip_limited = kNeverTic;   // last tic the lean was limited by grip
    bool fall_handled = false;          // the fall marked by ground_touched was reported
    // The start: engine bursts at the gate, then the launch.
    bool revving = false;
    double rev_switch = -1;  // race seconds of the next burst change; < 0 unset
    int32_t launch_tic = kNeverTic;
    LineChain chain;  // the last plan, its buffers reused by the next
};

struct RaceState;

// Every computer rider starts with an empty queue, with room for the longest line the store
// holds, so following lines does not allocate while the race runs.
void reset_auto_pilots(RaceState& race);

// Step 8 for a Robot slot: the rider's controls for this tic.
void auto_pilot_tic(RaceState& race, Rider& rider);

// The line learning's side of a computer rider, after the crossing test recorded a crossing
// `crossed_gate` (before the finish rule): its line is credited when it rode it, else charged a
// failure.
void credit_robot_line(RaceState& race, const Rider& rider);
// After the finish rule: a computer rider that has just finished rolls out at a quarter of its
// line's speed.
void robot_finished(RaceState& race, const Rider& rider);

// Geometry the auto pilot is built from, exposed for tests.

// The queue point at fractional index u (indices clamped to the queue).
LineSample queue_point(const std::vector<LineSample>& queue, double u);

// Appends `line`'s samples to the queue for a rider whose frame is at `frame` heading along
// `forward`: points before the target beyond 30 are dropped, an empty queue starts with five
// copies of the line's first sample, and the last few points before the line are rebuilt as a
// Hermite curve into it (unless either end is in the air).
void append_line(RobotPilot& pilot, const Line& line, const double frame[3],
                 const double forward[3]);

// Whether two riders' footprints (2 ft to each side, 4 ft behind to 4 + speed ft ahead along
// their travel) cross.
struct Footprint {
    double x, z;            // frame position
    double dir_x, dir_z;    // unit travel direction
    double speed;
};
bool footprints_cross(const Footprint& a, const Footprint& b);
