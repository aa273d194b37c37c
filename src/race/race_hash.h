#pragma once
// A digest of the race's state, so tests and headless runs can compare two runs cheaply: the
// tic, every rider body's position, rotation and velocities, and the terrain's heights. Equal
// races give equal hashes bit for bit.
#include <cstdint>

#include "race/race_state.h"
#include "track/height_field.h"

// `terrain` is the loaded track's height field, or null when no track is loaded.
uint64_t race_state_hash(const RaceState& race, const HeightField* terrain);
