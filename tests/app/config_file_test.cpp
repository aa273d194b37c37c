/*
 * Tests the reading and writing of the settings file. ConfigHome points the data-home environment
 * variables at a temporary folder, so the config path resolves inside it. Settings and bike setup
 * are changed, written, read back and compared through config_text, which renders both as the
 * file's text. The tests cover a full round trip, defaults when no file exists, bad lines dropped
 * with one summary message, writes that leave the old file whole when they fail, and a fuzz loop
 * that checks value ranges and that whatever loads writes text which reads back to itself.
 */
#include "app/config_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "config/config_values.h"
#include "core/messages.h"
#include "files/file_index.h"
#include "files/stream.h"
#include "support/temp_dir.h"

namespace {

// A private home for "@config".
struct ConfigHome : testing::Test {
    TempDir dir;
    void SetUp() override {
        // The variables are set before the file index is freed, so later lookups are not served by
        // an index built for another test's folders. Clearing messages makes shown_messages count
        // only this test's reports.
        setenv("XDG_DATA_HOME", (dir / "home").c_str(), 1);
        setenv("QX_HOME", (dir / "data").c_str(), 1);
        free_file_index();
        make_parent_directories(dir / "home/Tarvex/");
        make_parent_directories(dir / "data/");
        clear_messages();
    }
    void TearDown() override {
        free_file_index();
        unsetenv("XDG_DATA_HOME");
        unsetenv("QX_HOME");
    }
    std::string config_path() { return dir / "home/Tarvex/config"; }

    // Writes the text to its own file and reads it through the stream entry point, bypassing the
    // config path.
    ConfigReadResult read_text(const std::string& text, Settings& s, BikeSetup& setup) {
        std::string path = dir / "input";
        write_text_file(path, text);
        UniqueStream stream(stream_open(path.c_str(), "rb"));
        return read_config_stream(s, setup, stream.get());
    }
};

// The number of messages shown in the message ring since the last clear.
int shown_messages() { return message_ring.shown; }

// Every setting away from its default, to a value the file writes exactly.
void change_everything(Settings& s, BikeSetup& setup) {
    // n counts table entries from 1, so each int setting gets its own value 3 + n.
    int n = 0;
    for (const SettingRef& ref : settings_table(s)) {
        ++n;
        if (ref.int_value) *ref.int_value = 3 + n;
        if (ref.float_value) *ref.float_value = 2.5f;
        if (ref.text_value) *ref.text_value = "hilltop";
        if (ref.text) ref.text->text = "race.example.org";
        // Picks the last choice, or the one before it when the last is already chosen, so the
        // value moves off its default. With three choices, 0 becomes 2 and 2 becomes 1.
        if (ref.choice) ref.choice->index = ref.choice->count() - 1 - (ref.choice->index == ref.choice->count() - 1);
        if (ref.number) ref.number->value = ref.number->min + ref.number->step;
        if (ref.binding) {
            // Odd entries get an axis binding and even ones a key binding, so both forms go
            // through the file.
            if (n % 2)
                parse_binding(*ref.binding, "(0.062500,-0.937500)Pad axis 3");
            else
                parse_binding(*ref.binding, "(k)Pad button 7");
        }
    }
    // The step key is rebuilt from only its label and key, which leaves it with no name. The test
    // later expects it written as an empty value.
    s.special_bindings[KeyStep] = Binding{s.special_bindings[KeyStep].label, s.special_bindings[KeyStep].key};
    for (int i = 0; i < kServerHistoryEntries; ++i)
        s.server_history.entries[size_t(i)] = "host" + std::to_string(i);
    for (const SetupEntry& e : setup_table(setup)) {
        if (e.choice && e.choice->count() > 1) e.choice->index = e.choice->count() - 1 - (e.choice->index == e.choice->count() - 1);
        if (e.number) e.number->value = e.number->min + e.number->step;
        if (e.text) e.text->text = "Al";
        if (e.texture) e.texture->wanted = "red";
    }
}

TEST_F(ConfigHome, WrittenSettingsReadBackEqual) {
    Settings s;
    BikeSetup setup;
    change_everything(s, setup);
    // Comparing config_text of both sides, and the file against the text, checks reading and
    // writing together; the default check guards against both sides losing the changes.
    ASSERT_TRUE(write_config(s, setup));

    Settings back;
    BikeSetup setup_back;
    ASSERT_TRUE(read_config(back, setup_back));
    EXPECT_EQ(shown_messages(), 0) << "nothing we write is reported as bad";
    EXPECT_EQ(config_text(back, setup_back), config_text(s, setup));
    EXPECT_EQ(read_text_file(config_path()), config_text(s, setup));
    Settings defaults;
    BikeSetup default_setup;
    EXPECT_NE(config_text(back, setup_back), config_text(defaults, default_setup)) << "not the defaults";

    // A few by hand, in case both sides of the text lose the same thing.
    EXPECT_EQ(back.laps.value, 1);
    EXPECT_EQ(back.map_scale, 2.5f);
    EXPECT_EQ(back.track, "hilltop");
    EXPECT_EQ(back.server_history.entries[15], "host15");
    EXPECT_STREQ(back.gates[0].name(), "Robot (4 stroke)");
    EXPECT_STREQ(back.riding_bindings[RideFrontBrake].axis_name, "Pad axis 3");
    EXPECT_EQ(back.riding_bindings[RideFrontBrake].min, 0.0625f);
    EXPECT_STREQ(back.riding_bindings[RideThrottle].key_name, "Pad button 7");
    EXPECT_EQ(back.special_bindings[KeyStep].key_name, nullptr) << "an unbound control stays unbound";
    EXPECT_EQ(setup_back.stability.value, 1);
    EXPECT_EQ(setup_back.name.text, "Al");
    EXPECT_EQ(setup_back.rider_texture.wanted, "red");

    const std::string text = config_text(s, setup);
    // The file keeps a fixed order of keys and never writes use_fbo.
    EXPECT_LT(text.find("time_trial_abort="), text.find("bike="));
    EXPECT_LT(text.find("bike="), text.find("video_mode="));
    EXPECT_LT(text.find("server_name="), text.find("server_name_hist00="));
    EXPECT_EQ(text.find("use_fbo"), std::string::npos);
    EXPECT_NE(text.find("\nstep_key=\n"), std::string::npos);
}

TEST_F(ConfigHome, MissingFileLeavesTheDefaults) {
    Settings s;
    BikeSetup setup;
    EXPECT_FALSE(read_config(s, setup));
    Settings defaults;
    BikeSetup default_setup;
    EXPECT_EQ(config_text(s, setup), config_text(defaults, default_setup));
}

TEST_F(ConfigHome, BadLinesAreReportedOnceAndDroppedWhileGoodLinesLoad) {
    std::string text;
    text += "minutes=12\n";                             // 1 good
    text += "laps=many\n";                              // 2 bad number
    text += "future_setting=1\n";                       // 3 unknown: silent
    text += "skill=expert\n";                           // 4 bad choice (names compare exactly)
    text += "fov=" + std::string(1500, '9') + "laps=3\n";  // 5 too long: none of it is a line
    text += std::string("draw_fps=1\0\x01\xff", 13) + "\n";  // 6 a zero byte: not text
    text += "\x89PNG\x1a\xfe\n";                        // 7 no "=": garbage
    text += "throttle_key=(1,x)mouse-x\n";              // 8 bad binding
    text += "map_scale=40\r\n";                         // 9 clamped to 8
    text += "xres=-5\n";                                // 10 desktop size
    text += "message_lines=5000\n";                     // 11 clamped to 1000
    text += "use_fbo=Yes\nrender_texture=Software\n";   // 12, 13: the later line wins
    text += "\n";                                       // 14 blank
    text += "server_name_hist03=" + std::string(127, 'h') + "\n";  // 15 too long for history
    text += "stability=lots\n";                         // 16 bad setup number
    text += "leveling=30\n";                            // 17 good setup line
    text += "right_key=(-1,1)mouse-x\n";                // 18 good axis binding
    text += "fov=90";                                   // 19 good, no final line feed
    write_text_file(config_path(), text);

    Settings s;
    BikeSetup setup;
    ASSERT_TRUE(read_config(s, setup));
    EXPECT_EQ(s.minutes.value, 12);
    // The over-long line is dropped whole, so its "laps=3" is never read and laps keeps its
    // default of 5.
    EXPECT_EQ(s.laps.value, 5);
    EXPECT_STREQ(s.robot_skill.name(), "Novice");
    EXPECT_EQ(s.fov.value, 90);
    // The line with a zero byte is dropped whole, so draw_fps stays 0.
    EXPECT_EQ(s.draw_fps, 0);
    EXPECT_STREQ(s.riding_bindings[RideThrottle].key_name, "x");
    EXPECT_EQ(s.map_scale, 8.0f);
    EXPECT_EQ(s.xres, 0);
    EXPECT_EQ(s.message_lines, 1000);
    EXPECT_STREQ(s.render_texture.name(), "Software");
    EXPECT_EQ(s.server_history.entries[3], "");
    // The bad setup number leaves stability at its default.
    EXPECT_EQ(setup.stability.value, 100);
    EXPECT_EQ(setup.leveling.value, 30);
    EXPECT_STREQ(s.riding_bindings[RideRight].axis_name, "mouse-x");
    EXPECT_EQ(s.riding_bindings[RideRight].min, -1.0f);

    // Eight lines are counted: the bad number, the bad choice, the two over-long lines, the zero
    // byte, the line with no "=", the bad binding and the bad setup number. The unknown key adds
    // nothing, and the first bad line is the file's second.
    ASSERT_EQ(shown_messages(), 1) << "one message for every bad line";
    EXPECT_STREQ(shown_message(0),
                 "config: 8 lines skipped (bad value, too long or not text), the first at line 2");

    ASSERT_TRUE(write_config(s, setup));
    std::string written = read_text_file(config_path());
    for (const char* gone : {"many", "expert", "999999", "PNG", "future_setting", "(1,x)", "lots"})
        EXPECT_EQ(written.find(gone), std::string::npos) << gone;
    // Numbers are written with six decimals whatever form they were read in.
    EXPECT_NE(written.find("minutes=12.000000\n"), std::string::npos);
    EXPECT_NE(written.find("right_key=(-1.000000,1.000000)mouse-x\n"), std::string::npos);
}

TEST_F(ConfigHome, AFailedWriteKeepsTheOldFileWholeAndSaysSo) {
    const std::string old_text = "laps=7\nfov=100.000000\n";
    write_text_file(config_path(), old_text);
    Settings s;
    BikeSetup setup;

    // The temporary file cannot be made (a folder is in its way): the write fails before the
    // old file is touched, as it would when the disk fills or the program dies mid-write.
    ASSERT_EQ(mkdir((dir / "home/Tarvex/config.tmp").c_str(), 0700), 0);
    testing::internal::CaptureStderr();
    // The write fails before the old file is touched and says so on stderr.
    EXPECT_FALSE(write_config(s, setup));
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("Can't save the settings to"), std::string::npos) << said;
    EXPECT_EQ(read_text_file(config_path()), old_text);

    // A write that dies after the temporary file was begun leaves only that file behind.
    rmdir((dir / "home/Tarvex/config.tmp").c_str());
    // A temporary file left with partial content does not affect the config file that is read.
    write_text_file(dir / "home/Tarvex/config.tmp", "laps=");
    EXPECT_EQ(read_text_file(config_path()), old_text);
    ASSERT_TRUE(write_config(s, setup)) << "a stale temporary file is simply replaced";
    EXPECT_EQ(read_text_file(config_path()), config_text(s, setup));
    struct stat info;
    // After a successful write the temporary file no longer exists.
    EXPECT_NE(stat((dir / "home/Tarvex/config.tmp").c_str(), &info), 0);
}

// Every byte value anywhere in the file: nothing crashes, and what loads stays in range.
TEST_F(ConfigHome, FuzzedFilesLoadWithinRange) {
    Settings base;
    BikeSetup base_setup;
    change_everything(base, base_setup);
    const std::string good = config_text(base, base_setup);
    // A fixed seed makes every run apply the same edits.
    std::mt19937 random(19);
    for (int round = 0; round < 400; ++round) {
        std::string text = good;
        // Each round makes 1 to 40 edits: a byte overwritten, up to 2000 copies of a byte inserted
        // (longer than a line may be), up to 63 bytes erased, or an "=" with a number and an
        // exponent inserted.
        int edits = 1 + int(random() % 40);
        for (int e = 0; e < edits; ++e) {
            size_t at = random() % text.size();
            switch (random() % 4) {
                case 0: text[at] = char(random() % 256); break;
                case 1: text.insert(at, std::string(1 + random() % 2000, char(random() % 256))); break;
                case 2: text.erase(at, random() % 64); break;
                default: text.insert(at, "=" + std::to_string(int(random())) + "e" + std::to_string(random() % 400)); break;
            }
            // The text is never left empty, so the next position taken modulo its size is always
            // defined.
            if (text.empty()) text = "=";
        }
        Settings s;
        BikeSetup setup;
        read_text(text, s, setup);
        for (const SettingRef& ref : settings_table(s)) {
            if (ref.number) {
                EXPECT_GE(ref.number->value, ref.number->min) << ref.key;
                EXPECT_LE(ref.number->value, ref.number->max) << ref.key;
            }
            if (ref.choice) {
                EXPECT_GE(ref.choice->index, 0) << ref.key;
                EXPECT_LT(ref.choice->index, ref.choice->count()) << ref.key;
            }
            if (ref.binding && ref.binding->axis_name) {
                EXPECT_TRUE(std::isfinite(ref.binding->min) && std::isfinite(ref.binding->max));
            }
        }
        for (const SetupEntry& e : setup_table(setup))
            if (e.number) {
                EXPECT_GE(e.number->value, e.number->min) << e.key;
                EXPECT_LE(e.number->value, e.number->max) << e.key;
            }
        EXPECT_GE(s.map_scale, 0.125f);
        EXPECT_LE(s.map_scale, 8.0f);
        EXPECT_GE(s.xres, 0);
        EXPECT_GE(s.message_lines, 0);
        EXPECT_LE(s.message_lines, 1000);
        EXPECT_LE(s.server_name.text.size(), 127u);
        // The loop stops at the first round with a failure rather than repeating it for every
        // round left.
        if (HasFailure()) break;
        // What was loaded writes a file that reads back to itself.
        Settings again;
        BikeSetup setup_again;
        // Loading what was written must give back the same text, so nothing that loads is lost or
        // changed by a save.
        read_text(config_text(s, setup), again, setup_again);
        ASSERT_EQ(config_text(again, setup_again), config_text(s, setup)) << "round " << round;
    }
}

}  // namespace
