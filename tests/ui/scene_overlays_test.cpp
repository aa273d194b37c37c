// What the scene draws over the world for tuning: the contact log's labels (a white box facing
// the camera with a pointer down to its place, black text in it) and the computer riders'
// learned lines with debug level 2.
#include <gtest/gtest.h>

#include <cstdlib>

#include "render/scene.h"
#include "ui_test_support.h"

namespace {

class SceneOverlays : public HudTest {
protected:
    static constexpr int kWidth = 320, kHeight = 240;
    void SetUp() override {
        HudTest::SetUp();
        if (IsSkipped()) return;
        scene.viewport.width = kWidth;
        scene.viewport.height = kHeight;
        input.flat_shading = true;  // a plain grey world: only the overlays show
        for (float& c : input.clear_colour) c = 0.3f;
        camera.fov = 60;  // at the origin looking along -z
    }
    Image frame() {
        return draw(kWidth, kHeight, [this](const ScreenTangents&) { draw_scene(scene, input, camera); });
    }
    Scene scene;
    SceneInput input;
    Camera camera;
};

bool white(const uint8_t* p) { return p[0] > 240 && p[1] > 240 && p[2] > 240; }
bool black(const uint8_t* p) { return p[0] < 40 && p[1] < 40 && p[2] < 40; }
bool background(const uint8_t* p) { return std::abs(p[0] - 77) < 4 && std::abs(p[1] - 77) < 4 && std::abs(p[2] - 77) < 4; }

int count(const Image& f, int x0, int y0, int x1, int y1, bool (*is)(const uint8_t*)) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += is(pixel_at(f, x, y));
    return n;
}

TEST_F(SceneOverlays, ALabelIsABoxWithItsTextAbovePointingDownToItsPlace) {
    // 6 ft ahead: 46 pixels a foot. Two lines: the box spans 0.5 to 1.5 ft above the tip, the
    // pointer the half foot below it.
    add_log_label(scene.log_labels, 0, 0, -6, "front:\nspeed=20.00");
    const Image f = frame();
    save_frame(f, "log-label.png");
    const int cx = kWidth / 2, tip = kHeight / 2;
    EXPECT_TRUE(white(pixel_at(f, cx, tip - 4))) << "the pointer just above its tip";
    EXPECT_TRUE(background(pixel_at(f, cx - 12, tip - 4))) << "beside the pointer's tip";
    EXPECT_EQ(count(f, 0, tip + 2, kWidth, kHeight, white), 0) << "nothing below the tip";
    EXPECT_EQ(count(f, 0, 0, kWidth, 44, white), 0) << "nothing above the box";
    // The box: white with black text in it, and no text outside it.
    const int box_top = tip - 69, box_bottom = tip - 23;
    EXPECT_GT(count(f, cx - 40, box_top + 2, cx + 40, box_bottom - 2, white), 40 * 46);
    EXPECT_GT(count(f, cx - 40, box_top + 2, cx + 40, box_bottom - 2, black), 200);
    EXPECT_EQ(count(f, 0, box_bottom + 2, kWidth, kHeight, black), 0);
    // Both lines went out in black, the first above the second.
    const std::vector<TextRun> lines = texts();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "front:");
    EXPECT_EQ(lines[1].text, "speed=20.00");
    EXPECT_GT(lines[0].y, lines[1].y);
    for (const TextRun& run : lines) {
        EXPECT_EQ(run.rgba[0] + run.rgba[1] + run.rgba[2], 0.0f);
        EXPECT_EQ(run.rgba[3], 1.0f);
    }
}

TEST_F(SceneOverlays, LabelsBehindOrRightInFrontOfTheCameraAreNotDrawn) {
    for (float z : {6.0f, 0.0f, -1.5f}) {
        SCOPED_TRACE(z);
        clear_log_labels(scene.log_labels);
        add_log_label(scene.log_labels, 0, 0, z, "front:\nspeed=20.00");
        runs.clear();
        const Image f = frame();
        EXPECT_EQ(count(f, 0, 0, kWidth, kHeight, background), kWidth * kHeight);
        EXPECT_TRUE(texts().empty());
    }
}

TEST_F(SceneOverlays, LearnedLinesShowWithDebugLevelTwoOnly) {
    // One line 6 ft ahead, half a foot below the eye: row 143, across the middle.
    LineStore store;
    store.sections.resize(2);
    store.sections[1][7].samples = {{-3, -0.5f, -6, 20, 0}, {0, -0.5f, -6, 20, 0}, {3, -0.5f, -6, 20, 0}};
    input.learned_lines = &store;
    for (int level : {0, 1, 2}) {
        SCOPED_TRACE(level);
        input.debug_level = level;
        const Image f = frame();
        if (level == 2) save_frame(f, "learned-lines.png");
        const int lit = count(f, 100, 138, 220, 149, white);
        if (level == 2) {
            EXPECT_GE(lit, 110);  // a line near the eye is nearly opaque
        } else {
            EXPECT_EQ(lit, 0);
        }
        EXPECT_EQ(count(f, 0, 0, kWidth, 130, background), kWidth * 130);
    }
}

}  // namespace
