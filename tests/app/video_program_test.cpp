// The game's --record-video stream under a private X server: frames of the window's size with the
// sky above and the ground below, a view that moves as the bike rides off, the same stream from
// the same race, and a screenshot equal to the frame it was taken from.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "image/png_codec.h"
#include "support/temp_dir.h"

namespace {

constexpr int kWidth = 320, kHeight = 240;

struct Video {
    std::vector<std::vector<uint8_t>> frames;  // RGB, top row first
    bool well_formed = true;
};

// Runs the game with `args` and reads its standard output as P6 frames.
Video record(const TempDir& dir, const std::string& args) {
    Video video;
    const std::string command = "XDG_DATA_HOME=" + (dir / "home") + " " + TARVEX_PROGRAM + " " + args +
                                " --record-video 2>" + (dir / "err") + " </dev/null";
    FILE* out = popen(command.c_str(), "r");
    if (!out) {
        video.well_formed = false;
        return video;
    }
    char header[32];
    const std::string expected = "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
    while (fread(header, 1, expected.size(), out) == expected.size()) {
        if (std::string(header, expected.size()) != expected) {
            video.well_formed = false;
            break;
        }
        std::vector<uint8_t> frame(size_t(kWidth) * kHeight * 3);
        if (fread(frame.data(), 1, frame.size(), out) != frame.size()) {
            video.well_formed = false;
            break;
        }
        video.frames.push_back(std::move(frame));
    }
    if (pclose(out) != 0) video.well_formed = false;
    return video;
}

const uint8_t* at(const std::vector<uint8_t>& frame, int x, int y) {
    return &frame[(size_t(y) * kWidth + size_t(x)) * 3];
}

bool sky_blue(const uint8_t* p) { return p[2] > p[0] + 20 && p[2] >= p[1]; }
// The sky, blue or white in the glare around the sun; never the greens and browns of the ground.
bool sky(const uint8_t* p) { return p[2] > 150 && p[2] + 12 >= p[0] && p[2] + 12 >= p[1]; }

double mean_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
    return sum / double(a.size());
}

std::string race_args(const TempDir& dir, const std::string& script) {
    write_text_file(dir / "script.txt", script);
    return "--time-trial --hidden-hud --nolearn --lock-fps 32 --run-tics 384 --width " + std::to_string(kWidth) +
           " --height " + std::to_string(kHeight) + " --input-script " + (dir / "script.txt");
}

TEST(VideoProgram, FramesShowSkyAboveGroundBelowAndFollowTheRide) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "No X display: the video is not tested";
    const std::string throttle = "1.5 x down\n3 x up\n";
    TempDir first, second;
    const Video a = record(first, race_args(first, throttle));
    const Video b = record(second, race_args(second, throttle));
    ASSERT_TRUE(a.well_formed) << read_text_file(first / "err");
    ASSERT_GE(a.frames.size(), 90u);  // 3 s at 32 frames a second
    for (size_t f : {size_t(0), a.frames.size() / 2, a.frames.size() - 1}) {
        SCOPED_TRACE("frame " + std::to_string(f));
        int sky_top = 0, sky_bottom = 0, samples = 0;
        for (int x = 0; x < kWidth; x += 16, ++samples) {
            sky_top += sky(at(a.frames[f], x, 4));
            sky_bottom += sky_blue(at(a.frames[f], x, kHeight - 4));
        }
        EXPECT_EQ(sky_top, samples) << "sky across the top";
        // The bike's blue plastics may show at the bottom of the rider's view; the sky never fills it.
        EXPECT_LT(sky_bottom, samples / 2) << "ground across the bottom";
    }
    // Standing at the gate the view barely moves (once the bike has settled and the ground's
    // first textures are painted); riding away it changes.
    EXPECT_LT(mean_difference(a.frames[32], a.frames[44]), 2.0);
    EXPECT_GT(mean_difference(a.frames[44], a.frames.back()), 8.0);
    // The picture is a function of the race.
    ASSERT_EQ(a.frames.size(), b.frames.size());
    for (size_t f = 0; f < a.frames.size(); ++f) ASSERT_TRUE(a.frames[f] == b.frames[f]) << "frame " << f;
}

TEST(VideoProgram, TheScreenshotKeySavesTheFrameOnScreen) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "No X display: the screenshot is not tested";
    TempDir dir;
    const Video video = record(dir, race_args(dir, "1 x down\n2 s down\n2.05 s up\n"));
    ASSERT_TRUE(video.well_formed) << read_text_file(dir / "err");
    const std::string file = read_text_file(dir / "home/Tarvex/screenshot000.png");
    Image shot;
    std::string text, error;
    ASSERT_TRUE(decode_png(reinterpret_cast<const uint8_t*>(file.data()), file.size(), shot, text, error)) << error;
    ASSERT_EQ(shot.width, kWidth);
    ASSERT_EQ(shot.height, kHeight);
    ASSERT_EQ(shot.channels, 3);
    int equal = 0;
    for (const std::vector<uint8_t>& frame : video.frames) equal += frame == shot.pixels;
    EXPECT_EQ(equal, 1) << "the screenshot is exactly one frame of the ride";
}

TEST(VideoProgram, PausedIsWrittenOverTheStillPictureAndNotIntoTheVideo) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "No X display: the pause notice is not tested";
    TempDir dir;
    const Video video =
        record(dir, race_args(dir, "1.5 pause down\n1.55 pause up\n2 s down\n2.05 s up\n2.5 pause down\n"
                                   "2.55 pause up\n"));
    ASSERT_TRUE(video.well_formed) << read_text_file(dir / "err");
    EXPECT_LT(video.frames.size(), 384u / 4 - 10) << "no frames while paused";
    const std::string file = read_text_file(dir / "home/Tarvex/screenshot000.png");
    Image shot;
    std::string text, error;
    ASSERT_TRUE(decode_png(reinterpret_cast<const uint8_t*>(file.data()), file.size(), shot, text, error)) << error;
    ASSERT_EQ(shot.pixels.size(), video.frames[0].size());

    // The paused picture is the last frame before the pause, with the notice across the middle.
    const int band_top = kHeight * 2 / 5, band_bottom = kHeight * 3 / 5;
    auto differing = [&](const std::vector<uint8_t>& frame, bool in_band) {
        int count = 0;
        for (int y = 0; y < kHeight; ++y) {
            if ((y >= band_top && y < band_bottom) != in_band) continue;
            for (int x = 0; x < kWidth; ++x) {
                const uint8_t* a = at(frame, x, y);
                const uint8_t* b = &shot.pixels[(size_t(y) * kWidth + size_t(x)) * 3];
                count += std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 24;
            }
        }
        return count;
    };
    size_t still = 0;
    for (size_t f = 1; f < video.frames.size(); ++f)
        if (differing(video.frames[f], false) < differing(video.frames[still], false)) still = f;
    EXPECT_LT(differing(video.frames[still], false), kWidth * kHeight / 100) << "frame " << still;
    EXPECT_GT(differing(video.frames[still], true), 150) << "\"Paused\" over frame " << still;
}

}  // namespace
