#pragma once
// The rider's feet, for drawing. Riding, they sit on the pegs, or one is planted on the ground
// beside the bike while dabbing; after a fall they move as particles held to the hips by the
// legs, and walk back to the bike before the rider remounts.
#include "bike/rider.h"
#include "core/math.h"

struct HeightField;

// Where the feet go this tic, and how far each is planted (0 on the peg, 1 on the ground).
struct FootPlacement {
    Vec3 feet[2];  // left, right
    float weights[2] = {0, 0};
};

// The feet for the rider as it is now: on the pegs (raised and spread while down), a foot
// planted while dabbing, and a fallen rider's feet toward where they lie. Without a terrain a
// dabbing foot is not planted.
FootPlacement foot_placement(const Rider& rider, const HeightField* terrain);

// At a fall: the feet start where they were while riding, moving with the rider body.
void set_feet_as_at_crash(Rider& rider, const HeightField* terrain);

// Once a tic, last: the dab fades; riding, the feet follow their placement; down, they fall,
// stop on the ground, and stay within a leg's length of the hips and below the hips.
void update_feet(Rider& rider, const HeightField* terrain);

// A fallen rider's foot on the low side walks back toward its peg (used while the rider is
// being drawn back onto the bike).
void walk_foot_to_bike(Rider& rider, double roll);

// The hips in the world: the rider body's points where the legs start (left, right).
void hip_points(const Rider& rider, Vec3 hips[2]);
