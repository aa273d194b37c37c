#pragma once
// The math every subsystem shares: pi, clamping with one rule for NaN, and a small
// three-component vector for geometry outside the physics library's own arrays. Vector
// arithmetic is plain double precision, written out so results do not depend on contraction.
// Rotation matrices are in the physics library's layout: three rows of four doubles.
#include <cmath>
#include <numbers>
#include <type_traits>

inline constexpr double kPi = std::numbers::pi;
inline constexpr float kPiF = std::numbers::pi_v<float>;

// `v` limited to lo..hi. A NaN gives `lo`, so a value that went bad never leaves its range.
// The bounds take the value's type.
template <typename T>
constexpr T clamp(T v, std::type_identity_t<T> lo, std::type_identity_t<T> hi) {
    return !(v >= lo) ? lo : v > hi ? hi : v;
}
template <typename T>
constexpr T clamp01(T v) {
    return clamp(v, T(0), T(1));
}

struct Vec3 {
    double x = 0, y = 0, z = 0;
};

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
inline Vec3 operator*(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3 operator*(double s, Vec3 a) { return a * s; }
inline Vec3& operator+=(Vec3& a, Vec3 b) { return a = a + b; }
inline Vec3& operator-=(Vec3& a, Vec3 b) { return a = a - b; }
inline bool operator==(Vec3 a, Vec3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

inline double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double length(Vec3 a) { return std::sqrt(dot(a, a)); }
inline bool is_finite(Vec3 a) {
    return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z);
}

// The unit vector along `a`, or `fallback` when `a` is too short (or not finite) to have a
// direction: a bike on its side has no in-plane wheel direction, and that must not become NaN.
inline Vec3 normalize_or(Vec3 a, Vec3 fallback) {
    double len = length(a);
    if (!(len > 1e-12) || !std::isfinite(len)) return fallback;
    return a * (1.0 / len);
}

inline Vec3 to_vec3(const float v[3]) { return {v[0], v[1], v[2]}; }
inline Vec3 to_vec3(const double* v) { return {v[0], v[1], v[2]}; }

// R × v.
inline Vec3 rotate(const double* r, Vec3 v) {
    return {r[0] * v.x + r[1] * v.y + r[2] * v.z, r[4] * v.x + r[5] * v.y + r[6] * v.z,
            r[8] * v.x + r[9] * v.y + r[10] * v.z};
}

// Column i of R: where the body's axis i points in the world.
inline Vec3 column(const double* r, int i) { return {r[i], r[4 + i], r[8 + i]}; }
