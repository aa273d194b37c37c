#pragma once
// Where a fallen rider's bike is turned to face: a computer rider's target on its path, else a
// second further along the computer riders' best line through the rider's section, or, where no
// line serves, the rider's next gate.
#include "bike/rider.h"
#include "core/math.h"
#include "race/lines.h"

struct RaceState;

// From the lines alone, for a frame at `frame` in (unfolded) `section`: the section's best line
// (the one with the shortest time through it) and its sample nearest the frame; the target is 4
// samples on, running into the next section's best line where this one ends. A frame at the
// line's very end looks in the next section instead, once. False when no line serves.
bool line_realign_target(const LineStore& store, int section, Vec3 frame, Vec3& target);

// The realign target of a rider in the race: a computer rider's target on its path, else its
// line target, else the centre of its next gate's checkpoint. False without timing.
bool realign_target(const RaceState& race, const Rider& rider, Vec3& target);
