#pragma once
// Sine and cosine computed with nothing but IEEE additions, multiplications and divisions, so the
// generated data is the same bytes on every machine. The C library's versions may pick different
// code paths on different processors and disagree in the last bit, which is enough to flip a
// quantised height or a texture byte somewhere in a quarter of a million vertices.

#include "core/math.h"

double exact_sin(double x);
double exact_cos(double x);
// The angle of (x, y) from the x axis, -pi..pi, like atan2(y, x).
double exact_atan2(double y, double x);

inline double exact_tan(double x) { return exact_sin(x) / exact_cos(x); }
inline double degrees(double d) { return d * (kPi / 180.0); }

inline double interpolate(double a, double b, double t) { return a + (b - a) * t; }
// 0 at or below `edge0`, 1 at or above `edge1`, a smooth cubic between.
inline double smoothstep(double edge0, double edge1, double v) {
    double t = clamp01((v - edge0) / (edge1 - edge0));
    return t * t * (3 - 2 * t);
}
