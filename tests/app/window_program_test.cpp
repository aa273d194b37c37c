// The program in a real window on a private X server, driven the way a player drives it: the
// close button, the terminal's signals and keys typed through XTEST.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <regex>
#include <string>

#include "image/png_codec.h"
#include "support/temp_dir.h"
#include "support/window_script.h"

namespace {

bool have_display_tools() {
    return getenv("DISPLAY") && std::system("command -v xdotool >/dev/null 2>&1") == 0;
}

// Starts the game in the background with its home in `dir` and the shell commands `drive` run
// against its window (`$w`) once it is on screen; the game's status is written to dir/status.
int run_windowed(const TempDir& dir, const std::string& args, const std::string& drive) {
    write_text_file(dir / "run.sh",
                    "XDG_DATA_HOME=" + (dir / "home") + " " + TARVEX_PROGRAM + " " + args + " >" +
                        (dir / "out") + " 2>" + (dir / "err") + " </dev/null &\n"
                        "pid=$!\n"
                        "w=$(xdotool search --sync --onlyvisible --name '^Tarvex$' | head -1)\n"
                        "xdotool windowfocus --sync \"$w\"\n"
                        "xdotool getwindowgeometry \"$w\" >" + (dir / "geometry") + "\n" +
                        drive + "\nwait $pid\necho $? >" + (dir / "status") + "\n");
    return std::system(("sh " + (dir / "run.sh")).c_str());
}

int game_status(const TempDir& dir) { return std::atoi(read_text_file(dir / "status").c_str()); }

// A time trial opens a 1280x720 window, and the close button, SIGTERM and SIGINT each end the
// game with status 0 after the whole shutdown.
TEST(WindowProgram, ClosingTheWindowOrSignallingEndsCleanly) {
    if (!have_display_tools()) GTEST_SKIP() << "No X display or no xdotool: the window is not tested";
    const std::string endings[] = {std::string(X11_CLOSE) + " \"$w\"", "kill -TERM $pid",
                                   "kill -INT $pid"};
    for (const std::string& ending : endings) {
        SCOPED_TRACE(ending);
        TempDir dir;
        run_windowed(dir, "--time-trial", "sleep 1\n" + ending);
        EXPECT_EQ(game_status(dir), 0) << read_text_file(dir / "err");
        EXPECT_NE(read_text_file(dir / "geometry").find("Geometry: 1280x720"), std::string::npos)
            << read_text_file(dir / "geometry");
        const std::string log = read_text_file(dir / "home/Tarvex/lastlog.txt");
        EXPECT_NE(log.find("Deallocating bikes"), std::string::npos) << log;
        EXPECT_NE(log.find("Window shutdown complete"), std::string::npos) << log;

        // The settings were saved, and the next start reads every one of them back: closing it
        // again writes the same file.
        const std::string saved = read_text_file(dir / "home/Tarvex/config");
        EXPECT_NE(saved.find("xres=1280\n"), std::string::npos) << saved;
        run_windowed(dir, "--time-trial", "sleep 1\n" + ending);
        EXPECT_EQ(game_status(dir), 0) << read_text_file(dir / "err");
        EXPECT_EQ(read_text_file(dir / "home/Tarvex/config"), saved);
    }
}

// Where the log puts slot 0's frame when the race starts and when the game ends (--debug).
struct Places {
    double start_x = NAN, end_x = NAN;
};
Places player_places(const std::string& log) {
    Places p;
    const std::regex place(R"(Slot 0 (starts|ended) at \(([^,]+),)");
    for (auto m = std::sregex_iterator(log.begin(), log.end(), place); m != std::sregex_iterator();
         ++m)
        ((*m)[1] == "starts" ? p.start_x : p.end_x) = std::stod((*m)[2].str());
    return p;
}

// The throttle key held for two seconds through XTEST rides the bike away from where the time
// trial put it; without the key it stays.
TEST(WindowProgram, HoldingTheThrottleKeyRidesTheBike) {
    if (!have_display_tools()) GTEST_SKIP() << "No X display or no xdotool: the window is not tested";
    const std::string args = "--time-trial --nolearn --debug --lock-fps 32 --run-tics 1280";
    TempDir held, idle;
    run_windowed(held, args,
                 wait_for_race_start(held / "home/Tarvex/lastlog.txt") + "xdotool keydown x\nsleep 2\nxdotool keyup x");
    run_windowed(idle, args, "");
    ASSERT_EQ(game_status(held), 0) << read_text_file(held / "err");
    ASSERT_EQ(game_status(idle), 0) << read_text_file(idle / "err");
    const Places ridden = player_places(read_text_file(held / "home/Tarvex/lastlog.txt"));
    const Places stood = player_places(read_text_file(idle / "home/Tarvex/lastlog.txt"));
    EXPECT_GT(std::fabs(ridden.end_x - ridden.start_x), 20) << "ft ridden on the throttle";
    EXPECT_LT(std::fabs(stood.end_x - stood.start_x), 2) << "ft moved without it";
}

// The screenshot key saves the frame as a PNG in the home. Without the HUD the sky fills the top
// rows and Rabbit Hill's ground (greens and browns, never the sky's blue) the bottom rows.
TEST(WindowProgram, TheScreenshotKeySavesTheFrameWithSkyAboveAndGroundBelow) {
    if (!have_display_tools()) GTEST_SKIP() << "No X display or no xdotool: the window is not tested";
    TempDir dir;
    write_text_file(dir / "shot.txt", "2 s down\n2.1 s up\n");
    run_windowed(dir,
                 "--time-trial --hidden-hud --lock-fps 32 --run-tics 512 --input-script " +
                     (dir / "shot.txt"),
                 "");
    ASSERT_EQ(game_status(dir), 0) << read_text_file(dir / "err");
    const std::string file = read_text_file(dir / "home/Tarvex/screenshot000.png");
    Image frame;
    std::string text, error;
    ASSERT_TRUE(decode_png(reinterpret_cast<const uint8_t*>(file.data()), file.size(), frame, text,
                           error))
        << error;
    ASSERT_EQ(frame.width, 1280);
    ASSERT_EQ(frame.height, 720);
    auto pixel = [&](int x, int y) {
        return &frame.pixels[(size_t(y) * size_t(frame.width) + size_t(x)) * size_t(frame.channels)];
    };
    auto blue_dominant = [&](int x, int y) {
        const uint8_t* p = pixel(x, y);
        return p[2] > p[0] + 40 && p[2] > p[1];
    };
    // The sky is blue, or white in the glare around the sun; never the ground's greens and browns.
    auto sky = [&](int x, int y) {
        const uint8_t* p = pixel(x, y);
        return p[2] > 150 && p[2] + 12 >= p[0] && p[2] + 12 >= p[1];
    };
    int sky_top = 0, sky_bottom = 0, samples = 0;
    for (int x = 0; x < frame.width; x += 64, ++samples) {
        sky_top += sky(x, 10);
        sky_bottom += blue_dominant(x, frame.height - 10);
    }
    EXPECT_EQ(sky_top, samples) << "sky across the top";
    // The bike's blue plastics may show at the bottom of the rider's view; the sky never fills it.
    EXPECT_LT(sky_bottom, samples / 2) << "ground across the bottom";
}

}  // namespace
