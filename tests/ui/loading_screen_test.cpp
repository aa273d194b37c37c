// The loading screen on a window stand-in whose frames are kept with the time they were shown,
// alone and during a real load of the default track.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/headless.h"
#include "support/rabbithill_race.h"
#include "ui/hud.h"
#include "ui/loading_screen.h"
#include "ui_test_support.h"

namespace {

// One frame as it reached the fake window, with its time in seconds since `window.start`.
struct ShownFrame {
    double time;
    Image image;
};

// The window stand-in: an off-screen drawable and a real clock.
struct FakeWindow {
    // Framebuffer and renderbuffer names made in SetUp; zero means none was made, which TearDown
    // checks before deleting.
    GLuint fbo = 0, colour = 0;
    int width = 320, height = 180;
    std::vector<ShownFrame> frames;
    // SetUp assigns a fresh FakeWindow, so this clock, the frame list and the drain count all
    // start again for each test.
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    int drains = 0;
} window;

// One clock for both the recorded frame times and the back end's `now`, so the test's gaps and the
// screen's own timing share a zero.
double seconds_now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - window.start).count();
}

// Sends every draw to the off-screen framebuffer and reports its fixed size; it never fails.
bool fake_begin_frame(Platform&, FrameSize* size) {
    glBindFramebuffer(GL_FRAMEBUFFER, window.fbo);
    size->width = window.width;
    size->height = window.height;
    return true;
}

// Reads the finished frame back and stores it top row first; the time is taken after the
// read-back, as the frame was "shown".
bool fake_end_frame(Platform&) {
    Image frame{window.width, window.height, 3, std::vector<uint8_t>(size_t(window.width * window.height * 3))};
    // Pack alignment 1 keeps each row at exactly width * 3 bytes, so the row offsets in the flip
    // below hold for any width.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, window.width, window.height, GL_RGB, GL_UNSIGNED_BYTE, frame.pixels.data());
    Image top_down = frame;
    // glReadPixels returns the bottom row first; this flip puts row 0 at the top, which the sky
    // check at y = 3 relies on.
    for (int y = 0; y < window.height; ++y)
        std::copy_n(frame.pixels.begin() + (window.height - 1 - y) * window.width * 3, window.width * 3,
                    top_down.pixels.begin() + y * window.width * 3);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    window.frames.push_back({seconds_now(), std::move(top_down)});
    return true;
}

// Each drain stands for one event pump; the first test expects at least one per shown frame.
void fake_pump(Platform&) { ++window.drains; }
double fake_now(Platform&) { return seconds_now(); }

class LoadingScreenTest : public HudTest {
protected:
    // Copies the headless back end's table into the fixture and swaps in the four fake hooks;
    // `platform.backend` then points at that copy, which lives as long as the fixture.
    void SetUp() override {
        HudTest::SetUp();
        if (IsSkipped()) return;
        platform_init_headless(platform);
        backend = *platform.backend;
        backend.begin_frame = fake_begin_frame;
        backend.end_frame = fake_end_frame;
        backend.pump_events = fake_pump;
        backend.now = fake_now;
        platform.backend = &backend;
        window = FakeWindow{};
        glGenFramebuffers(1, &window.fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, window.fbo);
        glGenRenderbuffers(1, &window.colour);
        glBindRenderbuffer(GL_RENDERBUFFER, window.colour);
        // Storage matches the size fake_begin_frame reports, so the read-back covers the whole
        // attachment.
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, window.width, window.height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, window.colour);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        load_hud_pictures();
    }
    void TearDown() override {
        // An early skip in SetUp leaves `fbo` at zero, so nothing is deleted then.
        if (window.fbo) {
            glDeleteRenderbuffers(1, &window.colour);
            glDeleteFramebuffers(1, &window.fbo);
            window.fbo = 0;
        }
        // The copied table keeps the headless back end's own release.
        if (platform.backend) platform_destroy(platform);
        HudTest::TearDown();
    }
    // Pixels of the progress bar's colour.
    static int bar_pixels(const Image& image) {
        int n = 0;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                const uint8_t* p = pixel_at(image, x, y);
                n += p[0] > 230 && p[1] > 170 && p[1] < 210 && p[2] < 70;
            }
        return n;
    }
    Platform platform;
    PlatformBackend backend{};
};

TEST_F(LoadingScreenTest, ShowsThePictureTheMessageAndARisingProgress) {
    LoadingScreen screen;
    begin_loading(screen);
    int last_bar = -1;
    float last_progress = -1;
    for (int i = 0; i < 6; ++i) {
        show_loading(screen, platform, i == 5 ? "Loading terrain..." : "Loading shapes");
        ASSERT_EQ(window.frames.size(), size_t(i + 1));
        const int bar = bar_pixels(window.frames.back().image);
        // The bar must grow with every call, as the screen's progress does, so each of the six
        // calls moves both.
        EXPECT_GT(bar, last_bar) << i;
        EXPECT_GT(screen.progress, last_progress) << i;
        last_bar = bar;
        last_progress = screen.progress;
    }
    EXPECT_GE(window.drains, 6);
    EXPECT_EQ(screen.message, "Loading terrain...");
    EXPECT_LT(screen.progress, 1);
    save_frame(window.frames.back().image, "loading.png");
    // The message in white on the top line, then the version.
    std::vector<TextRun> t = texts();
    ASSERT_GE(t.size(), 2u);
    EXPECT_EQ(t[t.size() - 2].text, "Loading terrain...");
    EXPECT_FLOAT_EQ(t[t.size() - 2].rgba[0], 1);
    EXPECT_GT(t[t.size() - 2].y, 0.8f);
    // The picture fills the screen: the top is the sky's deep blue, not the black background.
    const uint8_t* sky = pixel_at(window.frames.back().image, 160, 3);
    EXPECT_GT(sky[2], 50);
    finish_loading(screen);
    EXPECT_EQ(screen.expected_steps, 6);
    EXPECT_EQ(screen.progress, 1);
    // A long message is kept to 79 characters.
    show_loading(screen, platform, std::string(200, 'x').c_str());
    EXPECT_EQ(screen.message.size(), 79u);
}

TEST_F(LoadingScreenTest, ATrackLoadRedrawsAtLeastEveryEighthOfASecond) {
#if defined(__SANITIZE_ADDRESS__)
    // Under the sanitizers each step is slowed, so the real-time bound below would fail for
    // reasons unrelated to the screen.
    GTEST_SKIP() << "real-time gaps mean nothing under the sanitizers, which slow every step";
#endif
    RabbithillRace rabbithill("tarvex-loading-screen-test");
    ASSERT_TRUE(rabbithill.found_tracks);
    LoadingScreen screen;
    begin_loading(screen);
    std::vector<float> progress;
    // Redraws only when the screen says one is due, keeping each progress value that was shown so
    // that its rise can be checked.
    rabbithill.services.keep_alive = [&](const char* text) {
        if (!loading_redraw_due(screen, platform_now(platform))) return;
        show_loading(screen, platform, text);
        progress.push_back(screen.progress);
    };
    // The default track loads in a fraction of a second, so it is loaded again and again for
    // half a second, as a longer load would take.
    const double start = seconds_now();
    int loads = 0;
    // Repeats whole loads until half a second has passed, giving many keep-alive calls to space
    // out.
    while (seconds_now() - start < 0.5) {
        ASSERT_TRUE(load_track(rabbithill.track, rabbithill.tracks, rabbithill.services));
        unload_track(rabbithill.track);
        ++loads;
    }
    const double end = seconds_now();
    finish_loading(screen);
    ASSERT_GE(window.frames.size(), 4u) << loads << " loads took " << end - start << " s";
    // The gaps include start to first frame and last frame to end: frames at 0.1 and 0.22 with the
    // end at 0.5 give a longest gap of 0.28 s, which fails.
    double previous = start, longest = 0;
    for (const ShownFrame& f : window.frames) {
        longest = std::max(longest, f.time - previous);
        previous = f.time;
    }
    longest = std::max(longest, end - previous);
    EXPECT_LE(longest, 0.125) << window.frames.size() << " frames over " << end - start << " s";
    for (size_t i = 1; i < progress.size(); ++i) EXPECT_GT(progress[i], progress[i - 1]);
    EXPECT_LE(screen.longest, 0.125);
}

}  // namespace
