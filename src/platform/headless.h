#pragma once
// The headless back end: no window and no audio, a virtual clock and scripted input. Tests,
// benchmarks and servers run the real start-up, main loop and race on it, faster than real time
// and exactly repeatably. Sleeping advances the virtual clock at once; the caller may advance it
// too, as if a frame had taken that long.
#include <vector>

#include "platform/platform.h"

// Makes `platform` headless with its clock at 0 and no scripted input.
void platform_init_headless(Platform& platform);

// Scripted input: each event is queued once the virtual clock reaches its stamp, the way a
// window delivers an event once it has happened.
void headless_set_script(Platform& platform, std::vector<InputEvent> events);

void headless_advance_clock(Platform& platform, double seconds);

// From now on the clock follows real time and sleeping really sleeps: a run connected to a race
// server has to keep the server's pace.
void headless_use_real_clock(Platform& platform);

// What an axis of a device (an index into Platform::devices) reads from now on; axes nobody set
// read 0. Tests move sticks with it.
void headless_set_axis(Platform& platform, int device, int axis, int value);
