#pragma once
// The computer riders' first lines for a course: rides along the course's racing line (in wide
// to each turn, its inside at the middle, wide out) at a pace a bike reaches, limited by the grip
// through each turn (a berm's bank helps), by the bike's own acceleration out of them and by
// braking into them, mostly before the bike leans over. They are sampled every quarter second as
// a rider's passage is recorded and cut into the sections between the timing gates. Each skill
// rides a little slower than the next, on the racing line and a few feet to either side. The
// lines start as if ridden five times at that pace, so every skill has a lap plan before its
// riders have learned anything.
#include "race/lines.h"
#include "rabbithill.h"

// How fast one skill takes the course.
struct RidingPace {
    double top_speed;    // ft/s
    double rough_speed;  // over whoops and rollers
    double grip;         // share of the tyres' grip used through turns and braking
    double power;        // share of the bike's acceleration used
};

RidingPace riding_pace(int skill);

// The lap's racing line: the ride that bends least within the track, in wide to a turn, on its
// inside at the middle and wide out of it; offsets left of the lap's centre line every 2 ft.
std::vector<double> racing_line(const Course& course);

// The line store of `skill` for the track (its sections as the timing gates make them), riding
// round the track's racing line.
LineStore course_lines(const BuiltTrack& track, int skill, const std::vector<double>& racing);
