// The driver probe, the seven shader programs, and the fixed-function fall-back drawing the
// same lit, textured quad as the shader path.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "gl_test_support.h"
#include "image/png_codec.h"
#include "render/gl_setup.h"

namespace {

class GlSetup : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        if (IsSkipped()) return;
        built = fresh_renderer();
    }
    bool built = false;
};

TEST_F(GlSetup, ProbeFillsStringsVersionAndCapabilities) {
    const GlCapabilities& caps = gl_state.caps;
    EXPECT_NE(caps.vendor, "NULL");
    EXPECT_NE(caps.renderer, "NULL");
    EXPECT_GE(caps.major, 2);
    EXPECT_TRUE(caps.multitexture);
    EXPECT_GE(caps.texture_units, 4);
    EXPECT_NE(caps.extensions.find("GL_ARB_multitexture"), std::string::npos);
    // A name counts only whole: the start of a longer name is not an extension.
    EXPECT_FALSE(epoxy_has_gl_extension("GL_ARB_fragment_shade"));

    GlCapabilities few = caps;
    few.texture_units = 3;
    EXPECT_FALSE(shaders_possible(few));
    few.texture_units = 4;
    few.fragment_shaders = false;
    EXPECT_FALSE(shaders_possible(few));
}

TEST_F(GlSetup, AllSevenProgramsBuildOnTheSoftwareRenderer) {
    ASSERT_TRUE(built);
    EXPECT_TRUE(gl_state.shaders_in_use);
    for (int slot = Lit; slot <= Terrain; ++slot) {
        const ShaderProgram& p = gl_state.programs[slot];
        EXPECT_NE(p.program, 0u) << program_name(slot);
        GLint linked = 0;
        glGetObjectParameterivARB(p.program, GL_OBJECT_LINK_STATUS_ARB, &linked);
        EXPECT_TRUE(linked) << program_name(slot);
    }
    // Samplers were set once: the normal map on unit 1, the specular map on unit 2.
    GLint unit = -1;
    glGetUniformivARB(gl_state.programs[NormSpecLit].program,
                      glGetUniformLocationARB(gl_state.programs[NormSpecLit].program, "smap"), &unit);
    EXPECT_EQ(unit, 2);
    EXPECT_EQ(gl_state.current, Fixed);
}

TEST_F(GlSetup, ProgramChangesAreCountedAndUniformsSet) {
    ASSERT_TRUE(built);
    int changes = gl_state.program_changes;
    use_program(8);
    use_program(Fixed);
    EXPECT_EQ(gl_state.program_changes, changes);
    use_program(Lit);
    use_program(Lit);
    EXPECT_EQ(gl_state.program_changes, changes + 1);
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(GLuint(current), gl_state.programs[Lit].program);

    // Two bones: the count, the centres and the rotations as columns arrive as given.
    const float centres[6] = {1, 2, 3, 4, 5, 6};
    const float translations[6] = {0, 0, 0, 1, 1, 1};
    const float rotations[18] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, -1, 0, 0, 0, 0, 1};
    // More than 32 bones are cut to 32.
    std::vector<float> many(40 * 9, 0.0f);
    set_bones(40, many.data(), many.data(), many.data());
    GLint nbones = 0;
    glGetUniformivARB(gl_state.programs[Lit].program, gl_state.programs[Lit].nbones, &nbones);
    EXPECT_EQ(nbones, kMaxBones);
    set_bones(2, centres, translations, rotations);
    glGetUniformivARB(gl_state.programs[Lit].program, gl_state.programs[Lit].nbones, &nbones);
    EXPECT_EQ(nbones, 2);
    float second[9] = {};
    GLint at = glGetUniformLocationARB(gl_state.programs[Lit].program, "bone_r[1]");
    glGetUniformfvARB(gl_state.programs[Lit].program, at, second);
    EXPECT_EQ(second[1], 1.0f);
    EXPECT_EQ(second[3], -1.0f);

    // The environment rotation is given row by row and arrives transposed into columns.
    const float m[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    set_envmat(m);
    EXPECT_EQ(gl_state.current, Fixed);
    float loaded[9] = {};
    glGetUniformfvARB(gl_state.programs[Env].program, gl_state.programs[Env].envmat, loaded);
    EXPECT_EQ(loaded[1], 1.0f);   // column 0 row 1 = m[1][0]
    EXPECT_EQ(loaded[3], -1.0f);  // column 1 row 0 = m[0][1]

    // Nothing happens to bones while the fixed pipeline is current.
    int before = gl_state.program_changes;
    set_bones(2, centres, translations, rotations);
    EXPECT_EQ(gl_state.program_changes, before);
}

std::string self_path() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, size_t(n)) : "";
}

TEST_F(GlSetup, WithoutFragmentShadersTheFixedPipelineDrawsTheSameQuad) {
    ASSERT_TRUE(built);
    Image with_shaders = draw_lit_quad(true);
    save_frame(with_shaders, "quad-shaders.png");
    // A driver without the fragment-shader extension only exists in a fresh process.
    std::string out = dir / "fixed.png";
    std::string command = "MESA_EXTENSION_OVERRIDE=-GL_ARB_fragment_shader '" + self_path() +
                          "' --draw-quad '" + out + "'";
    ASSERT_EQ(system(command.c_str()), 0) << command;
    std::string bytes = read_text_file(out);
    Image fixed;
    std::string text, error;
    ASSERT_TRUE(decode_png(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), fixed, text, error));
    save_frame(fixed, "quad-fixed.png");
    ASSERT_EQ(fixed.pixels.size(), with_shaders.pixels.size());
    int worst = 0;
    for (size_t i = 0; i < fixed.pixels.size(); ++i) worst = std::max(worst, std::abs(fixed.pixels[i] - with_shaders.pixels[i]));
    EXPECT_LE(worst, 3);
    // The texture's top-left quarter (50, 70, 220) lit by 0.2 + 0.8 * 0.8 = 0.84, and the frame
    // outside the quad black.
    const uint8_t* blue = &with_shaders.pixels[(20 * 64 + 20) * 3];
    EXPECT_NEAR(blue[0], 0.84 * 50, 3);
    EXPECT_NEAR(blue[1], 0.84 * 70, 3);
    EXPECT_NEAR(blue[2], 0.84 * 220, 3);
    const uint8_t* corner = &with_shaders.pixels[0];
    EXPECT_EQ(corner[0] + corner[1] + corner[2], 0);
}

}  // namespace

// With "--draw-quad file", draws the quad with whatever path the renderer chose and saves it;
// the exit status says whether the fixed pipeline was chosen.
int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--draw-quad") {
        std::string why;
        if (!open_gl_window(why)) {
            fprintf(stderr, "%s\n", why.c_str());
            return 3;
        }
        int status = 0;
        std::vector<uint8_t> png;
        if (set_up_renderer(true))
            status = 2;
        else if (!encode_png_8bit(draw_lit_quad(false), png))
            status = 4;
        if (status) return status;
        FILE* f = fopen(argv[2], "wb");
        if (!f) return 5;
        fwrite(png.data(), 1, png.size(), f);
        return fclose(f) == 0 ? 0 : 5;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
