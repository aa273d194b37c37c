// Settings changed through the menu pages reach the configuration file and come back from it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/config_file.h"
#include "files/file_index.h"
#include "files/stream.h"
#include "support/menu_test_keys.h"
#include "support/temp_dir.h"
#include "ui/menu.h"

namespace {

// Each test gets a fresh temporary folder holding a home root and a data root, and a front end set
// up with the single track "rabbithill".
struct FrontEndConfig : testing::Test {
    TempDir dir;
    Settings s;
    BikeSetup setup;
    std::vector<DemoEntry> demos;
    FrontEnd fe;
    MenuKeys keys = menu_test_keys();

    void SetUp() override {
        setenv("XDG_DATA_HOME", (dir / "home").c_str(), 1);
        setenv("QX_HOME", (dir / "data").c_str(), 1);
        free_file_index();
        make_parent_directories(dir / "home/Tarvex/");
        make_parent_directories(dir / "data/");
        init_front_end(fe, s, setup, demos, {"rabbithill"}, {"Rabbit Hill"}, "rabbithill");
    }
    void TearDown() override {
        free_file_index();
        unsetenv("XDG_DATA_HOME");
        unsetenv("QX_HOME");
    }
    void press(ControlId c, int times = 1) {
        for (int i = 0; i < times; ++i) menu_key(fe, keys, c, 0, 0);
    }
    void type(const std::string& text) {
        // Each character is sent as the control whose id is its byte value; the cast through
        // unsigned char keeps bytes above 127 from turning into negative ids.
        for (char c : text) press(ControlId((unsigned char)c));
    }
    // From the main menu: the page's button, then down to the item.
    void open(int main_item, int item) {
        // Going back to the main page first lets each call count its Down presses from there,
        // whatever page the last step left open.
        set_menu_page(fe, PageMain);
        press(keys.down, main_item);
        press(keys.enter);
        press(keys.down, item);
    }
};

// The expected values below are what these key presses give from the default settings, for example
// Laps at 7 and Field Of View at 90.
TEST_F(FrontEndConfig, EverySettingChangedOnAPageIsSavedAndReadBack) {
    open(0, 6);  // New Race: Laps
    press(keys.right, 2);
    press(keys.up, 2);  // Robot Skill
    press(keys.right);
    press(keys.down, 3);  // Gate 1
    press(keys.right, 2);
    open(3, 3);  // Time Trial: Ghost Fade Distance
    press(keys.left, 4);
    open(5, 3);  // Bike Setup: Bike
    // Typing a prefix picks the bike whose name starts with it; the check below expects a name
    // beginning "kx450f".
    type("kx45");
    press(keys.down, 2);  // Name
    press(keys.backspace, 9);
    type("Ada");
    press(keys.down, 5);  // Stability
    press(keys.left, 50);
    open(6, 10);  // Graphics/Sound Setup: Field Of View
    press(keys.left, 20);
    press(keys.up, 5);  // Use High Detail Settings
    press(keys.enter);
    open(4, 3);  // Multiplayer: Server
    press(keys.backspace, 20);
    type("race.example.org:19801");

    EXPECT_EQ(s.laps.value, 7);
    EXPECT_EQ(s.robot_skill.index, 1);
    EXPECT_EQ(s.gates[0].index, GateRobot);
    EXPECT_EQ(s.ghost_fade_distance.value, 6);
    EXPECT_EQ(std::string(setup.bike.name()).rfind("kx450f", 0), 0u) << setup.bike.name();
    EXPECT_EQ(setup.name.text, "Joe Ada");
    EXPECT_EQ(setup.stability.value, 50);
    BikeSetup preset;  // the assists follow Stability
    preset.stability.value = 50;
    apply_stability(preset);
    // Comparing with apply_stability run on a fresh setup at 50 shows the menu ran the same
    // preset; the check against a default BikeSetup shows the assists actually moved.
    EXPECT_EQ(setup.roll_damping.value, preset.roll_damping.value);
    EXPECT_EQ(setup.restricted_lock.value, preset.restricted_lock.value);
    EXPECT_NE(setup.roll_damping.value, BikeSetup{}.roll_damping.value);
    EXPECT_EQ(s.fov.value, 90);
    EXPECT_EQ(s.server_name.text, "race.example.org:19801");

    // A write and a read into fresh objects, compared through config_text, show every changed
    // field survived the file; the last check keeps that comparison from passing on two sets of
    // defaults.
    ASSERT_TRUE(write_config(s, setup));
    Settings back;
    BikeSetup setup_back;
    ASSERT_TRUE(read_config(back, setup_back));
    EXPECT_EQ(config_text(back, setup_back), config_text(s, setup));
    Settings defaults;
    BikeSetup default_setup;
    EXPECT_NE(config_text(back, setup_back), config_text(defaults, default_setup))
        << "the saved file differs from the defaults";
}

}  // namespace
