#pragma once
// Standing a rider somewhere on the track: reset, turned to its heading and lifted until it
// touches nothing, so that it starts at rest instead of being thrown out of the ground.
#include "race/race_state.h"

// A rider at (x, z) facing `heading` (radians about +y; 0 faces -z), its bike coordinates'
// ground at height `y` or, while it touches the world there, as many 0.25 ft steps higher as it
// takes (at most 100 ft).
void place_rider(RaceState& race, Rider& rider, double x, double y, double z, double heading);
