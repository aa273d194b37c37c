// Ground textures tile without a seam where the terrain painter samples them, and transition
// textures meet their neighbours exactly along edges whose corners agree.
#include "ground_textures.h"

#include <gtest/gtest.h>

namespace {

constexpr int kSize = 64;  // small textures keep the test quick; the layout scales with size
constexpr int kMargin = kSize / 16, kPeriod = kSize - 2 * kMargin;

const uint8_t* texel(const Image& image, int x, int y) {
    return &image.pixels[(size_t(y) * size_t(image.width) + size_t(x)) * size_t(image.channels)];
}

bool same(const Image& a, int ax, int ay, const Image& b, int bx, int by) {
    return std::equal(texel(a, ax, ay), texel(a, ax, ay) + 3, texel(b, bx, by));
}

TEST(GroundTextures, PlainTexturesRepeatOverTheirInnerSevenEighths) {
    for (Surface s : {Surface::Grass, Surface::Dirt, Surface::HardPack}) {
        Image image = ground_textures(s, kSize)[0];
        ASSERT_EQ(image.width, kSize);
        ASSERT_EQ(image.channels, 3);
        // A texel of the outer margin repeats the texel one period in: the inner part's right
        // edge continues into its left edge, and so on.
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < 2 * kMargin; ++x) {
                EXPECT_TRUE(same(image, x, y, image, x + kPeriod, y)) << surface_name(s) << " " << x << "," << y;
                EXPECT_TRUE(same(image, y, x, image, y, x + kPeriod)) << surface_name(s);
            }
        // And it is no flat colour.
        EXPECT_FALSE(same(image, kMargin, kMargin, image, kSize / 2, kSize / 3)) << surface_name(s);
    }
    EXPECT_EQ(ground_textures(Surface::Dirt)[0].width, 256);
}

TEST(GroundTextures, AlternativeLooksDifferInsideAndShareTheEdges) {
    const int first = kMargin, last = kSize - kMargin - 1;
    for (Surface s : {Surface::Grass, Surface::Dirt, Surface::HardPack}) {
        std::vector<Image> looks = ground_textures(s, kSize);
        ASSERT_EQ(looks.size(), size_t(kGroundVariants));
        const Image& base = looks[0];
        for (int variant = 1; variant < kGroundVariants; ++variant) {
            const Image& alt = looks[size_t(variant)];
            for (int i = 0; i < kSize; ++i)
                for (int edge : {first, last}) {
                    EXPECT_TRUE(same(alt, i, edge, base, i, edge)) << surface_name(s) << variant;
                    EXPECT_TRUE(same(alt, edge, i, base, edge, i)) << surface_name(s) << variant;
                }
            EXPECT_FALSE(same(alt, kSize / 2, kSize / 2, base, kSize / 2, kSize / 2));
        }
    }
    EXPECT_EQ(ground_texture_file(Surface::HardPack, 2), "hardpack-alt2.png");
}

TEST(GroundTextures, TransitionEdgesWhoseCornersAgreeMatchThePlainTexture) {
    // Corner bit of each corner, and the inner square's edges as (first corner, second corner).
    const int bit[2][2] = {{8, 2}, {4, 1}};  // [x side][z side]
    for (Surface b : {Surface::Grass, Surface::HardPack}) {
        Image plain[2] = {ground_textures(Surface::Dirt, kSize)[0], ground_textures(b, kSize)[0]};
        for (int bits = 1; bits < 15; ++bits) {
            Image t = transition_texture(plain[0], plain[1], bits);
            auto surface_at = [&](int xs, int zs) { return (bits & bit[xs][zs]) ? 1 : 0; };
            const int first = kMargin, last = kSize - kMargin - 1;
            for (int i = kMargin; i <= last; ++i) {
                // Edges z = z0 and z = z1 run along x; x = x0 and x = x1 run along z.
                for (int zs = 0; zs < 2; ++zs)
                    if (surface_at(0, zs) == surface_at(1, zs)) {
                        int y = zs ? last : first;
                        EXPECT_TRUE(same(t, i, y, plain[surface_at(0, zs)], i, y))
                            << transition_texture_file(Surface::Dirt, b, bits) << " row " << y;
                    }
                for (int xs = 0; xs < 2; ++xs)
                    if (surface_at(xs, 0) == surface_at(xs, 1)) {
                        int x = xs ? last : first;
                        EXPECT_TRUE(same(t, x, i, plain[surface_at(xs, 0)], x, i))
                            << transition_texture_file(Surface::Dirt, b, bits) << " column " << x;
                    }
            }
            // Each corner shows its own surface.
            EXPECT_TRUE(same(t, first, first, plain[surface_at(0, 0)], first, first));
            EXPECT_TRUE(same(t, last, last, plain[surface_at(1, 1)], last, last));
        }
    }
    EXPECT_EQ(transition_texture_file(Surface::Dirt, Surface::Grass, 0b0110), "dirt-grass-0110.png");
}

TEST(GroundTextures, RoostIsAWhiteBlobThatFadesOut) {
    Image roost = roost_texture(32);
    ASSERT_EQ(roost.channels, 4);
    EXPECT_EQ(texel(roost, 0, 0)[3], 0) << "corners are transparent";
    EXPECT_GT(texel(roost, 16, 16)[3], 200) << "the middle is solid";
}

}  // namespace
