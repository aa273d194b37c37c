/*
 * Tests for statue placement and loading. Resting orientation is built from the height field and
 * each statue's angle; gate segments swing about their own side axis; a bucket index answers
 * nearby-statue lookups; shape, model and texture names pass a data-name check; a save then read
 * round trip is checked. The lookups need statue_buckets_fill to run after the last statue is
 * added or moved. The StatueFiles fixture adds a slope field to the TrackData services and data
 * files.
 */
#include "track/statues.h"

#include <gtest/gtest.h>

#include <cmath>

#include "files/stream.h"
#include "track/loading_progress.h"
#include "track_test_support.h"

namespace {

// Compares column `column` of a row-indexed 3x3 matrix, reading m[r][column] for r = 0..2, within
// 1e-5.
void expect_column(const float m[3][3], int column, float x, float y, float z) {
    EXPECT_NEAR(m[0][column], x, 1e-5) << "column " << column;
    EXPECT_NEAR(m[1][column], y, 1e-5) << "column " << column;
    EXPECT_NEAR(m[2][column], z, 1e-5) << "column " << column;
}

TEST(Statues, RestingOrientationFollowsTheAngleRanges) {
    HeightField flat;
    init_height_field(flat, 2, 1.0f, 0.0f, 0.0f);
    finish_height_field(flat);
    float m[3][3];
    const float a = 0.7f;
    statue_orientation(flat, 3, 3, a, m);  // on level ground: a turn about the vertical by a
    expect_column(m, 0, std::cos(a), 0, -std::sin(a));
    expect_column(m, 1, 0, 1, 0);
    expect_column(m, 2, std::sin(a), 0, std::cos(a));

    // At one spot the angle alone picks the form: 4.0 gives identity, -7.0 keeps the up column
    // vertical, and 0.0 tilts it with the slope.
    HeightField hill = slope();
    statue_orientation(hill, 20, 20, 4.0f, m);  // faces the viewer: identity
    expect_column(m, 0, 1, 0, 0);
    expect_column(m, 2, 0, 0, 1);
    statue_orientation(hill, 20, 20, -7.0f, m);  // kept upright on the slope
    expect_column(m, 1, 0, 1, 0);
    statue_orientation(hill, 20, 20, 0.0f, m);  // tilted with the slope
    // The up column is the slope's normal (-0.5, 1, 0) made unit length; its length is sqrt(0.25 +
    // 1) = sqrt(1.25).
    float s = 1.0f / std::sqrt(1.25f);
    expect_column(m, 1, -0.5f * s, s, 0);
    // Still a rotation: orthonormal columns.
    for (int c = 0; c < 3; ++c)
        for (int d = 0; d < 3; ++d) {
            // Column c dotted with column d must be 1 when c equals d and 0 otherwise.
            float dot = m[0][c] * m[0][d] + m[1][c] * m[1][d] + m[2][c] * m[2][d];
            EXPECT_NEAR(dot, c == d ? 1.0f : 0.0f, 1e-5);
        }
}

TEST(Statues, GateSegmentsSwingUpAboutTheirOwnSideAxis) {
    HeightField hill = slope();
    StatueTable table;
    int s = add_statue(table, hill, TrackServices{}, 20, 0, 20, 0.3f, "", "", "");
    Statue& segment = table.statues[size_t(s)];
    float rest[3][3];
    statue_orientation(hill, 20, 20, 0.3f, rest);
    // A swing of 0 must leave exactly the resting orientation.
    pose_gate_segment(segment, hill, 0.0f);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(segment.rotation[r][c], rest[r][c], 1e-6);
    pose_gate_segment(segment, hill, 1.0f);
    // A full swing of 1.0 is 3π/16 radians about column 0.
    const float angle = 3 * 3.14159265f / 16;
    for (int r = 0; r < 3; ++r) {
        EXPECT_NEAR(segment.rotation[r][0], rest[r][0], 1e-6);  // the hinge axis stays
        // The up column turns towards column 2: cos·up − sin·column 2.
        EXPECT_NEAR(segment.rotation[r][1], rest[r][1] * std::cos(angle) - rest[r][2] * std::sin(angle), 1e-6);
    }
}

TEST(Statues, BucketsFindNearbyStatuesOnceInOrder) {
    HeightField field;
    init_height_field(field, 7, 2.0f, 0.0f, 0.0f);  // 512 ft: bucket borders every 48 ft from 64
    finish_height_field(field);
    // The border sits 64 + 4·48 = 256, so 255.9 is bucket 3 and 256 starts bucket 4.
    ASSERT_EQ(statue_bucket_of(255.9f, field.extent), 3);
    ASSERT_EQ(statue_bucket_of(256.0f, field.extent), 4);
    // Values far out on either side, and NaN, land in the first or last bucket (0 or 7).
    EXPECT_EQ(statue_bucket_of(-1e30f, field.extent), 0);
    EXPECT_EQ(statue_bucket_of(std::nanf(""), field.extent), 0);
    EXPECT_EQ(statue_bucket_of(1e30f, field.extent), 7);

    StatueTable table;
    TrackServices none;
    add_statue(table, field, none, 240, 0, 100, 0, "", "", "");  // 0: bucket 3
    add_statue(table, field, none, 300, 0, 100, 0, "", "", "");  // 1: bucket 4
    add_statue(table, field, none, 400, 0, 400, 0, "", "", "");  // 2: far away
    // Statue 3 copies statue 0 but stands on the 256 border with radius 10, so it reaches 246 to
    // 266, across buckets 3 and 4.
    table.statues.push_back(table.statues[0]);                   // 3: wide, over the border
    table.statues[3].x = 256;
    table.statues[3].model.radius = 10;
    // Filled only after statue 3 is moved and widened, so its final place and radius are what the
    // lookups see.
    statue_buckets_fill(table, field.extent);

    std::vector<int> scratch;
    // A rider 6 ft from the border reaches into both buckets.
    EXPECT_EQ(statues_near(table, 250, 100, 6, field.extent, scratch), (std::vector<int>{0, 1, 3}));
    // At 235 with reach 6 the rider stays in bucket 3, so statue 1 at 300 is left out, while wide
    // statue 3 is still found.
    EXPECT_EQ(statues_near(table, 235, 100, 6, field.extent, scratch), (std::vector<int>{0, 3}));
    // Statue 2 is about 141 ft away yet is returned: 400 and 500 share the last bucket, and the
    // lookup answers by bucket, not by exact distance.
    EXPECT_EQ(statues_near(table, 500, 500, 6, field.extent, scratch), (std::vector<int>{2}));
}

class StatueFiles : public TrackData {
protected:
    void SetUp() override {
        TrackData::SetUp();
        hf = slope();
    }
    HeightField hf;
};

TEST_F(StatueFiles, StatuesStandOnTheGroundWithTheirShapes) {
    // A count line, then one primitive per line; per the refusal cases below, the fourth field is
    // the radius, the fifth friction and the sixth stiffness.
    put_data_file("post.shp", "2\n0 1 0 0.5 0.8 2500 250\n0 3 0 1 0.8 2500 250\n");
    StatueTable table;
    int a = add_statue(table, hf, services, 10, 1.5f, 4, 4.0f, "@post.jm", "@post.png", "@post.shp");
    int b = add_statue(table, hf, services, 12, 0, 4, 0, "", "@unused.png", "@nope.shp");
    const Statue& post = table.statues[size_t(a)];
    // At x = 10 the slope stands 5 ft high, and the given y of 1.5 is added on top.
    EXPECT_FLOAT_EQ(post.y, 5.0f + 1.5f);
    EXPECT_FLOAT_EQ(post.turn_distance, 16.0f);
    ASSERT_NE(post.shape, nullptr);
    // The outer primitive at height 3 with radius 1 reaches 3 + 1 = 4.
    EXPECT_FLOAT_EQ(post.shape->bounding_radius, 4.0f);
    EXPECT_NE(post.texture, 0u);
    const Statue& ghost = table.statues[size_t(b)];
    EXPECT_EQ(ghost.shape, nullptr);
    // Only @post.png reaches the texture loader, because the second statue has no model.
    EXPECT_EQ(ghost.texture, 0u);  // no model, so its texture is not loaded
    EXPECT_EQ(textures_loaded, (std::vector<std::string>{"@post.png"}));
    EXPECT_EQ(take_messages(), (std::vector<std::string>{"Warning: missing shape file @nope.shp"}));

    // Shapes are loaded once per name.
    EXPECT_EQ(load_shape(shapes, "@post.shp"), post.shape);
    // Asking again for @post.shp returns the cached shape and adds no entry.
    EXPECT_EQ(shapes.entries.size(), 2u);
}

TEST_F(StatueFiles, NamesThatAreNotDataNamesAreNeverOpened) {
    put_data_file("post.shp", "1\n0 0 0 1 1 2500 250\n");
    StatueTable table;
    // A device would never finish loading, a system file would be hashed into the track digest.
    int s = add_statue(table, hf, services, 10, 0, 4, 0, "/dev/zero", "/etc/passwd",
                       "@../../etc/hostname");
    const Statue& statue = table.statues[size_t(s)];
    // Each refused name is stored empty, and each gets one message.
    EXPECT_EQ(statue.model_name, "");
    EXPECT_EQ(statue.texture_name, "");
    EXPECT_EQ(statue.shape_name, "");
    EXPECT_EQ(statue.shape, nullptr);
    EXPECT_EQ(take_messages(), (std::vector<std::string>{
                                   "Model '/dev/zero' refused: not a data name",
                                   "Texture '/etc/passwd' refused: not a data name",
                                   "Shape '@../../etc/hostname' refused: not a data name",
                               }));
    ShapeCache cache;
    EXPECT_EQ(load_shape(cache, "/dev/zero"), nullptr);
    // A file-system path to a real data file is still refused, since only @-names are accepted.
    EXPECT_EQ(load_shape(cache, dir / "data/post.shp"), nullptr) << "a path, not a data name";
    EXPECT_NE(load_shape(cache, "@post.shp"), nullptr);
}

TEST_F(StatueFiles, MalformedShapesAreRefused) {
    const char* bad[] = {
        "",
        "x",
        "2\n0 0 0 1 1 1 1\n",                 // fewer primitives than counted
        "257\n",                              // more than a shape may have
        "-1\n",
        "1\n0 0 0 -1 1 1 1\n",                // negative radius
        "1\n0 0 0 1e39 1 1 1\n",              // not finite
        "1\n5000 0 0 1 1 1 1\n",              // absurdly far from its body
        "1\n0 0 0 1 1 -5 1\n",                // negative stiffness
        "129\n",                              // more spheres than a gate needs
        "1\n0 0 0 1000 1 1 1\n",              // one sphere larger than any body part
        "1\n15 0 0 2 1 1 1\n",                // reaching past 16 ft
        "1\n0 0 0 1 100 1 1\n",               // friction beyond physics
        "1\n0 0 0 1 1 1e8 1\n",               // stiffness beyond physics
    };
    for (const char* text : bad) {
        put_data_file("bad.shp", text);
        // A fresh cache for each text, so an earlier result is never reused.
        ShapeCache cache;
        EXPECT_EQ(load_shape(cache, "@bad.shp"), nullptr) << text;
        EXPECT_EQ(take_messages(), (std::vector<std::string>{"Bad shape file '@bad.shp'"})) << text;
    }
    ShapeCache cache;
    EXPECT_EQ(load_shape(cache, "@missing.shp"), nullptr);
    EXPECT_TRUE(take_messages().empty());  // the caller says what a missing shape means
}

TEST_F(StatueFiles, WrittenStatuesReadBackTheSame) {
    put_data_file("post.shp", "1\n0 0 0 1 1 2500 250\n");
    StatueTable table;
    add_statue(table, hf, services, 1, 0, 1, 0, "@gate.jm", "", "");  // before the file: not saved
    table.first_track_statue = 1;
    add_statue(table, hf, services, 10.25f, 1.5f, 4, 4.0f, "@post.jm", "@post.png", "@post.shp");
    add_statue(table, hf, services, 20, 0, 30.5f, -7.0f, "@tree.jm", "", "");
    ASSERT_TRUE(save_statues(table, "@hill"));
    std::string text = home_file("hill/statues");
    // Positions go in brackets with six decimals, followed by the angle and the three names, with
    // an empty name written as null.
    EXPECT_EQ(text,
              "[10.250000 1.500000 4.000000] 4.000000 @post.jm @post.png @post.shp\n"
              "[20.000000 0.000000 30.500000] -7.000000 @tree.jm null null\n");

    StatueTable back;
    UniqueStream stream(stream_open("@hill/statues", "rb"));
    LoadingProgress progress;
    read_statues(stream.get(), back, hf, services, progress);
    ASSERT_EQ(back.statues.size(), 2u);
    for (size_t s = 0; s < 2; ++s) {
        // The saved file starts at first_track_statue, so read-back statue s matches table statue
        // s + 1.
        const Statue& a = table.statues[s + 1];
        const Statue& b = back.statues[s];
        EXPECT_EQ(a.x, b.x);
        EXPECT_EQ(a.y, b.y);
        EXPECT_EQ(a.z, b.z);
        EXPECT_EQ(a.angle, b.angle);
        EXPECT_EQ(a.model_name, b.model_name);
        EXPECT_EQ(a.texture_name, b.texture_name);
        EXPECT_EQ(a.shape_name, b.shape_name);
    }
}

}  // namespace
