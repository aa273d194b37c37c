#pragma once
// The starting gate: its segments stand raised until the drop, then fall under gravity to the
// ground, whether or not a rider presses against one. It is active for 10 s after the drop.
#include "race/race_state.h"

// Tics after the drop during which riders meet the gate and it keeps moving.
inline constexpr int32_t kGateActiveTics = 1280;

// One tic of the gate, before the race's tic count advances: up until start_tic + view_delay,
// then each segment falls (32 raise units per second squared, at most 8 per second), touched or
// not. Each segment's statue is posed to its raise.
void animate_starting_gate(RaceState& race);
