#include "track/tile_info.h"

#include <gtest/gtest.h>

#include "files/stream.h"
#include "track/loading_progress.h"
#include "track_test_support.h"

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

namespace {

class TileFiles : public TrackData {
protected:
    std::vector<TileInfo> read(const std::string& text, bool texturelist = false) {
        put_data_file("tiles", text);
        UniqueStream stream(stream_open("@tiles", "rb"));
        std::vector<TileInfo> tiles;
        LoadingProgress progress;
        ok = texturelist ? read_texturelist(stream.get(), tiles, services)
                         : read_tileinfo(stream.get(), tiles, services, progress);
        return tiles;
    }
    bool ok = false;
};

TEST_F(TileFiles, TileinfoKeysDescribeEachTile) {
    auto tiles = read(
        "  name   packed dirt  \r\n"
        "texture @tex/dirt.png\n"
        "friction 1.1 10\n"
        "friction -2 0\n"
        "friction 0.9 2000000\n"
        "roll_resist 6 -1 0\n"
        "roll_resist 4 12 30\n"
        "slip_function 7\n"
        "erode_radius 3.5\n"
        "erode_lower lots\n"
        "erode_limit 0 1 1\n"
        "erode_limit 0.5 0.5 0.2\n"
        "erode_limit 0.5 0 0\n"
        "roost count=5 \"texture=@big roost.png\" r=300 fade_a=-256 fade_r=100 splash=1\n"
        "roost count=abc dig\n"
        "wobble 3\n"
        "\n"
        "addtile\n"
        "addtile\n"
        "texture @grass.png\n"
        "name ignored, no addtile follows\n");
    ASSERT_TRUE(ok);
    ASSERT_EQ(tiles.size(), 2u);
    const TileInfo& dirt = tiles[0];
    EXPECT_EQ(dirt.name, "packed dirt  ");
    EXPECT_EQ(dirt.base_name, "/dirt.png");
    EXPECT_NE(dirt.texture, 0u);
    // Sorted by key; a coefficient below 0 becomes 0, a key above 1048575 becomes 1048575.
    EXPECT_EQ(dirt.friction[0].coefficient, 0.0f);
    EXPECT_EQ(dirt.friction[0].key, 0.0f);
    EXPECT_EQ(dirt.friction[1].key, 10.0f);
    EXPECT_EQ(dirt.friction[2].key, kMaxFrictionKey);
    EXPECT_EQ(dirt.friction[3].key, kUnusedFrictionKey);
    EXPECT_EQ(dirt.roll_resist[0].key, kMinRollResistKey);
    EXPECT_EQ(dirt.roll_resist[0].b, 0.0f);
    EXPECT_EQ(dirt.roll_resist[1].key, 30.0f);
    EXPECT_EQ(dirt.roll_resist[2].key, 0.0f);
    EXPECT_EQ(dirt.slip_function, 7);
    EXPECT_EQ(dirt.erosion.radius, 3.5f);
    EXPECT_EQ(dirt.erosion.lower, 50.0f);
    EXPECT_EQ(dirt.erosion.limit_count, 2);
    EXPECT_EQ(dirt.erosion.limit_inner_scale[1], 0.2f);

    const RoostParams& splash = dirt.roost[0];
    EXPECT_EQ(splash.kind, RoostKind::Splash);
    EXPECT_EQ(splash.count, 5.0f);
    EXPECT_EQ(splash.colour[0], 300 & 0xFF);
    EXPECT_EQ(splash.fade[3], -2);  // -256 per second is -2 per tic
    EXPECT_EQ(splash.fade[0], 0);   // 100 per second is 0.78 per tic, truncated
    EXPECT_EQ(textures_loaded[size_t(splash.texture) - 1], "@big roost.png");
    EXPECT_EQ(dirt.roost[1].kind, RoostKind::Roost);  // counted although its words were bad
    EXPECT_EQ(dirt.roost[1].count, 0.0f);
    EXPECT_EQ(dirt.roost[2].kind, RoostKind::Unused);
    EXPECT_EQ(textures_loaded[size_t(dirt.roost[2].texture) - 1], kDefaultRoostTexture);

    // "addtile" with nothing given: no name and no texture, every default.
    EXPECT_EQ(tiles[1].name, "");
    EXPECT_EQ(tiles[1].texture, 0u);
    EXPECT_EQ(tiles[1].friction[0].coefficient, 1.0f);
    EXPECT_EQ(tiles[1].erosion.limit_count, 2);

    EXPECT_EQ(take_messages(), (std::vector<std::string>{
                                   "tileinfo warning: bad slip_function\n",
                                   "tileinfo warning: bad erode_lower\n",
                                   "tileinfo warning: erode_limit depth <= prev depth\n",
                                   "tileinfo warning: bad count\n",
                                   "tileinfo warning: unknown roost parameter 'dig'\n",
                                   "tileinfo warning: Unknown identifier 'wobble'\n",
                               }));
}

TEST_F(TileFiles, TileinfoLimits) {
    std::string many;
    for (int k = 0; k < 9; ++k) many += "friction 1 " + std::to_string(k) + "\nroll_resist 1 1 1\n";
    for (int k = 0; k < 9; ++k) many += "erode_limit " + std::to_string(k) + " 1 1\n";
    for (int k = 0; k < 5; ++k) many += "roost count=1\n";
    many += "friction 1\nroll_resist x\nerode_limit 1 2\n";
    // A line too long for the reader is dropped whole: its tail is not a line of its own.
    many += "name " + std::string(1018, 'x') + "addtile\n";
    many += "addtile\n";
    for (int k = 0; k < 300; ++k) many += "addtile\n";
    auto tiles = read(many);
    EXPECT_EQ(tiles.size(), size_t(kMaxTileTypes));
    EXPECT_EQ(tiles[0].name, "");
    EXPECT_EQ(tiles[0].erosion.limit_count, 8);
    EXPECT_EQ(take_messages(), (std::vector<std::string>{
                                   "tileinfo warning: too many friction points\n",
                                   "tileinfo warning: too many roll_resist points\n",
                                   "tileinfo warning: too many erode limits\n",
                                   "tileinfo warning: too many roost types\n",
                                   "tileinfo warning: bad friction parameters\n",
                                   "tileinfo warning: bad roll_resist parameters\n",
                                   "tileinfo warning: bad erode_limit\n",
                                   "tileinfo warning: line too long, skipped\n",
                               }));
}

TEST_F(TileFiles, CoefficientsBeyondPhysicsAndNamesThatAreNotDataAreRefused) {
    auto tiles = read(std::string("name dirt\0 and more\n", 20) +
        "texture /dev/zero\n"
        "roll_resist 99999999999 99999999999 1\n"
        "roll_resist 4 1001 2\n"
        "friction 11 0\n"
        "friction 1.5 4\n"
        "roost texture=/etc/passwd\n"
        "addtile\n");
    ASSERT_EQ(tiles.size(), 1u);
    EXPECT_EQ(tiles[0].name, "/dev/zero") << "named after its texture, not the damaged line";
    EXPECT_EQ(tiles[0].texture, 0u);
    EXPECT_EQ(tiles[0].roll_resist[0].a, 5.0f) << "the default stays";
    EXPECT_EQ(tiles[0].roll_resist[0].b, 15.0f) << "the default stays";
    EXPECT_EQ(tiles[0].friction[0].coefficient, 1.5f);
    EXPECT_EQ(tiles[0].friction[1].key, kUnusedFrictionKey);
    EXPECT_EQ(take_messages(),
              (std::vector<std::string>{
                  "tileinfo warning: line with a zero byte, skipped\n",
                  "Texture '/dev/zero' refused: not a data name",
                  "tileinfo warning: roll_resist 99999999999 99999999999 1 is beyond 1000, line "
                  "refused\n",
                  "tileinfo warning: roll_resist 4 1001 2 is beyond 1000, line refused\n",
                  "tileinfo warning: friction 11 0 is beyond 10, line refused\n",
                  "Texture '/etc/passwd' refused: not a data name",
              }));

    tiles = read("0.8 4 12 dirt.png\n1e9 1e9 1e9 mud.png\n0.5 1 1 ../../etc/passwd\n", true);
    ASSERT_EQ(tiles.size(), 3u);
    EXPECT_EQ(tiles[1].friction[0].coefficient, 1.0f);
    EXPECT_EQ(tiles[1].roll_resist[0].b, 15.0f);
    EXPECT_EQ(tiles[2].texture, 0u);
    EXPECT_EQ(take_messages(),
              (std::vector<std::string>{
                  "texturelist warning: coefficients beyond range for 'mud.png', defaults used\n",
                  "Texture '@../../etc/passwd' refused: not a data name",
              }));
}

TEST_F(TileFiles, TexturelistLines) {
    auto tiles = read(
        "  0.8 4 12 dirt.png\r\n"
        "\n"
        "2 grass.png\n"
        "sand-dirt-0011.png",
        true);
    ASSERT_TRUE(ok);
    ASSERT_EQ(tiles.size(), 3u);
    EXPECT_EQ(textures_loaded[size_t(tiles[0].texture) - 1], "@dirt.png");
    for (int k = 0; k < kFrictionPoints; ++k) EXPECT_EQ(tiles[0].friction[k].coefficient, 0.8f);
    EXPECT_EQ(tiles[0].friction[1].key, kUnusedFrictionKey);
    EXPECT_EQ(tiles[0].roll_resist[7].a, 4.0f);
    EXPECT_EQ(tiles[0].roll_resist[7].b, 12.0f);
    EXPECT_EQ(tiles[0].roost[0].kind, RoostKind::Roost);
    EXPECT_EQ(tiles[0].roost[1].kind, RoostKind::Unused);
    // Fewer than three numbers: the whole line is the name, the numbers are the defaults.
    EXPECT_EQ(textures_loaded[size_t(tiles[1].texture) - 1], "@2 grass.png");
    EXPECT_EQ(tiles[1].friction[0].coefficient, 1.0f);
    EXPECT_EQ(tiles[1].roll_resist[0].b, 15.0f);
    // The last line has no line feed and keeps all its characters.
    EXPECT_EQ(textures_loaded[size_t(tiles[2].texture) - 1], "@sand-dirt-0011.png");

    read("\n\n", true);
    EXPECT_FALSE(ok);
}

}  // namespace
