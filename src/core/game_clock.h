#pragma once
// Game time in seconds, advanced by the main loop by every frame's step. Messages expire, binding
// capture waits and menus animate by it; it stands still while the program is not looping.
double game_clock();
void advance_game_clock(double seconds);
void set_game_clock(double seconds);
