#pragma once
// Time trials: the player rides alone against the ghost of the fastest lap. The player starts
// at the gate with the finish line (gate first_lap_gates - 1) as its next gate; crossing it
// starts the first timed lap, and every lap completed starts the next attempt.
#include "race/race_state.h"

// At the race reset: the fast-lap ghost is loaded and the player set to ride to the finish line.
void begin_time_trial(RaceState& race);

// After the tic's demo step: a lap the ghost completed may set the best time; a lap the player
// completed is timed, the ghosts go and the next attempt begins.
void time_trial_laps(RaceState& race);

// The player gives up the attempt: the ghosts go and the player stands a few gates before the
// finish line, to ride into a new timed lap.
void abort_time_trial_attempt(RaceState& race);

// Tics from the rider's crossing of the finish line to its crossing at the end of the next lap;
// 0 when a gate of that lap is missing.
int32_t time_trial_lap_tics(const RaceState& race, const Rider& rider);
