#include "track/terrain_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "image/png_codec.h"
#include "track_test_support.h"

namespace {

class TerrainFiles : public TrackData {
protected:
    bool load(const TrackFiles& files) {
        write_track("hill", files);
        return load_height_field(hf, "@hill", services, progress);
    }
    HeightField hf;
    LoadingProgress progress;
};

TEST_F(TerrainFiles, LoadsEveryPartOfTheGround) {
    ASSERT_TRUE(load(fixture_track()));
    EXPECT_EQ(hf.n, 5);
    EXPECT_FLOAT_EQ(hf.extent, 16.0f);
    // 0 and 65535 are exactly the header's minimum and maximum.
    EXPECT_EQ(vertex_height(hf, 0, 0), -2.0f);
    EXPECT_EQ(vertex_height(hf, 4, 4), 8.0f);
    EXPECT_NEAR(vertex_height(hf, 1, 0), -2.0f + 2000.0f * 10.0f / 65535.0f, 1e-5);
    EXPECT_EQ(hf.base_heights, hf.heights);
    EXPECT_EQ(hf.shading[0], 100);  // shadingx2.ppm is taken as it is
    EXPECT_EQ(hf.shadow[0], 200);   // stored inverted
    ASSERT_EQ(hf.tiles.size(), 2u);
    EXPECT_EQ(hf.tile_map, (std::vector<uint8_t>{0, 1, 1, 1}));  // 9 is limited to the last tile
    EXPECT_FALSE(hf.heights_from_png);
    EXPECT_FALSE(hf.edit_lock);
    EXPECT_EQ(steps_shown.front(), "Loading terrain");
    EXPECT_TRUE(take_messages().empty());
}

TEST_F(TerrainFiles, OptionalFilesAndTheirFallbacks) {
    TrackFiles files = fixture_track();
    files.erase("shadingx2.ppm");
    files.erase("shadows.pgm");
    files["shading.ppm"] = flat_pnm(5, 5, 3, 255);
    ASSERT_TRUE(load(files));
    EXPECT_EQ(hf.shading[0], 127);  // shading.ppm is halved
    EXPECT_EQ(hf.shadow[0], 0);
}

TEST_F(TerrainFiles, HeightsFromAPngThatMayBeSmaller) {
    TrackFiles files = fixture_track();
    files["terrain.hf"] = "1 4 0 65535";  // the header ends the file
    GreyImage16 png{3, 2, {0, 100, 200, 300, 400, 500}};
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(encode_png_grey16(png, bytes));
    files["terrain.png"] = std::string(bytes.begin(), bytes.end());
    ASSERT_TRUE(load(files));
    EXPECT_TRUE(hf.heights_from_png);
    EXPECT_EQ(vertex_height(hf, 1, 0), 100.0f);
    EXPECT_EQ(vertex_height(hf, 4, 0), 200.0f);  // the last column repeats
    EXPECT_EQ(vertex_height(hf, 4, 4), 500.0f);  // and the last row

    files.erase("terrain.png");  // no image: everything at the minimum
    files["terrain.hf"] = "1 4 -3 5\n";
    ASSERT_TRUE(load(files));
    EXPECT_EQ(vertex_height(hf, 2, 3), -3.0f);
}

TEST_F(TerrainFiles, BadHeadersFailTheLoadWithAMessage) {
    const std::string headers[] = {
        "",  "hill", "12 1 0 1\n:", "-1 1 0 1\n:", "2 0 0 1\n:", "2 -4 0 1\n:",
        "2 1e39 0 1\n:", "2 1 1e39 2\n:", "11 1e36 0 1\n:", "2 1 0\n:",
        // cut short inside a number, or with text glued to one
        "2 1 0 1e", "2 1 0 2.5e-", "2 1. 0x10 1\n:", "2 1 0 1m\n:", "2.5 1 0 1\n:",
    };
    for (const std::string& header : headers) {
        TrackFiles files = fixture_track();
        files["terrain.hf"] = header;
        EXPECT_FALSE(load(files)) << header;
        EXPECT_TRUE(hf.heights.empty());
        EXPECT_EQ(take_messages(), (std::vector<std::string>{"Bad height field parameters",
                                                             "Error reading heights"}))
            << header;
    }
}

TEST_F(TerrainFiles, MissingOrBrokenFilesFailTheLoad) {
    struct Case {
        const char* file;
        const char* contents;  // null: the file is removed
        std::vector<std::string> messages;
    } cases[] = {
        {"terrain.hf", nullptr, {"Can't open '@hill/terrain.hf'"}},
        {"terrain.hf", "1 4 0 1\n:\x01\x02\x03",
         {"Error reading heights: the file is shorter than its header says"}},
        {"tilemap", nullptr, {"Can't open '@hill/tilemap'"}},
        {"tilemap", "\x01", {"Error reading tilemap: 1 of its 4 cells"}},
        {"shadingx2.ppm", nullptr, {"Can't open '@hill/shading.ppm'"}},
        {"shadingx2.ppm", "P6 5 5 255\n", {"Error reading shading"}},
        {"shadingx2.ppm", "P5 5 5 255\n\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01"
                          "\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01",
         {"Error reading shading"}},
        {"shadows.pgm", "nonsense", {"Error reading shadows"}},
        {"tileinfo", "name nothing added\n", {"Error reading tileinfo"}},
        {"tileinfo", nullptr, {"Can't open '@hill/texturelist'"}},
    };
    for (const Case& c : cases) {
        TrackFiles files = fixture_track();
        if (c.contents)
            files[c.file] = c.contents;
        else
            files.erase(c.file);
        EXPECT_FALSE(load(files)) << c.file;
        EXPECT_TRUE(hf.heights.empty());
        EXPECT_EQ(take_messages(), c.messages) << c.file;
    }

    // Heights from an image that is not one.
    TrackFiles files = fixture_track();
    files["terrain.hf"] = "1 4 0 1\n";
    files["terrain.png"] = "\x89PNG but nothing more";
    EXPECT_FALSE(load(files));
    EXPECT_EQ(take_messages(), (std::vector<std::string>{
                                   "Error reading terrain.png: it is not a readable grey PNG image"}));

    files = fixture_track();
    files["shadingx2.ppm"] = flat_pnm(3, 3, 3, 1);
    EXPECT_FALSE(load(files));
    EXPECT_EQ(take_messages(), (std::vector<std::string>{"Bad shading dimensions (3x3)"}));

    files = fixture_track();
    files["shadows.pgm"] = flat_pnm(4, 5, 1, 1);  // reported in the log only
    EXPECT_FALSE(load(files));
    EXPECT_TRUE(take_messages().empty());
}

TEST_F(TerrainFiles, SavedGroundLoadsBackTheSame) {
    ASSERT_TRUE(load(fixture_track()));
    set_vertex_height(hf, 2, 2, 20.5f);
    set_vertex_height(hf, 3, 1, -7.25f);
    std::vector<float> edited = hf.heights;
    ASSERT_TRUE(save_terrain(hf, "@hill", TerrainLight{}));
    EXPECT_EQ(home_file("hill/terrain.hf"), "1 4.000000 -7.250000 20.500000\n");
    // shading.ppm is at full scale (doubled, at most 255); shadingx2.ppm as it is kept.
    std::string full = "P6\n5 5\n255\n", half = full;
    for (uint8_t b : hf.shading) {
        full += char(b >= 128 ? 255 : 2 * b);
        half += char(b);
    }
    EXPECT_EQ(home_file("hill/shading.ppm"), full);
    EXPECT_EQ(home_file("hill/shadingx2.ppm"), half);

    HeightField reloaded;
    LoadingProgress progress;
    ASSERT_TRUE(load_height_field(reloaded, "@hill", services, progress));  // the home's copy
    EXPECT_TRUE(reloaded.heights_from_png);
    float tolerance = (20.5f + 7.25f) / 65535.0f;
    for (size_t v = 0; v < edited.size(); ++v) EXPECT_NEAR(reloaded.heights[v], edited[v], tolerance);
    EXPECT_EQ(reloaded.tile_map, hf.tile_map);
    EXPECT_EQ(reloaded.shading, hf.shading);

    // A flat field has no height range; it saves and loads back flat.
    for (int j = 0; j < hf.n; ++j)
        for (int i = 0; i < hf.n; ++i) set_vertex_height(hf, i, j, 3.0f);
    ASSERT_TRUE(save_terrain(hf, "@hill", TerrainLight{}));
    ASSERT_TRUE(load_height_field(reloaded, "@hill", services, progress));
    for (float h : reloaded.heights) EXPECT_EQ(h, 3.0f);
}

// The decals file: records up to the first that fails, refused names and failed textures
// dropped, saved back by save_terrain; each decal listed in the buckets its rectangle meets.
TEST_F(TerrainFiles, DecalsLoadIntoBucketsAndSaveBack) {
    TrackFiles files = fixture_track();
    files["decals"] = "[ 4 12 ] 0 10 2 @logo.png\n[1 1] 1.5707964 2 3 @mark.png\n"
                      "[8 8] 0 1 1 ../../secret.png\n[2 2] 0 1 1 @missing.png\n[3 3] 0 oops\n[5 5] 0 1 1 @late.png\n";
    services.load_texture = [](const std::string& name) { return name == "@missing.png" ? 0u : 7u; };
    ASSERT_TRUE(load(files));
    EXPECT_EQ(take_messages(), (std::vector<std::string>{"Decal texture '../../secret.png' refused: not a data name"}));
    ASSERT_EQ(hf.decals.decals.size(), 2u);
    const Decal& logo = hf.decals.decals[0];
    EXPECT_EQ(logo.texture_name, "@logo.png");
    EXPECT_EQ(logo.texture, 7u);
    // Size 10, aspect 2, angle 0: 20 along x and 10 along z.
    DecalBounds b = decal_bounds(logo);
    EXPECT_FLOAT_EQ(b.x0, -6);
    EXPECT_FLOAT_EQ(b.x1, 14);
    EXPECT_FLOAT_EQ(b.z0, 7);
    EXPECT_FLOAT_EQ(b.z1, 17);
    // Turned a quarter: the long side lies along z.
    DecalBounds m = decal_bounds(hf.decals.decals[1]);
    EXPECT_NEAR(m.x1 - m.x0, 2, 1e-5);
    EXPECT_NEAR(m.z1 - m.z0, 6, 1e-5);
    // Over a 16 ft field the buckets are 2 ft: the logo spans columns 0..7 of rows 3..7, the
    // mark columns 0..1 of rows 0..2.
    for (int row = 0; row < kDecalBucketsPerSide; ++row)
        for (int column = 0; column < kDecalBucketsPerSide; ++column) {
            std::vector<int> want;
            if (column <= 1 && row <= 2) want.push_back(1);
            if (row >= 3) want.insert(want.begin(), 0);
            std::sort(want.begin(), want.end());
            std::vector<int> got = hf.decals.buckets[row * kDecalBucketsPerSide + column];
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, want) << "bucket " << column << "," << row;
        }

    hf.decals.decals[0].x = 5.5f;
    ASSERT_TRUE(save_terrain(hf, "@hill", TerrainLight{}));
    EXPECT_EQ(home_file("hill/decals"), "[5.500000 12.000000] 0.000000 10.000000 2.000000 @logo.png\n"
                                        "[1.000000 1.000000] 1.570796 2.000000 3.000000 @mark.png\n");
    HeightField reloaded;
    ASSERT_TRUE(load_height_field(reloaded, "@hill", services, progress));
    ASSERT_EQ(reloaded.decals.decals.size(), 2u);
    EXPECT_FLOAT_EQ(reloaded.decals.decals[0].x, 5.5f);
    EXPECT_NEAR(reloaded.decals.decals[1].sin_angle, 1.0f, 1e-6);
    EXPECT_EQ(reloaded.decals.changes, 2u);
}

TEST(DecalBuckets, CoordinatesClampToTheGrid) {
    struct Case {
        float c;
        int bucket;
    } cases[] = {{-5, 0}, {0, 0}, {1.99f, 0}, {2, 1}, {15.99f, 7}, {16, 7}, {1e9f, 7}, {NAN, 0}};
    for (const Case& c : cases) EXPECT_EQ(decal_bucket(c.c, 16), c.bucket) << c.c;
}

}  // namespace
