/*
 * Game time is one global double that only these three functions read or change.
 */
#include "core/game_clock.h"

namespace {
double g_game_clock = 0.0;
}

double game_clock() { return g_game_clock; }
void advance_game_clock(double seconds) { g_game_clock += seconds; }
void set_game_clock(double seconds) { g_game_clock = seconds; }
