#pragma once
// The platform clock: milliseconds of a monotonic clock since the program started, split into
// seconds and microseconds. Log prefixes and input event stamps share this base.
#include <cstdint>

struct ClockTime {
    int64_t sec;
    int32_t usec;
};

ClockTime clock_now();

// Milliseconds since start, the unit the clock ticks in.
int64_t clock_now_ms();

// Sleeps for `duration` measured from the moment of the call: whole milliseconds minus one, then
// yields until the clock has reached the deadline. The last millisecond is spent yielding because
// sleeping overshoots by up to a scheduler quantum.
void sleep_until(ClockTime duration);

double clock_seconds(ClockTime t);
ClockTime clock_from_seconds(double seconds);
