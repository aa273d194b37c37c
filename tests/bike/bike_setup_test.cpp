/*
 * Exercises the bike setup: its table of keys, the text form written to and read from setup files,
 * how single key values are applied or refused, the stability preset, the physical readouts, and
 * how apply_setup turns menu values into a rider's setup. SetupFiles points the data search path
 * at a temporary directory for each test and frees the file index around it, so the file tests see
 * only what they write. SetupRider builds a standing rider with an empty message ring and the game
 * clock at 100 s. The refusal test depends on that clock value.
 */
#include "bike/bike_setup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bike/bike_def.h"
#include "bike/rider.h"
#include "bike/rider_assembly.h"
#include "core/game_clock.h"
#include "core/messages.h"
#include "files/file_index.h"
#include "files/stream.h"
#include "support/one_bike.h"
#include "support/temp_dir.h"

namespace {

// Counts the messages shown so far; the tests compare it with how many messages each step should
// add.
int shown_count() { return message_ring.shown; }

// A temporary home for setup files, with the search path rebuilt from it.
class SetupFiles : public ::testing::Test {
protected:
    // The file index is freed after both variables change, so it is not kept from an earlier
    // test's directories. The setups folder must exist before write_setup_file can create a file
    // in it.
    void SetUp() override {
        setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
        setenv("QX_HOME", (dir / "data").c_str(), 1);
        free_file_index();
        make_parent_directories(dir / "xdg/Tarvex/setups/");
        make_parent_directories(dir / "data/");
        clear_messages();
        set_message_lines(20);
    }
    // Frees the index again so that no later test finds files through this test's temporary
    // directory.
    void TearDown() override {
        free_file_index();
        unsetenv("XDG_DATA_HOME");
        unsetenv("QX_HOME");
    }
    // The path setup files of that name end up at, used to check what write_setup_file wrote.
    std::string setup_path(const std::string& name) const {
        return dir / ("xdg/Tarvex/setups/" + name);
    }
    // Root for both environment variables and for every file these tests write.
    TempDir dir;
};

// A rider standing still in a world of its own.
class SetupRider : public OneBike {
protected:
    void SetUp() override {
        clear_messages();
        set_message_lines(20);
        // The refusal test counts its 10 s windows from this 100 s, so the clock is set before
        // OneBike builds the rider.
        set_game_clock(100.0);
        OneBike::SetUp();
    }
};

// Every setting moved off its default, written, and read into a fresh setup: the same text and
// the same values come back.
TEST_F(SetupFiles, EveryKeyWrittenAndReadBackIsUnchanged) {
    BikeSetup written, defaults;
    // The read-back loop pairs its entries by index, so the table order pinned below must stay
    // fixed.
    std::vector<SetupEntry> table = setup_table(written);
    std::vector<SetupEntry> default_table = setup_table(defaults);
    // Pins the count and three positions. Adding, removing or reordering keys breaks file
    // compatibility and must show up here.
    ASSERT_EQ(table.size(), 57u);
    EXPECT_STREQ(table.front().key, "bike");
    EXPECT_STREQ(table[7].key, "stability");
    EXPECT_STREQ(table.back().key, "rider_mass_distribution");
    for (size_t i = 0; i < table.size(); ++i) {
        const SetupEntry& e = table[i];
        // k starts at 1, so no entry gets the step multiple 0 from the fmod below.
        int k = int(i) + 1;
        if (e.number) {
            NumberSetting& n = *e.number;
            double steps = std::floor((n.max - n.min) / n.step);
            // Takes a whole-step point inside the range. For example, k = 3 gives min + 21 steps
            // whenever the range holds more than 21 steps; otherwise 21 wraps modulo the step
            // count.
            n.value = n.min + n.step * std::fmod(k * 7.0, steps);
            // If the chosen point lands on the default, try max and then min, so the number
            // differs from its default wherever the range allows.
            if (n.value == default_table[i].number->value) n.value = n.max;
            if (n.value == default_table[i].number->value) n.value = n.min;
        } else if (e.choice) {
            // Moves each choice to the next option, wrapping to 0 after the last.
            e.choice->index = (e.choice->index + 1) % e.choice->count();
        } else if (e.text) {
            // Only the name entry gets the "Rider " prefix; other text settings get the bare
            // number.
            e.text->text = std::string(e.text == &written.name ? "Rider " : "") +
                           std::to_string(k % 1000);
        } else {
            // With no options list yet, the wanted texture name is kept as text, as the texture
            // test shows.
            e.texture->wanted = std::string("variant") + std::to_string(k);
        }
    }
    ASSERT_TRUE(write_setup_file(written, "all"));
    std::string text = read_text_file(setup_path("all"));
    EXPECT_EQ(text, setup_text(written));
    EXPECT_NE(text.find("\nleveling="), std::string::npos);
    // "variant6" comes from k = 6, so this also pins bike_texture at table index 5.
    EXPECT_NE(text.find("\nbike_texture=variant6\n"), std::string::npos);

    BikeSetup read;
    ASSERT_TRUE(read_setup_file(read, "all"));
    EXPECT_EQ(setup_text(read), text);
    // A clean file shows no message; on failure the first message is printed.
    EXPECT_EQ(shown_count(), 0) << shown_message(0);
    std::vector<SetupEntry> back = setup_table(read);
    for (size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(table[i].key);
        // Numbers are written with six decimals, so they come back only to within 1e-5.
        if (table[i].number)
            EXPECT_NEAR(back[i].number->value, table[i].number->value, 1e-5);
        else if (table[i].choice)
            EXPECT_EQ(back[i].choice->index, table[i].choice->index);
        else if (table[i].text)
            EXPECT_EQ(back[i].text->text, table[i].text->text);
        else
            EXPECT_EQ(back[i].texture->wanted, table[i].texture->wanted);
    }
}

// Each case starts from a fresh setup. Numbers are clamped into range and may keep a readable
// prefix. Text that is not a finite number, an unknown bike or an inexact option name returns
// BadValue and leaves the default in place. Key names are case-sensitive.
TEST(SetupKeys, ValuesAreClampedAndBadValuesLeaveTheSetting) {
    struct Case {
        const char* key;
        const char* value;
        SetupKeyResult result;
        const char* stored;  // the value as written afterwards
    };
    const Case cases[] = {
        {"max_dab_speed", "100", SetupKeyResult::Applied, "60.000000"},
        {"rider_mass_distribution", "0.2", SetupKeyResult::Applied, "0.330000"},
        {"fork_compression_adjustment", "-5", SetupKeyResult::Applied, "0.000000"},
        {"leveling", "12.3456", SetupKeyResult::Applied, "12.345600"},  // not rounded to a step
        {"leveling", "  7xyz", SetupKeyResult::Applied, "7.000000"},      // "%f" reads a prefix
        {"leveling", "abc", SetupKeyResult::BadValue, "20.000000"},
        {"leveling", "nan", SetupKeyResult::BadValue, "20.000000"},
        {"leveling", "inf", SetupKeyResult::BadValue, "20.000000"},
        {"leveling", "", SetupKeyResult::BadValue, "20.000000"},
        {"bike", "yz250f", SetupKeyResult::Applied, "yz250f(2008)"},
        {"bike", "cr125", SetupKeyResult::Applied, "cr125"},
        {"bike", "cr500", SetupKeyResult::BadValue, "yz250f(2017)"},
        {"arcade", "yes", SetupKeyResult::BadValue, "Yes"},  // option names compare exactly
        {"stop_wheelies", "Front Only", SetupKeyResult::Applied, "Front Only"},
        {"number", "12345", SetupKeyResult::Applied, "123"},
        {"Leveling", "5", SetupKeyResult::Unknown, nullptr},
        {"laps", "5", SetupKeyResult::Unknown, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        BikeSetup setup;
        EXPECT_EQ(set_setup_key(setup, c.key, c.value), c.result);
        // Unknown keys have no line in the written text to check.
        if (!c.stored) continue;
        // The "\n" added before the text lets a key on the first line match the same pattern as
        // the others.
        std::string line = std::string("\n") + c.key + "=" + c.stored + "\n";
        EXPECT_NE(("\n" + setup_text(setup)).find(line), std::string::npos) << setup_text(setup);
    }
    BikeSetup setup;
    // A 70-character name is cut to its first 63.
    set_setup_key(setup, "name", std::string(70, 'n').c_str());
    EXPECT_EQ(setup.name.text, std::string(63, 'n'));
}

// Unknown keys, malformed numbers, lines without "=", carriage returns and over-long lines: the
// known keys are applied, the rest is reported in one message, and a line longer than the buffer
// is dropped whole, never read as a line of its own.
TEST_F(SetupFiles, BadLinesAreSkippedAndReportedOnce) {
    std::string tail_that_looks_like_a_key = "\nleveling=99";
    // The setting after the run of x's sits on the same line. If the reader split the long line at
    // its buffer size, that tail would be applied as a line of its own. steering_damping staying
    // at 45 proves it is not.
    std::string overlong = "name=" + std::string(1500, 'x') + "steering_damping=1\n";
    // Four lines are skipped: the one without "=", "stiff", bogus_key and the over-long line. The
    // blank line is not counted. roll_damping is applied despite its "\r", and the last line is
    // applied without a final line feed.
    write_text_file(setup_path("messy"),
                    "roll_damping=70\r\n"
                    "no equals sign here\n"
                    "\n"
                    "fork_spring_rate_adjustment=stiff\n"
                    "bogus_key=1\n" +
                        overlong +
                        "rear_brake=Antilock\n"
                        "leveling=33");  // no final line feed
    BikeSetup setup;
    ASSERT_TRUE(read_setup_file(setup, "messy"));
    EXPECT_EQ(setup.roll_damping.value, 70);
    EXPECT_EQ(setup.rear_brake.index, 1);
    EXPECT_FLOAT_EQ(float(setup.leveling.value), 33);
    // "stiff" is refused, so the fork spring keeps its default of 50.
    EXPECT_EQ(setup.fork_spring_rate.value, 50);
    EXPECT_EQ(setup.steering_damping.value, 45);
    // The over-long line carried the name too, and dropping it keeps the default name.
    EXPECT_EQ(setup.name.text, "Joe Motocross");
    ASSERT_EQ(shown_count(), 1);
    EXPECT_STREQ(shown_message(0),
                 "setups/messy: 4 lines skipped (unknown key, bad value or too long), the first "
                 "at line 2");

    // The read counts directly.
    Stream* stream = stream_open(setup_path("messy").c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    BikeSetup again;
    SetupReadResult result = read_setup(again, stream);
    stream_close(stream);
    EXPECT_EQ(result.applied, 3);
    EXPECT_EQ(result.ignored, 4);
    EXPECT_EQ(result.first_ignored_line, 2);
}

// Parent steps, an empty name and a backslash are refused for both reading and writing. Each
// refusal shows one message, so each name adds 2.
TEST_F(SetupFiles, NamesThatLeadOutOfTheSetupsFolderAreRefused) {
    BikeSetup setup;
    write_text_file(dir / "xdg/Tarvex/config", "leveling=1\n");
    for (const char* name : {"../config", "", "a\\b", "x/../../config"}) {
        SCOPED_TRACE(name);
        clear_messages();
        EXPECT_FALSE(read_setup_file(setup, name));
        EXPECT_FALSE(write_setup_file(setup, name));
        EXPECT_EQ(shown_count(), 2);
    }
    // No refused read touched the setup, and no refused write reached the config file beside the
    // setups folder.
    EXPECT_EQ(setup.leveling.value, 20);
    EXPECT_EQ(read_text_file(dir / "xdg/Tarvex/config"), "leveling=1\n");
    // A name that is allowed but has no file still fails.
    EXPECT_FALSE(read_setup_file(setup, "missing"));
}

TEST(SetupKeys, TextureNamesWaitForTheirLists) {
    BikeSetup setup;
    // With no options list, any name is accepted and written back as given.
    EXPECT_EQ(set_setup_key(setup, "rider_texture", "blue"), SetupKeyResult::Applied);
    EXPECT_NE(setup_text(setup).find("\nrider_texture=blue\n"), std::string::npos);

    setup.rider_texture.choice.options = {"default", "red", "blue"};
    // Once the options exist, the stored wanted name selects the matching entry.
    select_wanted_texture(setup.rider_texture);
    EXPECT_STREQ(setup.rider_texture.choice.name(), "blue");
    // Once the list exists the choice decides; a name the list lacks leaves it as it was.
    EXPECT_EQ(set_setup_key(setup, "rider_texture", "green"), SetupKeyResult::Applied);
    // "green" still returns Applied, but the text keeps "blue" because the list has no "green".
    EXPECT_NE(setup_text(setup).find("\nrider_texture=blue\n"), std::string::npos);
    EXPECT_EQ(set_setup_key(setup, "rider_texture", "red"), SetupKeyResult::Applied);
    EXPECT_STREQ(setup.rider_texture.choice.name(), "red");
}

// apply_stability sets five settings from the stability value by interpolating between fixed
// columns; 90 lies between the 50 and 100 columns. It never changes leveling. It sets
// roll_limit_angle to 90 only at stability 0 and to 45 otherwise.
TEST(SetupKeys, StabilityPresetInterpolatesBetweenItsColumns) {
    struct Case {
        double stability;
        double restricted_lock, roll_damping, roll_limit_factor, direct_steering, slow_factor;
    };
    const Case cases[] = {
        {100, 1, 80, 32, 0.125, 2},  {0, 45, 40, 0, 1, 1},       {50, 7.5, 65, 21, 1, 1.75},
        {90, 1.75, 77.5, 32, 0.5625, 2}, {20, 15, 50, 5, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stability);
        BikeSetup setup;
        setup.stability.value = c.stability;
        apply_stability(setup);
        EXPECT_NEAR(setup.restricted_lock.value, c.restricted_lock, 1e-5);
        EXPECT_NEAR(setup.roll_damping.value, c.roll_damping, 1e-4);
        EXPECT_NEAR(setup.roll_limit_factor.value, c.roll_limit_factor, 1e-5);
        EXPECT_NEAR(setup.direct_steering.value, c.direct_steering, 1e-6);
        EXPECT_NEAR(setup.slow_damping_factor.value, c.slow_factor, 1e-6);
        EXPECT_EQ(setup.leveling.value, 20);
        EXPECT_EQ(setup.roll_limit_angle.value, c.stability == 0 ? 90 : 45);
    }
}

TEST(SetupKeys, ReadoutsShowPhysicalUnits) {
    // Each readout turns a menu value into units for the given bike's definition. Sprocket values
    // are tooth offsets from the stock 13 and 52, so -2 reads 11 teeth and +1 reads 53.
    int cr125 = find_bike_def("cr125");
    EXPECT_EQ(setup_readout(SetupReadout::ForkSpring, cr125, 50), "0.440 kg/mm");
    EXPECT_EQ(setup_readout(SetupReadout::ForkSpring, cr125, 0), "0.240 kg/mm");
    EXPECT_EQ(setup_readout(SetupReadout::ShockSpring, cr125, 50), "4.70 kg/mm");
    EXPECT_EQ(setup_readout(SetupReadout::ForkPreload, cr125, 100), "25.39 mm");
    EXPECT_EQ(setup_readout(SetupReadout::ForkOilLevel, cr125, 0), "127.01 mm");
    EXPECT_EQ(setup_readout(SetupReadout::ForkOilLevel, cr125, 100), "76.20 mm");
    EXPECT_EQ(setup_readout(SetupReadout::ShockPreload, cr125, 250), "101.59 mm");  // clamped
    EXPECT_EQ(setup_readout(SetupReadout::FrontSprocket, cr125, -2), "11.00 teeth");
    EXPECT_EQ(setup_readout(SetupReadout::RearSprocket, cr125, 1), "53.00 teeth");
}

// The rider as created, before any apply_setup: arcade is off and the mass distribution is one
// third.
TEST_F(SetupRider, StockSetup) {
    const RiderSetup& r = rider->setup;
    EXPECT_EQ(r.options, 141);  // air steering, front antilock, realign, front brake released
    EXPECT_FALSE(r.arcade);
    EXPECT_FLOAT_EQ(r.final_drive, 4.0f);
    EXPECT_FLOAT_EQ(r.max_dab_speed, 30);
    EXPECT_FLOAT_EQ(r.slow_damping_speed, 0);
    EXPECT_FLOAT_EQ(r.front_brake_torque, 250);
    // The cr125's bases: fork 60, 60, 30, 30 at factor 1; shock 800, 200, 600, 150 with doubled
    // high-speed damping and the full low-speed rebound offset.
    EXPECT_FLOAT_EQ(r.fork.high_speed_compression, 60);
    EXPECT_FLOAT_EQ(r.fork.low_speed_rebound, 0);
    EXPECT_FLOAT_EQ(r.fork.spring_rate, 591.3325f);
    EXPECT_FLOAT_EQ(r.fork.air_gap, 0.4167f);
    EXPECT_FLOAT_EQ(r.shock.high_speed_compression, 1600);
    EXPECT_FLOAT_EQ(r.shock.high_speed_rebound, 1200);
    EXPECT_FLOAT_EQ(r.shock.low_speed_rebound, 150);
    EXPECT_FLOAT_EQ(r.shock.preload, 0.16665f);
    EXPECT_FLOAT_EQ(rider->mass_distribution, 1.0f / 3.0f);
}

TEST_F(SetupRider, ApplyConvertsTheMenuValues) {
    BikeSetup setup;
    setup.stop_wheelies.index = 2;  // Front Only
    // Becomes 88, a factor of 22/15.
    setup.max_dab_speed.value = 60;
    setup.fork_compression.value = 0;
    setup.fork_slow_compression.value = 100;
    setup.shock_rebound.value = 100;
    setup.fork_oil_level.value = 100;
    // Two extra rear teeth give 54 / 13.
    setup.rear_sprocket.value = 2;
    // Degrees in the menu; radians in the rider's setup.
    setup.roll_limit_angle.value = 90;
    // Half of the rider's mass goes to the rider body and the rest to the frame, as checked below.
    setup.rider_mass_distribution.value = 0.5;
    ASSERT_TRUE(apply_setup(setup, *rider));

    const RiderSetup& r = rider->setup;
    // Air steering stays; front antilock, Front Only, auto shift, dab and realign.
    EXPECT_EQ(r.options, OptionAirSteering | OptionFrontAntilock | OptionStopWheelieBrake |
                             OptionAutoShift | OptionAutoDab | OptionAutoRealign);
    // No arcade value was set here, so this comes from the setup's default choice.
    EXPECT_TRUE(r.arcade);
    EXPECT_NEAR(r.max_dab_speed, 88, 1e-4);
    EXPECT_NEAR(r.roll_limit_angle, M_PI / 2, 1e-6);
    // A compression setting of 0 scales the cr125's fork base of 60 by 0.25. A shock rebound of
    // 100 scales the shock base of 600 by 4.
    EXPECT_FLOAT_EQ(r.fork.high_speed_compression, 60 * 0.25f);
    EXPECT_FLOAT_EQ(r.fork.low_speed_compression, 60);
    // Oil level 100 narrows the air gap from the stock 0.4167 to 0.25.
    EXPECT_FLOAT_EQ(r.fork.air_gap, 0.25f);
    EXPECT_FLOAT_EQ(r.shock.high_speed_rebound, 600 * 4);
    EXPECT_FLOAT_EQ(r.final_drive, 54.0f / 13.0f);
    EXPECT_FLOAT_EQ(r.rider_vertical_damping, 0.5f);

    // The rider's weight moved onto the rider body.
    const BikeDef& d = bike_def(rider->bike);
    dMass m;
    dBodyGetMass(rider->bodies[BodyRider], &m);
    EXPECT_NEAR(m.mass, d.rider_mass * 0.5, 1e-6);
    dBodyGetMass(rider->bodies[BodyFrame], &m);
    EXPECT_NEAR(m.mass, d.frame_mass + d.rider_mass * 0.5, 1e-6);

    // The server's veto on arcade physics, and the rider's own clamps on values that bypassed
    // the menu's range.
    setup.arcade_disabled_by_server = true;
    setup.leveling.value = 500;
    setup.restricted_lock.value = 90;
    setup.auto_clutch_rpms.value = -3;
    ASSERT_TRUE(apply_setup(setup, *rider));
    EXPECT_FALSE(r.arcade);
    EXPECT_FLOAT_EQ(r.leveling, 100);
    EXPECT_NEAR(r.restricted_lock_angle, M_PI / 4, 1e-6);
    EXPECT_FLOAT_EQ(r.auto_clutch_rpm, 0);
}

// The mechanic cannot work on a moving bike. A lone refusal is silent; a second within 10 s of
// game time says so, once.
TEST_F(SetupRider, ApplyRefusesWhileMovingAndSaysSoOnlyWhenAskedAgain) {
    BikeSetup setup;
    setup.leveling.value = 77;
    // 0.13 ft/s is too fast for a change; 0.122 ft/s below is slow enough.
    dBodySetLinearVel(rider->bodies[BodyFrame], 0, 0, -0.13);
    EXPECT_FALSE(apply_setup(setup, *rider));
    EXPECT_EQ(shown_count(), 0);
    // 9 s after the first refusal, inside the 10 s window, so this one shows the message.
    set_game_clock(109.0);
    EXPECT_FALSE(apply_setup(setup, *rider));
    ASSERT_EQ(shown_count(), 1);
    EXPECT_STREQ(shown_message(0), "Settings not applied.  Mechanic can't keep up error.");
    set_game_clock(119.5);  // more than 10 s after the last refusal
    EXPECT_FALSE(apply_setup(setup, *rider));
    EXPECT_EQ(shown_count(), 1);
    // None of the refused applies changed the rider.
    EXPECT_FLOAT_EQ(rider->setup.leveling, 20);

    dBodySetLinearVel(rider->bodies[BodyFrame], 0, 0.1, -0.07);  // 0.122 ft/s
    EXPECT_TRUE(apply_setup(setup, *rider));
    EXPECT_FLOAT_EQ(rider->setup.leveling, 77);
}

}  // namespace
