#include "track/tile_info.h"

#include <gtest/gtest.h>

namespace {

std::vector<TileInfo> tiles_with_textures(std::vector<std::string> textures) {
    std::vector<TileInfo> tiles(textures.size());
    for (size_t t = 0; t < textures.size(); ++t) tiles[t].base_name = texture_base_name(textures[t]);
    return tiles;
}

TEST(TileInfo, BaseNamesKeepTheLastSlashOrDropTheAt) {
    EXPECT_EQ(texture_base_name("@tex/ground/dirt.png"), "/dirt.png");
    EXPECT_EQ(texture_base_name("@dirt.png"), "dirt.png");
    EXPECT_EQ(texture_base_name("dirt.png"), "dirt.png");
    EXPECT_EQ(texture_base_name(""), "");
}

TEST(TileInfo, TransitionCodesNameTheTwoBlendedTilesAndTheCorners) {
    auto tiles = tiles_with_textures({
        "@dirt.png",               // 0
        "@grass.png",              // 1
        "@dirt-grass-0110.png",    // 2: dirt into grass, corners 0110
        "@dirt-alt1.png",          // 3: another dirt texture
        "@dirt-mud-0001.png",      // 4: no tile called mud
        "@grass-dirt-01x0.png",    // 5: not four binary digits
        "@sand-grass-1111.png",    // 6: no tile called sand
    });
    compute_transition_codes(tiles);
    const int32_t expected[] = {0,   65536 + 256, 0 * 65536 + 1 * 256 + 6, 0,
                                -256, 1 * 65536 + 0 * 256 + 0, 6 * 65536 + 6 * 256};
    for (size_t t = 0; t < tiles.size(); ++t)
        EXPECT_EQ(tiles[t].transition_code, expected[t]) << tiles[t].base_name;

    // Textures in a folder keep the '/' in front of the first name only, so the second name
    // never matches.
    auto in_folder = tiles_with_textures({"@tex/dirt.png", "@tex/grass.png", "@tex/dirt-grass-1000.png"});
    compute_transition_codes(in_folder);
    EXPECT_EQ(in_folder[2].transition_code, -256);
}

}  // namespace
