/*
 * Counts milliseconds of the monotonic clock from a base taken at start-up. It converts them to
 * ClockTime and double seconds and back, and sleeps for a duration by a coarse sleep followed by
 * yielding.
 */
#include "platform/clock.h"

#include <sched.h>
#include <time.h>

namespace {

int64_t monotonic_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Nanoseconds are truncated, so 1.9999 ms counts as 1.
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The base is taken at static initialisation, before main runs.
const int64_t start_ms = monotonic_ms();

void sleep_ms(int64_t ms) {
    timespec ts{time_t(ms / 1000), long(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

}  // namespace

int64_t clock_now_ms() { return monotonic_ms() - start_ms; }

ClockTime clock_now() {
    int64_t ms = clock_now_ms();
    // Microseconds are always whole milliseconds: 1234 ms gives {1, 234000}.
    return ClockTime{ms / 1000, int32_t(ms % 1000) * 1000};
}

double clock_seconds(ClockTime t) { return double(t.sec) + double(t.usec) * 1e-6; }

ClockTime clock_from_seconds(double seconds) {
    // Zero, negative and NaN (for which the comparison is false) all give {0, 0}.
    if (!(seconds > 0)) return ClockTime{0, 0};
    auto sec = int64_t(seconds);
    auto usec = int32_t((seconds - double(sec)) * 1e6 + 0.5);
    // Rounding can reach a full second: 2.9999997 s rounds to 1000000 us and carries to {3, 0}.
    if (usec >= 1000000) {
        sec += 1;
        usec -= 1000000;
    }
    return ClockTime{sec, usec};
}

void sleep_until(ClockTime duration) {
    int64_t start = monotonic_ms();
    int64_t duration_ms = duration.sec * 1000 + duration.usec / 1000;
    // Microseconds, so the yield loop ends at sub-millisecond precision.
    int64_t deadline_us = start * 1000 + duration.sec * 1000000 + duration.usec;
    if (duration_ms > 1) sleep_ms(duration_ms - 1);
    while (monotonic_ms() * 1000 < deadline_us) sched_yield();
}
