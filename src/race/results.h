#pragma once
// Running order, finish and results. Everything here works from the timing every rider carries
// (gates passed and the tic of each crossing, -1 for a skipped gate) and the race settings the
// reset stored: the running order is rebuilt until every rider is done, then the final order
// with the cut penalties is fixed and "@results.txt" written.
//
// Gate arithmetic, with F = first_lap_gates and N = gates_per_lap: gates 0..F-1 make the first
// lap (gate F-1 ends it), and every N gates after that make one more.
#include <ctime>
#include <string>

#include "race/race_state.h"

// Rebuilds the running order, decides the laps of a timed race and, once every rider is done,
// fixes the final order and writes the results file. Does nothing once the results are final.
void recompute_results(RaceState& race);

// The finish rule at a crossing the rider has just made: at the end of a lap it finishes when it
// has run the race distance or the leader has already finished; then the results are recomputed.
void after_gate_crossing(RaceState& race, Rider& rider);

// Whether the rider has finished. A rider whose crossings came from elsewhere (a demo, the
// network) is marked finished here once it completed a lap after the leader finished.
bool has_finished(const RaceState& race, Rider& rider);

// The index of the last gate of lap `lap` (0 for lap 0).
int64_t last_gate_of_lap(const RaceState& race, int64_t lap);

// Seconds the rider took for lap `lap` (1-based; negative: its last completed lap). Lap 1 runs
// from the gate drop. 0 without timing, for a lap not completed or a crossing missing.
float lap_time(const RaceState& race, const Rider& rider, int lap);

// The rider's fastest lap, never the first: 0 with fewer than 2 laps; the earlier on a tie.
int best_lap(const RaceState& race, const Rider& rider);

// Tics added for cutting the track: every run of skipped gates ridden faster than the field
// rides that section, plus a second, costs the difference.
int64_t cut_penalty(const RaceState& race, const Rider& rider);

// The field's typical tics from gate a to gate b (a < b; a = -1 is the start at tic 0): the mean
// of each rider's mean over the laps it has ridden that section cleanly. 7680 (60 s) when
// nobody has.
int section_reference_tics(const RaceState& race, int a, int b);

// The text of "@results.txt" for the final order: a header with the race settings, the track
// and `date` (seconds since 1970), one line per finished rider, then each one's gate times.
std::string results_text(const RaceState& race, std::time_t date);

// Writes the results through a temporary file, so a failed write keeps the last results. False
// when it could not be written.
bool write_results_file(const RaceState& race);
