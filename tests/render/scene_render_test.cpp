// The scene drawn into a small window: each sky-box face shows where its compass direction is,
// the right way up.
#include <gtest/gtest.h>

#include <cmath>

#include "core/math.h"
#include "image/image.h"
#include "render/scene.h"
#include "render/textures.h"
#include "gl_test_support.h"

namespace {

class SceneDrawing : public GlTest {};

// A face: its colour in the top half, a darker copy in the bottom half (or none).
GLuint face_texture(const uint8_t colour[3], bool two_tone) {
    Image picture{16, 16, 3, {}};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            for (int c = 0; c < 3; ++c) picture.pixels.push_back(uint8_t(y < 8 || !two_tone ? colour[c] : colour[c] / 2));
    size_t memory = 0;
    return create_texture(make_mip_chain(picture, MipAlpha::Mean), NoMipmaps, memory);
}

const uint8_t* pixel(const Image& frame, int x, int y) {
    return &frame.pixels[(size_t(y) * size_t(frame.width) + size_t(x)) * 3];
}

TEST_F(SceneDrawing, EachSkyFaceShowsInItsCompassDirection) {
    const uint8_t colours[kSkyFaces][3] = {{220, 40, 40}, {40, 220, 40}, {40, 40, 220}, {220, 220, 40}, {220, 220, 220}};
    LightingSettings lighting;
    for (int f = 0; f < kSkyFaces; ++f) lighting.sky[size_t(f)] = face_texture(colours[f], f < 4);
    Scene scene;
    scene.viewport.width = scene.viewport.height = 64;
    SceneInput input;
    input.lighting = &lighting;
    // Looking north is along -z, east +x, south +z, west -x; then straight up.
    const struct {
        float yaw, pitch;
    } views[kSkyFaces] = {{float(kPi), 0}, {float(kPi) / 2, 0}, {0, 0}, {-float(kPi) / 2, 0}, {0, float(kPi) / 2 - 0.01f}};
    for (int f = 0; f < kSkyFaces; ++f) {
        SCOPED_TRACE(kSkyKeys[f]);
        Camera camera;
        camera.fov = 60;
        yaw_pitch_matrix(views[f].yaw, views[f].pitch, camera.matrix);
        draw_scene(scene, input, camera);
        const Image frame = read_frame();
        const uint8_t* top = pixel(frame, 32, 16);
        const uint8_t* bottom = pixel(frame, 32, 48);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(top[c], colours[f][c], 3) << "channel " << c;
        if (f < 4) {  // the side faces the right way up: the bright half above the horizon
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(bottom[c], colours[f][c] / 2, 3) << "channel " << c;
        }
        if (f == 0) save_frame(frame, "sky-north");
    }
    EXPECT_EQ(scene.stats.texture_changes, kSkyFaces);
    free_scene(scene);
}

}  // namespace
