#include "sky_box.h"

#include <gtest/gtest.h>

namespace {

const uint8_t* at(const Image& image, int x, int y) {
    return &image.pixels[(size_t(y) * size_t(image.width) + size_t(x)) * 3];
}

int brightness(const uint8_t* p) { return p[0] + p[1] + p[2]; }

// Blue overhead, hills and plain below the horizon on every side, and the side facing the sun
// warmer at the horizon than the side away from it.
TEST(SkyBox, BlueAboveGroundBelowAndTheGlowOnTheSunsSide) {
    const float sun[3] = {1, 0.4f, 0};  // low in the east
    Image faces[5];
    for (int f = 0; f < 5; ++f) {
        faces[f] = sky_face(f, sun);
        ASSERT_EQ(faces[f].width, kSkyFaceSize);
        ASSERT_EQ(faces[f].height, kSkyFaceSize);
    }
    const int mid = kSkyFaceSize / 2;
    for (int f = 0; f < 4; ++f) {
        SCOPED_TRACE("face " + std::to_string(f));
        const uint8_t* top = at(faces[f], mid, 2);
        const uint8_t* bottom = at(faces[f], mid, kSkyFaceSize - 3);
        EXPECT_GT(top[2], top[0] + 40) << "blue overhead";
        EXPECT_LT(bottom[2], bottom[1] + 10) << "no sky below the horizon";
        EXPECT_LT(brightness(bottom), brightness(top));
    }
    const uint8_t* up = at(faces[4], mid, mid);
    EXPECT_GT(up[2], up[0] + 60) << "the zenith is the deepest blue";
    // Just above the horizon (the middle row is the horizon): east (1) against west (3).
    const uint8_t* east = at(faces[1], mid, mid - 8);
    const uint8_t* west = at(faces[3], mid, mid - 8);
    EXPECT_GT(east[0] - east[2], west[0] - west[2] + 20) << "warmer towards the sun";
    // The same sun gives the same bytes.
    EXPECT_EQ(sky_face(1, sun).pixels, faces[1].pixels);
}

}  // namespace
