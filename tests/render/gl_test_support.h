#pragma once
// A hidden SDL window with an OpenGL compatibility context for the rendering tests, a data root
// to put picture files in, and the lit, textured quad both pipelines draw.
#include <gtest/gtest.h>

#include <string>

#include "core/math.h"
#include "image/image.h"
#include "support/temp_dir.h"

// Opens the window once per process; false (with the reason) when there is no display.
bool open_gl_window(std::string& why);

// Tests that need GL: skipped with one line when no display can be had.
class GlTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Writes a file into the data root, under an "@" name.
    void put(const std::string& name, const std::string& bytes);
    // The renderer set up afresh, asking for shaders; true when they were built.
    bool fresh_renderer();
    TempDir dir;
};

// A cleared 64x64 frame with an orthographic view of [-1, 1]^2 and no model transform.
void begin_ortho_frame();

// Draws a textured quad lit by one directional light into a 64x64 frame, with the Lit program
// when `shaders` is set and the fixed-function pipeline otherwise; returns the frame top row
// first.
Image draw_lit_quad(bool shaders);

// The frame of the bound target, top row first (the window's is 64x64).
Image read_frame(int width = 64, int height = 64);

// The renderer afresh on the fixed-function pipeline, with fresh model state and the fonts:
// riders are skinned on the CPU, so the picture is the same on every driver.
void fixed_function_renderer();

// A colour and depth target for pictures larger than the test window.
struct OffscreenTarget {
    int width = 0, height = 0;
    unsigned fbo = 0, buffers[2] = {0, 0};
};
// Creates the target and binds it; false when the driver cannot make it complete.
bool make_offscreen_target(OffscreenTarget& target, int width, int height);
void free_offscreen_target(OffscreenTarget& target);

// The camera's axes in the world.
struct ViewAxes {
    Vec3 forward, right, up;
};
// Binds the target, clears it to a pale sky and looks from `eye` toward `at` (the world's up
// kept up) through a frustum from 0.5 to 200 ft whose vertical half-angle has the tangent
// `tan_half_height`.
ViewAxes begin_look_at(const OffscreenTarget& target, Vec3 eye, Vec3 at, double tan_half_height);

// RGB pixels of a texture level as GL holds them.
Image read_texture_level(unsigned id, int level, int channels);

// Saves a picture as PNG where the test run keeps its files, for looking at; returns the path.
std::string save_frame(const Image& frame, const std::string& name);
