#pragma once
// The race advances in fixed tics of 1/128 s; every timed quantity in the race counts them.
inline constexpr double kTicSeconds = 0.0078125;
inline constexpr int kTicsPerSecond = 128;
