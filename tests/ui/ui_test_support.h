#pragma once
// Drawing the HUD into an off-screen frame of any size, with the projection the HUD expects
// (the plane z = -1 spans (-tx, -ty)..(tx, ty)), and recording what text was written.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../render/gl_test_support.h"
#include "race/race_state.h"
#include "render/text.h"

// A GL test whose data root holds the generated font and HUD pictures, with fonts loaded and a
// hook that records every text run.
class HudTest : public GlTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Draws into a width x height frame (cleared to `clear`), returns it top row first.
    Image draw(int width, int height, const std::function<void(const ScreenTangents&)>& body,
               float clear = 0.3f);
    // Camera-space point on the plane z = -1 to pixel (column, row from the top).
    static void to_pixel(const ScreenTangents& view, int width, int height, float x, float y, float& px,
                         float& py);
    // The runs drawn outside a shadow pass, in drawing order.
    std::vector<TextRun> texts() const;

    std::vector<TextRun> runs;
    // A race with riders that have no bodies: enough for everything the HUD reads but physics.
    std::unique_ptr<RaceState> race = std::make_unique<RaceState>();
    std::vector<std::unique_ptr<Rider>> riders;
    Rider& add_rider(int slot, const char* number);
};

const uint8_t* pixel_at(const Image& image, int x, int y);
