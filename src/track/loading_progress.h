#pragma once
// The loading screen's progress text while a track loads: a step's name, then the name with a
// cycling run of dots while the step works, then "...done".
#include "track/track_services.h"

struct LoadingProgress {
    double last_redraw = 0;  // real time of the last tick's redraw
    bool redrawn = false;    // whether a tick has redrawn since the step began
    int dots = 0;
};

// Shows the text and logs it.
void begin_step(LoadingProgress& progress, const TrackServices& services, const char* text);
// Redraws the text with 0 to 3 dots, one more each redraw, at most every 0.125 s of real time.
void step_tick(LoadingProgress& progress, const TrackServices& services, const char* text);
// Shows the text followed by "...done".
void end_step(const TrackServices& services, const char* text);
