#pragma once
// Learning lines from riders. Every rider the learning observes (offline all of them, online the
// local one) records a sample every 32 tics into the buffer of its current section's parity; at a
// section boundary the passage through the section before last is offered as a new line, judged
// by its time through that section and the next. A rider who fell or stopped offers nothing
// until it is reset. The line store is saved to the track's lines file of the skill it was read
// for at every race reset and at shutdown.
#include <array>
#include <string>
#include <vector>

#include "bike/rider.h"
#include "race/lines.h"

struct LineRecorder {
    std::array<std::vector<LineSample>, 2> buffers;  // by the parity of the section index
    std::array<bool, 2> canceled{};
    // The first gate of the rider's current run (-1: the start). A new time-trial lap counts the
    // first lap's gates as passed, but only the finish line was ridden.
    int first_gate = -1;
};

struct LineLearning {
    LineStore store;
    std::array<LineRecorder, kRiderSlots> recorders;
};

struct RaceState;

// The sample a rider's passage is recorded with: its frame's position, speed (negative while
// both wheels are off the ground) and roll.
LineSample line_sample_of(const Rider& rider);

// Step 8, before the crossing test, for a rider without an auto pilot personality.
void record_line_sample(RaceState& race, const Rider& rider);

// Step 8, after the crossing test recorded a crossing; `expected` when the rider crossed the gate
// it was due to cross. Nothing for a finished rider or without a line store. A computer rider's
// passage instead credits (or charges) the line it followed.
void learn_at_crossing(RaceState& race, const Rider& rider, bool expected);

// The rider starts a new run at gate `first_gate` (a time-trial lap at the finish line, an
// aborted attempt a few gates before it): what it recorded so far is dropped, and passages
// through sections that begin before that gate are not offered.
void restart_line_recording(RaceState& race, const Rider& rider, int first_gate);

// The reset's "Remembering lines": the store goes to the lines file it was read for (when lines
// are being learned) and is emptied.
void remember_lines(RaceState& race);
// The reset's "Analyzing lines": the store is laid out for the loaded track, filled from the
// skill's lines file, pruned and planned; the recorders start empty. A track without lines leaves
// its computer riders at the gate, which is said on screen.
void load_lines(RaceState& race, int skill);
