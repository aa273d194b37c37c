// Billboards and statues drawn by the scene into a small window: the nearer of two billboards
// hides the farther whatever their order in the table, billboards sharing a texture are batched
// into one bind, and a statue's model shows where the statue stands, turned to a distant viewer.
#include <gtest/gtest.h>

#include <cmath>

#include "core/math.h"
#include "gl_test_support.h"
#include "image/image.h"
#include "render/gl_setup.h"
#include "render/model_draw.h"
#include "render/models.h"
#include "render/scene.h"
#include "render/statue_draw.h"
#include "render/textures.h"

namespace {

class TrackObjectDrawing : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        if (IsSkipped()) return;
        fresh_renderer();
        model_state = ModelState{};
        scene.viewport.width = scene.viewport.height = 64;
        camera.position[1] = 1;
        camera.fov = 60;
        yaw_pitch_matrix(float(kPi), 0, camera.matrix);  // looking north, along -z
    }
    void TearDown() override {
        if (!IsSkipped()) {
            free_scene(scene);
            free_models(true);
        }
        GlTest::TearDown();
    }
    Scene scene;
    Camera camera;
};

GLuint solid_texture(uint8_t r, uint8_t g, uint8_t b) {
    Image picture{8, 8, 3, {}};
    for (int p = 0; p < 64; ++p) picture.pixels.insert(picture.pixels.end(), {r, g, b});
    size_t memory = 0;
    return create_texture(make_mip_chain(picture, MipAlpha::Mean), NoMipmaps, memory);
}

const uint8_t* pixel(const Image& frame, int x, int y) {
    return &frame.pixels[(size_t(y) * 64 + size_t(x)) * 3];
}

bool reddish(const uint8_t* p) { return p[0] > p[1] + 60 && p[0] > p[2] + 60; }
bool greenish(const uint8_t* p) { return p[1] > p[0] + 60 && p[1] > p[2] + 60; }

Billboard billboard(float x, float z, GLuint texture) {
    Billboard b;
    b.x = x;
    b.z = z;
    b.height = 2;
    b.aspect = 1;
    b.texture = texture;
    return b;
}

TEST_F(TrackObjectDrawing, BillboardsGoBackToFrontAndShareBinds) {
    const GLuint red = solid_texture(220, 30, 30), green = solid_texture(30, 200, 30);
    SceneInput input;
    BillboardTable table;
    input.billboards = &table;
    // Either order in the table: the near green one hides the far red one.
    for (bool near_first : {false, true}) {
        SCOPED_TRACE(near_first ? "near first" : "far first");
        table.billboards = {billboard(0, -20, red), billboard(0, -10, green)};
        if (near_first) std::swap(table.billboards[0], table.billboards[1]);
        draw_scene(scene, input, camera);
        const Image frame = read_frame();
        EXPECT_TRUE(greenish(pixel(frame, 32, 32)));
        EXPECT_EQ(scene.stats.billboards, 2);
        if (near_first) save_frame(frame, "billboards-near-hides-far");
    }

    // Red, green, red, each beside the last and farther: batched into two binds, unbatched three.
    // With the green one in front of the second red one, the order is kept.
    struct Case {
        float green_x;
        int lookahead;
        int binds;
    } cases[] = {{0, 8, 2}, {0, 1, 3}, {6, 8, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "green at " << c.green_x << ", lookahead " << c.lookahead);
        table.billboards = {billboard(-3, -30, red), billboard(c.green_x, -20, green), billboard(3, -10, red)};
        input.billboard_lookahead = c.lookahead;
        draw_scene(scene, input, camera);
        EXPECT_EQ(scene.stats.billboards, 3);
        EXPECT_EQ(scene.stats.texture_changes, c.binds);
    }

    // Behind the camera, without a texture or fully transparent: not drawn.
    table.billboards = {billboard(0, 10, red), billboard(0, -10, 0), billboard(0, -10, green)};
    table.billboards[2].colour[3] = 0;
    draw_scene(scene, input, camera);
    EXPECT_EQ(scene.stats.billboards, 0);
}

// A flat 2 x 2 ft square facing +z, its foot at the origin.
std::string square_model() {
    ModelFileMesh m;
    m.positions = {-1, 0, 0, 1, 0, 0, 1, 2, 0, -1, 2, 0};
    m.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    m.uvs = {0, 0, 1, 0, 1, 1, 0, 1};
    m.triangles = {0, 1, 2, 0, 2, 3};
    ModelFile file;
    file.meshes = {m};
    return model_file_text(file);
}

TEST_F(TrackObjectDrawing, AStatueShowsItsModelWhereItStands) {
    put("square.jm", square_model());
    const ModelRef model = load_statue_model("@square.jm");
    ASSERT_NE(model.id, 0u);
    EXPECT_NEAR(model.radius, std::sqrt(5.0f), 1e-5);
    StatueTable statues;
    Statue statue;
    statue.model = model;
    statue.texture = solid_texture(220, 30, 30);
    statue.z = -10;
    SceneInput input;
    input.statues = &statues;

    struct Case {
        const char* what;
        float x;
        float turn_distance;  // 0: fixed heading
        bool edge_on;         // turned a quarter, so it shows only its edge
        int seen_at;          // the column where its middle shows, -1 = nowhere
    } cases[] = {
        {"ahead", 0, 0, false, 32},
        {"to the right", 3, 0, false, 32 + int(32 * 3 / (10 * std::tan(kPi / 6)))},
        {"edge on", 0, 0, true, -1},
        {"edge on, turning to a viewer beyond its turn distance", 0, 8, true, 32},
        {"edge on, the viewer nearer than its turn distance", 0, 16, true, -1},
    };
    // Both pipelines: the shader programs and the fixed functions.
    for (bool shaders : {gl_state.shaders_in_use, false})
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << (shaders ? ", shader programs" : ", fixed functions"));
        gl_state.shaders_in_use = shaders;
        statue.x = c.x;
        statue.turn_distance = c.turn_distance;
        const float s = c.edge_on ? 1.0f : 0.0f, k = c.edge_on ? 0.0f : 1.0f;
        const float rotation[3][3] = {{k, 0, s}, {0, 1, 0}, {-s, 0, k}};
        std::copy(&rotation[0][0], &rotation[0][0] + 9, &statue.rotation[0][0]);
        statues.statues = {statue};
        draw_scene(scene, input, camera);
        const Image frame = read_frame();
        int columns_seen = 0, middle = 0;
        for (int x = 0; x < 64; ++x)
            if (reddish(pixel(frame, x, 30))) {
                ++columns_seen;
                middle += x;
            }
        if (c.seen_at < 0) {
            EXPECT_LE(columns_seen, 1);
        } else {
            ASSERT_GT(columns_seen, 6);
            EXPECT_NEAR(double(middle) / columns_seen, c.seen_at, 1.5);
        }
        if (c.x == 3 && shaders) save_frame(frame, "statue-right");

    }
    // Without a texture a statue is not drawn.
    statues.statues[0].texture = 0;
    draw_scene(scene, input, camera);
    EXPECT_EQ(scene.stats.model_polygons, 0);
}

}  // namespace
