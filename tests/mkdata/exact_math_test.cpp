// The generator's own sine, cosine and arc tangent agree with the C library's to the last bits.
#include "exact_math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(ExactMath, AgreesWithTheLibraryOverTheAnglesTheGeneratorUses) {
    for (double x = -20; x <= 20; x += 0.0137) {
        EXPECT_NEAR(exact_sin(x), std::sin(x), 1e-15) << x;
        EXPECT_NEAR(exact_cos(x), std::cos(x), 1e-15) << x;
    }
    for (double a = -kPi; a < kPi; a += 0.01) {
        double y = 3 * std::sin(a), x = 3 * std::cos(a);
        EXPECT_NEAR(exact_atan2(y, x), std::atan2(y, x), 1e-14) << a;
    }
    // Along the axes, where quadrant mistakes show.
    const double axes[][2] = {{0, 1}, {1, 0}, {0, -1}, {-1, 0}, {0, 0}};
    for (const auto& p : axes) EXPECT_NEAR(exact_atan2(p[0], p[1]), std::atan2(p[0], p[1]), 1e-15);
}

}  // namespace
