// A new player's first minute, in a real window on a private X server: the game starts at the
// main menu over the live track; keys typed through XTEST choose Time Trial and Start; the
// throttle key rides; Esc brings the menu back; a click on "Quit" and any key end the game with
// status 0 and the settings saved. Screens are grabbed from the window along the way.
#include <gtest/gtest.h>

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

Image load_png(const std::string& path) {
    const std::string file = read_text_file(path);
    Image image;
    std::string text, error;
    if (!decode_png(reinterpret_cast<const uint8_t*>(file.data()), file.size(), image, text, error))
        ADD_FAILURE() << path << ": " << error;
    return image;
}

// Pixels in a band of rows whose colour passes `test`.
template <typename Test>
int count_pixels(const Image& image, int y0, int y1, int x0, int x1, Test test) {
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(image.height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(image.width, x1); ++x) {
            const uint8_t* p = &image.pixels[(size_t(y) * size_t(image.width) + size_t(x)) * size_t(image.channels)];
            n += test(p[0], p[1], p[2]);
        }
    return n;
}

double mean_brightness(const Image& image) {
    double sum = 0;
    for (size_t i = 0; i < image.pixels.size(); ++i) sum += image.pixels[i];
    return image.pixels.empty() ? 0 : sum / double(image.pixels.size());
}

// Where the log puts slot 0 when its last race started and when the game ended (--debug).
double last_x(const std::string& log, const char* what) {
    const std::regex place(std::string(R"(Slot 0 )") + what + R"( at \(([^,]+),)");
    double x = NAN;
    for (auto m = std::sregex_iterator(log.begin(), log.end(), place); m != std::sregex_iterator(); ++m)
        x = std::stod((*m)[1].str());
    return x;
}

TEST(FrontEndWindow, AFirstStartGoesFromTheMainMenuToATimeTrialAndOut) {
    if (!have_display_tools()) GTEST_SKIP() << "No X display or no xdotool: the front end is not tested";
    TempDir dir;
    // Every key is its own frame's: a page that has just opened ignores the rest of its frame.
    const std::string key = "xdotool key --delay 250";
    const std::string grab = std::string(X11_GRAB) + " \"$w\" ";
    const std::string log = dir / "home/Tarvex/lastlog.txt";
    auto wait_for_race = [&log](int n) { return wait_for_race_start(log, n); };
    write_text_file(dir / "run.sh",
                    "XDG_DATA_HOME=" + (dir / "home") + " " + TARVEX_PROGRAM + " --debug --nolearn >" +
                        (dir / "out") + " 2>" + (dir / "err") + " </dev/null &\n"
                        "pid=$!\n"
                        "w=$(xdotool search --sync --onlyvisible --name '^Tarvex$' | head -1)\n"
                        "xdotool windowfocus --sync \"$w\"\n" +
                        wait_for_race(1) +
                        grab + (dir / "menu.png") + "\n" +
                        key + " Down Down Down\nsleep 0.3\n" + key + " Return\nsleep 0.5\n" +
                        grab + (dir / "time_trial.png") + "\n" +
                        key + " Down\nsleep 0.3\n" + key + " Return\n" + wait_for_race(2) +
                        grab + (dir / "start.png") + "\n" +
                        "xdotool keydown x\nsleep 3\n" + grab + (dir / "riding.png") + "\nxdotool keyup x\n"
                        "sleep 0.3\n" + key + " Escape\nsleep 0.5\n" +
                        grab + (dir / "escape.png") + "\n"
                        // "Quit", the ninth item, by the mouse: its row is 24 px tall from y = 84.
                        "xdotool mousemove --window \"$w\" 300 288\nsleep 0.3\nxdotool click 1\nsleep 0.5\n" +
                        grab + (dir / "quit.png") + "\n" +
                        key + " y\n"
                        "wait $pid\necho $? >" + (dir / "status") + "\n");
    std::system(("sh " + (dir / "run.sh")).c_str());
    ASSERT_EQ(std::atoi(read_text_file(dir / "status").c_str()), 0) << read_text_file(dir / "err");

    const std::string text = read_text_file(log);
    EXPECT_NE(text.find("Window shutdown complete"), std::string::npos) << text;
    EXPECT_NE(read_text_file(dir / "home/Tarvex/config").find("xres=1280\n"), std::string::npos)
        << "the settings were saved";
    // The time trial's rider was the player's, and the throttle rode it away.
    EXPECT_GT(std::fabs(last_x(text, "ended") - last_x(text, "starts")), 20) << text;

    // The menu darkens the live track; its title is drawn in orange and its items in white.
    const Image menu = load_png(dir / "menu.png"), riding = load_png(dir / "riding.png");
    const Image escape = load_png(dir / "escape.png");
    ASSERT_EQ(menu.width, 1280);
    auto orange = [](int r, int g, int b) { return r > 180 && g > 110 && g < 220 && b < 90; };
    auto white = [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; };
    for (const Image* shown : {&menu, &escape}) {
        EXPECT_GT(count_pixels(*shown, 36, 66, 150, 450, orange), 50) << "the title";
        EXPECT_GT(count_pixels(*shown, 108, 132, 150, 450, white), 50) << "an item";
        EXPECT_LT(mean_brightness(*shown), mean_brightness(riding)) << "darkened";
    }
    EXPECT_EQ(count_pixels(riding, 36, 66, 150, 450, orange), 0) << "no menu while riding";
    const Image quit = load_png(dir / "quit.png");
    EXPECT_GT(count_pixels(quit, 200, 340, 400, 880, orange), 500) << "the name in large letters";
}

}  // namespace
