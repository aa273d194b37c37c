#pragma once
// The loading screen: the title picture, what is being loaded, a progress bar and the version,
// redrawn by the loading keep-alive while a track or the start-up loads.
#include <string>

struct Platform;

struct LoadingScreen {
    std::string message;          // shown last, at most 79 characters
    double last_redraw = -1;      // real time of the last redraw; -1: none yet
    double longest = 0;           // the longest time between two redraws
    std::string slowest_message;  // what was on screen during it
    // Progress: redraws so far in this load against the count the last whole load took.
    int steps = 0;
    int expected_steps = 40;
    float progress = 0;           // 0..1, rising through a load
};

// Whether a keep-alive at `now` (platform seconds) should redraw: at most every 1/16 s.
bool loading_redraw_due(const LoadingScreen& screen, double now);
// Drains the window's pending events and draws one frame of the loading screen. Nothing is drawn
// when the window has no drawable.
void show_loading(LoadingScreen& screen, Platform& platform, const char* message);
// A load begins or ends: the progress starts at 0, and the steps a whole load took become what
// the next load is measured against.
void begin_loading(LoadingScreen& screen);
void finish_loading(LoadingScreen& screen);

// The title screen: black, the title picture in a 2:1 frame fitted to the window, the status
// text on the top line and the version small at the bottom right; with a progress from 0 to 1,
// the loading bar too (none when negative). Draws into the frame already begun.
void draw_title_screen(int width, int height, const char* status, float progress = -1);
