// Models drawn: the cache by name and generation, the lower-detail files and the level drawn by
// distance, the lit and environment passes with their materials, and skinning on the GPU against
// skinning on the CPU for the fixed-function pipeline.
#include <gtest/gtest.h>

#include <cmath>

#include "core/messages.h"
#include "gl_test_support.h"
#include "render/gl_setup.h"
#include "render/model_draw.h"
#include "render/textures.h"

namespace {

class ModelDraw : public GlTest {
protected:
    // Each test starts from a renderer that asks for shaders and from empty model state. shaders
    // records whether the programs were built, and the tests that need them assert it.
    void SetUp() override {
        GlTest::SetUp();
        if (IsSkipped()) return;
        shaders = fresh_renderer();
        model_state = ModelState{};
    }
    void TearDown() override {
        // A skipped test never set GL up, so only a test that ran frees its models and returns to
        // Fixed before the base class frees textures.
        if (!IsSkipped()) {
            free_models(true);
            use_program(Fixed);
        }
        GlTest::TearDown();
    }
    void put_model(const std::string& name, const ModelFile& file) { put(name, model_file_text(file)); }
    bool shaders = false;
};

// A flat mesh in the z = 0 plane facing +z: a strip of `columns` x 2 vertices from x0 to x1,
// y from -h to h.
ModelFileMesh strip(float x0, float x1, float h, int columns, float shininess = 16.0f) {
    ModelFileMesh m;
    m.shininess = shininess;
    for (int c = 0; c < columns; ++c) {
        // x steps evenly from x0 to x1. columns must be at least 2, since columns - 1 is the
        // divisor.
        const float x = x0 + (x1 - x0) * float(c) / float(columns - 1);
        for (float y : {-h, h}) {
            m.positions.insert(m.positions.end(), {x, y, 0.0f});
            m.normals.insert(m.normals.end(), {0.0f, 0.0f, 1.0f});
            // u follows the column, and v is 1 on the top row and 0 on the bottom row.
            m.uvs.insert(m.uvs.end(), {float(c) / float(columns - 1), y > 0 ? 1.0f : 0.0f});
        }
    }
    for (int c = 0; c + 1 < columns; ++c) {
        const int a = c * 2;
        // Each column adds its bottom vertex and then its top one, so a = 2c is column c's bottom.
        // The triangles (a, a+2, a+3) and (a, a+3, a+1) wind counter-clockwise when seen from +z.
        // A strip of n columns has 2n vertices.
        m.triangles.insert(m.triangles.end(), {a, a + 2, a + 3, a, a + 3, a + 1});
    }
    return m;
}

ModelFile rigid(std::vector<ModelFileMesh> meshes) {
    ModelFile f;
    f.meshes = std::move(meshes);
    return f;
}

// An orthographic 64x64 view of [-1, 1]^2, lit straight from the front so that a white mesh
// facing the camera is white, and a white texture bound.
void begin_frame() {
    begin_ortho_frame();
    // With the light along +z and normals of (0,0,1), ambient 0.3 plus diffuse 0.7 × 1 makes a
    // white material full white.
    const GLfloat front[4] = {0, 0, 1, 0}, ambient[4] = {0.3f, 0.3f, 0.3f, 1}, diffuse[4] = {0.7f, 0.7f, 0.7f, 1};
    const GLfloat none[4] = {0, 0, 0, 1}, white[4] = {1, 1, 1, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, front);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT0, GL_SPECULAR, none);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, none);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, white);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
    glFogf(GL_FOG_DENSITY, 0.0f);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // The white texture is made once and shared across tests; glIsTexture makes it again when the
    // name is no longer a texture.
    static GLuint white_texture = 0;
    if (!glIsTexture(white_texture)) {
        size_t memory = 0;
        white_texture = create_texture(make_mip_chain(Image{1, 1, 3, {255, 255, 255}}, MipAlpha::Mean), NoMipmaps, memory);
    }
    glBindTexture(GL_TEXTURE_2D, white_texture);
    texture_state.bound = white_texture;
}

void end_frame() {
    use_program(Fixed);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
}

// The camera is at z = 10, so placing a model at z = 10 - distance puts it that distance away
// along the axis.
const float kCamera[3] = {0, 0, 10};

const uint8_t* pixel(const Image& frame, int x, int y) { return &frame.pixels[size_t(y * 64 + x) * 3]; }
bool lit(const Image& frame, int x, int y) {
    const uint8_t* p = pixel(frame, x, y);
    // A pixel counts as lit when its channels sum to more than 90, so the black clear colour is
    // unlit.
    return p[0] + p[1] + p[2] > 90;
}

// Pixels lit in one frame and not the other, and pixels lit in either.
void compare_silhouettes(const Image& a, const Image& b, int& differing, int& covered) {
    differing = covered = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            differing += lit(a, x, y) != lit(b, x, y);
            // covered is the union of both silhouettes, which is the base for the tolerances that
            // compare against it.
            covered += lit(a, x, y) || lit(b, x, y);
        }
}

TEST_F(ModelDraw, LoadedOncePerNameWithItsLowerDetailFiles) {
    put_model("gate.jm", rigid({strip(-0.5f, 0.5f, 0.2f, 8)}));
    // The full model has 8 columns (16 vertices), lod6 has 4 (8 vertices) and lod7 has 2 (4
    // vertices).
    put_model("gate_lod7.jm", rigid({strip(-0.5f, 0.5f, 0.2f, 2)}));
    put_model("gate_lod6.jm", rigid({strip(-0.5f, 0.5f, 0.2f, 4)}));
    // A .png under a lod name is not a model, so only two lower levels are expected.
    put("gate_lod5.png", "not a model");
    Model* gate = get_model("@gate.jm");
    ASSERT_TRUE(gate);
    EXPECT_EQ(get_model("@gate.jm"), gate);
    EXPECT_EQ(model_state.models.size(), 1u);
    // The second lookup returns the same model without loading it again or writing a message.
    EXPECT_EQ(message_ring.next, 0);
    // A name that differs only in case still finds the model, but with a warning.
    EXPECT_EQ(get_model("@GATE.jm"), gate);
    EXPECT_STREQ(shown_message(0), "Warning: case mismatch on '@GATE.jm'");
    ASSERT_EQ(gate->lower_detail.size(), 2u);
    // lower_detail lists lod6 before lod7, at thresholds of 64 and 128.
    EXPECT_EQ(gate->lower_detail[0]->lod_threshold, 64.0f);
    EXPECT_EQ(gate->lower_detail[0]->name, "@gate_lod6.jm");
    EXPECT_EQ(gate->lower_detail[1]->lod_threshold, 128.0f);
    EXPECT_EQ(get_model("@missing.jm"), nullptr);

    // The level drawn is told by the vertices the statistics count: 16, 8 or 4.
    begin_frame();
    struct Case {
        float distance, scale, bias;
        int vertices;
    } cases[] = {{10, 1, 0, 16}, {100, 1, 0, 8}, {200, 1, 0, 4}, {50, 2, 0, 8}, {100, 1, -40, 16}};
    for (const Case& c : cases) {
        model_state.settings.lod_scale = c.scale;
        model_state.settings.lod_bias = c.bias;
        model_state.drawn_vertices = 0;
        ModelPlace place;
        place.position[2] = kCamera[2] - c.distance;
        draw_model(gate, kCamera, place, nullptr);
        EXPECT_EQ(model_state.drawn_vertices, c.vertices) << c.distance;
    }
    end_frame();

    // A new track's models go with the next track; start-up models stay.
    new_texture_generation();
    put_model("flag.jm", rigid({strip(0, 1, 0.1f, 2)}));
    ASSERT_TRUE(get_model("@flag.jm"));
    new_texture_generation();
    model_state.settings.verbose = true;
    free_models(false);
    ASSERT_EQ(model_state.models.size(), 1u);
    EXPECT_EQ(model_state.models[0]->name, "@gate.jm");
}

TEST_F(ModelDraw, LitPassStopsAtTheFirstEnvironmentMeshAndUnlitMeshesShowTheirColour) {
    // The unlit strip covers most of the frame, chrome is an environment mesh, and hidden comes
    // after it.
    ModelFileMesh unlit = strip(-0.9f, 0.9f, 0.9f, 2, kUnlitShininess);
    unlit.colour[0] = 0.2f;
    unlit.colour[1] = 0.8f;
    unlit.colour[2] = 0.4f;
    ModelFileMesh chrome = strip(-0.5f, 0.5f, 0.5f, 3, kEnvironmentShininess);
    chrome.reflectivity = 0.5f;
    ModelFileMesh hidden = strip(-0.2f, 0.2f, 0.2f, 5);
    put_model("plate.jm", rigid({unlit, chrome, hidden}));
    clear_messages();
    Model* plate = get_model("@plate.jm");
    ASSERT_TRUE(plate);
    EXPECT_TRUE(plate->has_environment);
    EXPECT_NE(std::string(shown_message(0)).find("meshes after an environment mesh"), std::string::npos);
    GLfloat light_ambient[4];
    for (bool with_shaders : {true, false}) {
        // The shader run happens only when programs were built; the fixed run always happens.
        if (with_shaders && !shaders) continue;
        begin_frame();
        use_program(with_shaders ? Lit : Fixed);
        model_state.drawn_vertices = model_state.drawn_triangles = 0;
        draw_model(plate, kCamera, ModelPlace{}, nullptr);
        // Only the unlit strip's 4 vertices and 2 triangles are counted, because the lit pass
        // stops at chrome and never reaches hidden.
        EXPECT_EQ(model_state.drawn_vertices, 4);
        EXPECT_EQ(model_state.drawn_triangles, 2);
        Image frame = read_frame();
        save_frame(frame, with_shaders ? "model-unlit-shaders.png" : "model-unlit-fixed.png");
        const uint8_t* centre = pixel(frame, 32, 32);
        // The unlit colour comes out unchanged despite the light: 0.2 × 255 = 51 in red.
        EXPECT_NEAR(centre[0], 0.2 * 255, 2) << with_shaders;
        EXPECT_NEAR(centre[1], 0.8 * 255, 2) << with_shaders;
        EXPECT_NEAR(centre[2], 0.4 * 255, 2) << with_shaders;
        glGetLightfv(GL_LIGHT0, GL_AMBIENT, light_ambient);
        EXPECT_FLOAT_EQ(light_ambient[0], 0.3f);  // put back after the mesh
        end_frame();

        model_state.drawn_vertices = 0;
        // The environment pass draws chrome's 6 vertices, its 3 columns × 2.
        draw_model_env(plate, kCamera, ModelPlace{}, nullptr);
        EXPECT_EQ(model_state.drawn_vertices, 6);
        model_state.settings.reflections = false;
        // With reflections off the count stays at 6, so nothing more is drawn.
        draw_model_env(plate, kCamera, ModelPlace{}, nullptr);
        EXPECT_EQ(model_state.drawn_vertices, 6);
        model_state.settings.reflections = true;
        // After the shader run, the model is freed and reloaded with no programs, so the second
        // run checks a model loaded for the fixed pipeline.
        if (with_shaders) {
            // The same model loaded without shader programs.
            free_models(true);
            delete_programs();
            plate = get_model("@plate.jm");
            ASSERT_TRUE(plate);
        }
    }
}

// A bar of two bones bent at x = -0.1 by 60 degrees, blended over 0.2 around the joint.
ModelFile arm_model() {
    ModelFile file;
    file.bone_count = 2;
    file.word = "arm";
    ModelFileMesh bar = strip(-0.8f, 0.6f, 0.12f, 15);
    for (int v = 0; v < bar.vertex_count(); ++v) {
        const float x = bar.positions[size_t(v) * 3];
        // The forearm's weight rises from 0 at x = -0.2 to 1 at x = 0. The column at x = -0.1 gets
        // 0.5 on each bone, and every vertex left of -0.2 is all upper arm.
        const float on_forearm = std::clamp((x + 0.2f) / 0.2f, 0.0f, 1.0f);
        bar.weights.insert(bar.weights.end(), {1.0f - on_forearm, on_forearm});
    }
    file.meshes = {bar};
    return file;
}

BonePalette arm_pose(bool transposed) {
    BonePalette palette;
    palette.count = 2;
    // c and s are the cosine and sine of 60 degrees.
    const float c = 0.5f, s = std::sqrt(3.0f) / 2;
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Columns: where x goes, then where y goes.
    const float bend[9] = {c, s, 0, -s, c, 0, 0, 0, 1};
    const float bend_rows[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
    std::copy_n(identity, 9, palette.rotations);
    // Bone 0 stays at identity. Bone 1 gets the bend, or its transpose when the test needs rows
    // mistaken for columns.
    std::copy_n(transposed ? bend_rows : bend, 9, palette.rotations + 9);
    // Index 3 is bone 1's x, so the forearm turns about x = -0.1.
    palette.centres[3] = palette.translations[3] = -0.1f;
    return palette;
}

Image draw_arm(Model* arm, const BonePalette& pose, int program) {
    begin_frame();
    use_program(program);
    draw_model(arm, kCamera, ModelPlace{}, &pose);
    Image frame = read_frame();
    end_frame();
    return frame;
}

TEST_F(ModelDraw, SkinnedOnTheGpuAndOnTheCpuTheSilhouettesAgree) {
    ASSERT_TRUE(shaders);
    put_model("arm.jm", arm_model());
    Model* arm = get_model("@arm.jm");
    ASSERT_TRUE(arm);
    // The GPU result, skinned by the Lit program.
    const Image gpu = draw_arm(arm, arm_pose(false), Lit);
    save_frame(gpu, "arm-gpu.png");

    // The fixed-function pipeline skins on the CPU from the same palette.
    free_models(true);
    // With the programs deleted, the reloaded model is drawn with Fixed and skinned on the CPU.
    delete_programs();
    arm = get_model("@arm.jm");
    ASSERT_TRUE(arm);
    const Image cpu = draw_arm(arm, arm_pose(false), Fixed);
    save_frame(cpu, "arm-cpu.png");
    // Drawing without vertex arrays has to give exactly the same pixels as drawing with them.
    model_state.settings.vertex_arrays = false;
    const Image immediate = draw_arm(arm, arm_pose(false), Fixed);
    model_state.settings.vertex_arrays = true;
    const Image transposed = draw_arm(arm, arm_pose(true), Fixed);
    save_frame(transposed, "arm-transposed.png");
    // The programs are built again once the CPU runs are done.
    ASSERT_TRUE(build_programs());

    int differing = 0, covered = 0;
    compare_silhouettes(gpu, cpu, differing, covered);
    RecordProperty("differing_pixels", differing);
    RecordProperty("covered_pixels", covered);
    EXPECT_GT(covered, 300);
    // At most one pixel in fifty of the union may differ, for example 10 of 500.
    EXPECT_LE(differing, covered / 50) << differing << " of " << covered;
    EXPECT_EQ(immediate.pixels, cpu.pixels);
    // The forearm points up and to the right; the straight arm's place is empty.
    for (const Image* frame : {&gpu, &cpu}) {
        // Pixel (37,18) is about (0.17, 0.42) in view coordinates, near the line leaving (-0.1, 0)
        // at 60 degrees. (45,32) is about (0.42, -0.02), where the straight forearm would lie, and
        // (10,32) is on the upper arm near x = -0.67.
        EXPECT_TRUE(lit(*frame, 37, 18));
        EXPECT_TRUE(lit(*frame, 10, 32));  // the upper arm stays
        EXPECT_FALSE(lit(*frame, 45, 32));
    }
    // Reading the rotations as rows bends the arm down: the comparison would see it.
    compare_silhouettes(gpu, transposed, differing, covered);
    EXPECT_GT(differing, covered / 5);
    // Transposed, the forearm bends down through about (0.17, -0.45), which is pixel (37,46).
    EXPECT_TRUE(lit(transposed, 37, 46));
}

// A square of `columns` x `columns` vertices at depth z, every normal tilted towards +x.
ModelFileMesh tilted_square(int columns, float z) {
    ModelFileMesh m;
    m.shininess = kEnvironmentShininess;
    m.reflectivity = 1.0f;
    // The normal (1, 0, 2) / √5 leans towards +x.
    const float nx = 1 / std::sqrt(5.0f), nz = 2 / std::sqrt(5.0f);
    for (int row = 0; row < columns; ++row)
        for (int c = 0; c < columns; ++c) {
            const float x = -0.8f + 1.6f * float(c) / float(columns - 1), y = -0.8f + 1.6f * float(row) / float(columns - 1);
            m.positions.insert(m.positions.end(), {x, y, z});
            m.normals.insert(m.normals.end(), {nx, 0, nz});
            m.uvs.insert(m.uvs.end(), {0, 0});
        }
    for (int row = 0; row + 1 < columns; ++row)
        for (int c = 0; c + 1 < columns; ++c) {
            const int a = row * columns + c;
            // Vertices are stored row by row, so a + columns is the vertex above a. Each grid cell
            // becomes two triangles.
            m.triangles.insert(m.triangles.end(), {a, a + 1, a + columns + 1, a, a + columns + 1, a + columns});
        }
    return m;
}

Image draw_reflection(Model* model, int program) {
    glViewport(0, 0, 64, 64);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // With near at 1 and far at 10, the mirror at z = -5 lies inside the volume.
    glOrtho(-1, 1, -1, 1, 1, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The sky picture: red grows with s, green with t.
    Image sky{64, 64, 3, {}};
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) sky.pixels.insert(sky.pixels.end(), {uint8_t(x * 4 + 2), uint8_t(y * 4 + 2), 128});
    size_t memory = 0;
    GLuint texture = create_texture(make_mip_chain(sky, MipAlpha::Mean), NoMipmaps, memory);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // An identity environment rotation, so the reflected direction is used as it is.
    const float camera_matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    set_envmat(camera_matrix);
    use_program(program);
    const float eye[3] = {0, 0, 0};
    draw_model_env(model, eye, ModelPlace{}, nullptr);
    Image frame = read_frame();
    use_program(Fixed);
    glDisable(GL_TEXTURE_2D);
    glDeleteTextures(1, &texture);
    // The record is cleared because the texture it named was just deleted.
    texture_state.bound = 0;
    return frame;
}

TEST_F(ModelDraw, ReflectionsMappedOnTheCpuMatchTheEnvironmentProgram) {
    ASSERT_TRUE(shaders);
    ModelFile file;
    file.meshes = {tilted_square(9, -5.0f)};
    put_model("mirror.jm", file);
    Model* mirror = get_model("@mirror.jm");
    ASSERT_TRUE(mirror);
    const Image gpu = draw_reflection(mirror, Env);
    save_frame(gpu, "mirror-gpu.png");
    free_models(true);
    delete_programs();
    mirror = get_model("@mirror.jm");
    ASSERT_TRUE(mirror);
    const Image cpu = draw_reflection(mirror, Fixed);
    save_frame(cpu, "mirror-cpu.png");
    ASSERT_TRUE(build_programs());

    // The view straight ahead, (0, 0, -5), leaves the mirror along (4, 0, 3): s = 0.5 + 0.8 / 4,
    // t = 0.5 + 0.6 / 4.
    for (const Image* frame : {&gpu, &cpu}) {
        // Red should be 0.7 × 256 ≈ 179 and green 0.65 × 256 ≈ 166, from the sky's x * 4 + 2 and y
        // * 4 + 2 ramps, within 6 levels.
        EXPECT_NEAR(pixel(*frame, 32, 32)[0], 0.7 * 256, 6);
        EXPECT_NEAR(pixel(*frame, 32, 32)[1], 0.65 * 256, 6);
    }
    int worst = 0;
    // A border 8 pixels wide is left out; inside it, no channel may differ by more than 8 between
    // the two paths.
    for (int y = 8; y < 56; ++y)
        for (int x = 8; x < 56; ++x)
            for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(pixel(gpu, x, y)[k] - pixel(cpu, x, y)[k]));
    RecordProperty("worst_channel_difference", worst);
    EXPECT_LE(worst, 8);
}

}  // namespace
