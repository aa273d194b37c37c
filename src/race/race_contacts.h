#pragma once
// Where riders meet the world and each other, before each world step: the contact pass of the
// race tic, and the touch test the placement of a rider uses.
#include "bike/rider_contacts.h"
#include "race/race_state.h"

// The race's contact scene brought up to date: this tic, the loaded track's ground and statues,
// the physics world's contact group. Needs a physics world and a loaded track.
ContactScene& prepare_contact_scene(RaceState& race);

// Offline: every simulated rider meets the ground and the statues near it, then the others in
// order of speed, fastest first (ties by slot); a replayed rider only meets the starting gate
// while it is up or falling.
void rider_contacts(RaceState& race);

// Online: only the local rider (the client slot's) meets the ground and the statues; with a gate
// position it meets the other clients' riders one-sidedly, fastest first, waking those it
// touches, and a woken rider meets the ground too. Riders not heard from for a second take no
// part. Without a gate position the others are held by the starting gate while it is up.
void online_rider_contacts(RaceState& race);
