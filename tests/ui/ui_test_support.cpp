/*
 * Implements the HudTest fixture. SetUp writes the generated HUD and font pictures under the data
 * root, loads the fonts and hooks every text run into runs; TearDown undoes this in reverse before
 * the GL base tears down. draw renders a body into a fresh off-screen framebuffer, using a frustum
 * whose z = -1 plane spans the view's tangents. It then reads the frame back top row first and
 * deletes the buffers.
 */
#include "ui_test_support.h"

#include <epoxy/gl.h>

#include "hud_pictures.h"
#include "render/textures.h"
#include "ui/hud.h"

void HudTest::SetUp() {
    GlTest::SetUp();
    if (IsSkipped()) return;
    std::string problem;
    ASSERT_TRUE(write_hud_pictures(dir / "data", problem)) << problem;
    load_fonts();
    hud_state = HudState{};
    // The hook captures this, so TearDown must clear it before the fixture is destroyed.
    text_state.hook = [this](const TextRun& run) { runs.push_back(run); };
}

void HudTest::TearDown() {
    text_state.hook = nullptr;
    // Slots hold raw pointers into riders, so they are cleared before the fixture's members go.
    for (RaceSlot& slot : race->slots) slot.rider = nullptr;
    free_fonts();
    hud_state = HudState{};
    GlTest::TearDown();
}

Rider& HudTest::add_rider(int slot, const char* number) {
    riders.push_back(std::make_unique<Rider>());
    Rider& rider = *riders.back();
    rider.slot = slot;
    rider.gear_names.number = number;
    race->slots[size_t(slot)].rider = &rider;
    return rider;
}

Image HudTest::draw(int width, int height, const std::function<void(const ScreenTangents&)>& body, float clear) {
    GLuint fbo = 0, colour = 0, depth = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glGenRenderbuffers(1, &colour);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));

    ScreenTangents view;
    view.ty = 0.5f;
    // At 320 by 240, tx is 0.5 * 4/3, about 0.667.
    view.tx = view.ty * float(width) / float(height);
    glViewport(0, 0, width, height);
    glClearColor(clear, clear, clear, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // With the near plane at 1, the plane z = -1 maps exactly onto the viewport.
    glFrustum(-view.tx, view.tx, -view.ty, view.ty, 1, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    body(view);

    Image frame{width, height, 3, std::vector<uint8_t>(size_t(width) * size_t(height) * 3)};
    Image flipped = frame;
    // Alignment 1 keeps each row at width*3 bytes with no padding, which the row copy below
    // assumes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, flipped.pixels.data());
    // GL returns the bottom row first, so rows are copied in reverse order.
    for (int y = 0; y < height; ++y)
        std::copy_n(flipped.pixels.begin() + (height - 1 - y) * width * 3, width * 3,
                    frame.pixels.begin() + y * width * 3);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteRenderbuffers(1, &colour);
    glDeleteRenderbuffers(1, &depth);
    glDeleteFramebuffers(1, &fbo);
    return frame;
}

void HudTest::to_pixel(const ScreenTangents& view, int width, int height, float x, float y, float& px, float& py) {
    // For example, x = tx gives px = width, and y = ty gives py = 0, the top row.
    px = (x / view.tx + 1) / 2 * float(width);
    py = (1 - y / view.ty) / 2 * float(height);
}

std::vector<TextRun> HudTest::texts() const {
    std::vector<TextRun> out;
    for (const TextRun& run : runs)
        if (!run.shadow) out.push_back(run);
    return out;
}

const uint8_t* pixel_at(const Image& image, int x, int y) {
    return &image.pixels[(size_t(y) * size_t(image.width) + size_t(x)) * size_t(image.channels)];
}
