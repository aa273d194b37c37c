#pragma once
// Small conversions between the bike table's float triples, Vec3 and the physics library's
// rotation matrices (three rows of four).
#include <ode/ode.h>

#include "core/vec3.h"

inline Vec3 to_vec3(const float v[3]) { return {v[0], v[1], v[2]}; }
inline Vec3 to_vec3(const dReal* v) { return {v[0], v[1], v[2]}; }

// R × v.
inline Vec3 rotate(const dReal* r, Vec3 v) {
    return {r[0] * v.x + r[1] * v.y + r[2] * v.z, r[4] * v.x + r[5] * v.y + r[6] * v.z,
            r[8] * v.x + r[9] * v.y + r[10] * v.z};
}

// Column i of R: where the body's axis i points in the world.
inline Vec3 column(const dReal* r, int i) { return {r[i], r[4 + i], r[8 + i]}; }
