#pragma once
// A demo played in the race: the demo's riders ride again as replayed riders, and the skip and
// rewind keys move the playback by whole seconds.
#include "race/race_state.h"

// Creates the riders the open demo names, as replayed riders in the slots playback feeds
// (header rider i in slot i, or i + 1 for the time trial's ghost), on the bike and in the gear
// the header names. A slot already taken, or a bike that cannot be made, leaves that rider out.
// Returns how many were created.
int add_demo_riders(RaceState& race);

// Skip and rewind act only on a demo being played while none is recorded and every rider
// present is replayed.
bool playback_seekable(const RaceState& race);

// Moves the playback by `seconds` (the skip key +1, the rewind key -1). Forward through a
// version-6 demo, or with `accurate` (--accurate-skip), the race runs on tic by tic without
// roost. Otherwise the demo seeks to one tic before the target, gates crossed after it are taken
// back from every rider and the results recomputed, the histories are emptied and one playback
// step and one race tic run, so the race shows the target tic. False when nothing moved.
bool seek_playback(RaceState& race, int seconds, bool accurate);
