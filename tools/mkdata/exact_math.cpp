#include "exact_math.h"

#include <cmath>

namespace {

// Minimax polynomials for |r| <= pi/4.
double sin_kernel(double r) {
    double z = r * r;
    double p = 1.58969099521155010221e-10;
    p = p * z - 2.50507602534068634195e-08;
    p = p * z + 2.75573137070700676789e-06;
    p = p * z - 1.98412698298579493134e-04;
    p = p * z + 8.33333333332248946124e-03;
    p = p * z - 1.66666666666666324348e-01;
    return r + r * z * p;
}

double cos_kernel(double r) {
    double z = r * r;
    double p = -1.13596475577881948265e-11;
    p = p * z + 2.08757232129817482790e-09;
    p = p * z - 2.75573143513906633035e-07;
    p = p * z + 2.48015872894767294178e-05;
    p = p * z - 1.38888888888741095749e-03;
    p = p * z + 4.16666666666666019037e-02;
    return 1.0 - 0.5 * z + z * z * p;
}

// x = q * pi/2 + r with |r| <= pi/4 (for the modest angles the generator uses); pi/2 is split in
// two so that the reduction itself loses nothing.
double reduce(double x, long& q) {
    const double half_pi_hi = 1.57079632673412561417e+00;
    const double half_pi_lo = 6.07710050650619224932e-11;
    double k = x * 0.63661977236758134308;
    q = long(k < 0 ? k - 0.5 : k + 0.5);
    return (x - double(q) * half_pi_hi) - double(q) * half_pi_lo;
}

// atan for |x| <= 1: two half-angle steps bring x below 0.2, where the series converges fast.
double atan_small(double x) {
    for (int i = 0; i < 2; ++i) x = x / (1.0 + std::sqrt(1.0 + x * x));
    double z = x * x, term = x, sum = x;
    for (int k = 3; k <= 25; k += 2) {
        term *= -z;
        sum += term / k;
    }
    return 4.0 * sum;
}

}  // namespace

double exact_sin(double x) {
    long q;
    double r = reduce(x, q);
    switch (q & 3) {
        case 0: return sin_kernel(r);
        case 1: return cos_kernel(r);
        case 2: return -sin_kernel(r);
        default: return -cos_kernel(r);
    }
}

double exact_cos(double x) {
    long q;
    double r = reduce(x, q);
    switch (q & 3) {
        case 0: return cos_kernel(r);
        case 1: return -sin_kernel(r);
        case 2: return -cos_kernel(r);
        default: return sin_kernel(r);
    }
}

double exact_atan2(double y, double x) {
    if (x == 0 && y == 0) return 0;
    double ay = y < 0 ? -y : y, ax = x < 0 ? -x : x;
    double a = ay <= ax ? atan_small(ay / ax) : kPi / 2 - atan_small(ax / ay);
    if (x < 0) a = kPi - a;
    return y < 0 ? -a : a;
}
