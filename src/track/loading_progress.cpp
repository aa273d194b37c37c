/*
 * Drives loading-screen text through the services' optional keep_alive callback; without one the
 * steps are only logged. begin_step clears the redrawn flag so each step's first tick draws at
 * once.
 */
#include "track/loading_progress.h"

#include <cstdio>

#include "platform/clock.h"
#include "platform/log.h"

namespace {

void show(const TrackServices& services, const char* text) {
    if (services.keep_alive) services.keep_alive(text);
}

}  // namespace

void begin_step(LoadingProgress& progress, const TrackServices& services, const char* text) {
    progress.redrawn = false;
    log_printf("%s\n", text);
    show(services, text);
}

void step_tick(LoadingProgress& progress, const TrackServices& services, const char* text) {
    double now = clock_seconds(clock_now());
    if (progress.redrawn && now - progress.last_redraw < 0.125) return;
    progress.redrawn = true;
    progress.last_redraw = now;
    char line[256];
    // The precision takes 0 to 3 characters of "...", e.g. dots 2 gives "Loading lighting..".
    snprintf(line, sizeof line, "%.200s%.*s", text, progress.dots, "...");
    progress.dots = (progress.dots + 1) % 4;
    show(services, line);
}

void end_step(const TrackServices& services, const char* text) {
    char line[128];
    snprintf(line, sizeof line, "%.64s...done", text);
    show(services, line);
}
