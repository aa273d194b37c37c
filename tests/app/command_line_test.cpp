/*
 * Tests the command-line parser. match_option walks an argument cursor. parse_command_line fills
 * startup options, detail parameters and settings, and finish_command_line then checks which
 * options go together. Parsed runs that pipeline, and a failed finish turns the result into a stop
 * with exit status 1. The tests cover clamping and conversion of values, file arguments after
 * "--", the message for each bad option, connect addresses and the server history, quick-start
 * race options that leave the saved settings alone, options that end the run, and a password read
 * from a file.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

// Holds every target of one parse, together with its collected error text and result.
struct Parsed {
    StartupOptions options;
    DetailParams detail;
    Settings settings;
    std::string errors;
    CommandLineResult result;

    explicit Parsed(std::vector<std::string> args) {
        // A program name is put first, as in a real argv, and a null ends the array. The char
        // pointers point into args, which outlives the call.
        args.insert(args.begin(), "tarvex");
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        result = parse_command_line(int(args.size()), argv.data(),
                                    CommandLineTargets{&options, &detail, &settings}, &errors);
        // finish_command_line runs only when parsing said to go on; its failure becomes a stop
        // with status 1.
        if (result.proceed && !finish_command_line(&options, &errors)) result = {false, 1};
    }
};

TEST(MatchOption, ValuesByEqualsOrNextArgumentAndTheEndOfOptions) {
    std::string args[] = {"--track=a", "--track", "b", "--", "--track", "c"};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data(),
                    args[3].data(), args[4].data(), args[5].data()};
    // The cursor holds the arguments left, the next one, and whether "--" has been passed. Here
    // the count goes from 6 to 5 after "--track=a", to 3 after "--track b", and to 2 once "--" is
    // taken.
    ArgCursor cursor{6, argv, false};
    const char* value = nullptr;
    // A failed match leaves the cursor where it was, which is why the next match still finds "a".
    EXPECT_FALSE(match_option(cursor, "--tr", true, &value)) << "a prefix is not the option";
    EXPECT_FALSE(match_option(cursor, "--track", false, &value)) << "'=' needs a value option";
    ASSERT_TRUE(match_option(cursor, "--track", true, &value));
    EXPECT_STREQ(value, "a");
    ASSERT_TRUE(match_option(cursor, "--track", true, &value));
    EXPECT_STREQ(value, "b");
    EXPECT_FALSE(match_option(cursor, "--track", true, &value));
    EXPECT_TRUE(cursor.end_of_options);
    EXPECT_EQ(cursor.remaining, 2);
    EXPECT_FALSE(match_option(cursor, "--track", true, &value)) << "nothing matches after --";

    std::string last = "--track";
    char* last_argv[] = {last.data()};
    // A value option with nothing after it still matches and consumes its argument, but yields a
    // null value; the parser reports that as a missing value.
    ArgCursor at_end{1, last_argv, false};
    ASSERT_TRUE(match_option(at_end, "--track", true, &value));
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(at_end.remaining, 0);
}

TEST(CommandLine, ValuesAreClampedAndConverted) {
    // Too high a texture detail clamps to 4. The option sets both reductions, and a later
    // --ground-texture-detail overrides only the ground one.
    Parsed equals({"--texture-detail=7"});
    EXPECT_EQ(equals.detail.model_texture_reduction, 4);
    EXPECT_EQ(equals.detail.ground_texture_reduction, 4);
    Parsed next({"--texture-detail", "-3", "--ground-texture-detail", "2"});
    EXPECT_EQ(next.detail.model_texture_reduction, 0);
    EXPECT_EQ(next.detail.ground_texture_reduction, 2);

    Parsed r({"--lod-scale", "0", "--fake-lag", "5000", "--erode", "0.5", "--fake-loss=-4",
           "--roostfrequency", "20000", "--max-detail-distance", "30", "--lock-fps", "60",
           "--chase-center", "1,2.5,-3", "--width", "1024", "--height", "oops", "--depth", "x24",
           "--zdepth", "24", "--draw-fps", "1", "--rotate-lineup", "3"});
    ASSERT_TRUE(r.result.proceed) << r.errors;
    // Out-of-range numbers are clamped without any error: a zero lod scale becomes 0.000001, a
    // negative loss becomes 0, and 30 for the fade distance is raised to 35. --erode 0.5 is
    // converted to the integer 512.
    EXPECT_FLOAT_EQ(r.detail.lod_scale, 0.000001f);
    EXPECT_FLOAT_EQ(r.options.fake_lag, 1.0f);
    EXPECT_EQ(r.detail.erode_scale, 512);
    EXPECT_EQ(r.options.fake_loss, 0);
    EXPECT_EQ(r.detail.roost_frequency, 1000);
    EXPECT_FLOAT_EQ(r.detail.max_detail_fade_distance, 35);
    EXPECT_FLOAT_EQ(r.options.lock_fps, 60);
    EXPECT_FLOAT_EQ(r.options.chase_center[1], 2.5f);
    EXPECT_FLOAT_EQ(r.options.chase_center[2], -3);
    EXPECT_EQ(r.settings.xres, 1024);
    // An unreadable --height and --depth text produce no message, unlike the options in the
    // failure table.
    EXPECT_EQ(r.settings.yres, Settings{}.yres) << "an unreadable --height leaves the setting";
    EXPECT_EQ(r.options.color_bits, 0) << "invalid --depth text gives 0";
    EXPECT_EQ(r.options.depth_bits, 24);
    EXPECT_EQ(r.settings.draw_fps, 1);
    EXPECT_EQ(r.options.rotate_lineup, 3);
    EXPECT_EQ(r.errors, "");
}

TEST(CommandLine, FilesAndTheEndOfOptions) {
    // After "--" an argument beginning with a dash is taken as the file.
    Parsed dashes({"--", "-odd.qxdemo"});
    ASSERT_TRUE(dashes.result.proceed) << dashes.errors;
    EXPECT_EQ(dashes.options.file_argument, "-odd.qxdemo");

    // A second file is rejected even with an option between the two files.
    Parsed two({"a.qxdemo", "--warp", "b.qxdemo"});
    EXPECT_FALSE(two.result.proceed);
    EXPECT_EQ(two.result.exit_status, 1);
    EXPECT_EQ(two.errors, "Too many files!\n");

    // "--" with nothing after it is accepted and leaves no file argument.
    Parsed trailing({"--warp", "--"});
    EXPECT_TRUE(trailing.result.proceed);
    EXPECT_TRUE(trailing.options.warp);
    EXPECT_FALSE(trailing.options.file_argument);
}

TEST(CommandLine, BadOptionsAndValuesEndWithTheirMessage) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // Each case must stop with status 1 and exactly this text, so the first problem found is the
    // only one reported.
    const Case cases[] = {
        {{"--bogus"}, "bad option '--bogus'\n"},
        {{"-x"}, "bad option '-x'\n"},
        {{"--warp=1"}, "bad option '--warp=1'\n"},
        {{"--texture-detail", "high"}, "Bad arg for --texture-detail\n"},
        {{"--ground-texture-detail="}, "Bad arg for --ground-texture-detail\n"},
        {{"--roostfrequency", "x"}, "Bad arg for --roostfrequency\n"},
        {{"--erode", "nan"}, "Bad arg for --erode\n"},
        {{"--detail", "fine"}, "Bad arg for --detail\n"},
        {{"--max-detail-distance", ""}, "Bad arg for --max-detail-distance\n"},
        {{"--lod-scale", "inf"}, "Bad arg for --lod-scale\n"},
        {{"--lod-bias", "-"}, "Bad arg for --lod-bias\n"},
        {{"--lock-fps"}, "Bad arg for --lock-fps\n"},
        {{"--fake-lag", "lots"}, "Bad arg for --fake-lag\n"},
        {{"--fake-loss", "%"}, "Bad arg for --fake-loss\n"},
        {{"--chase-center", "1,2"}, "Bad arg for --chase-center\n"},
        {{"--run-tics", "0"}, "Bad arg for --run-tics\n"},
        {{"--track"}, "Missing value for --track\n"},
        {{"--race", "160"}, "Bad arg for --race\n"},
        {{"--race=-1"}, "Bad arg for --race\n"},
        {{"--race", "many"}, "Bad arg for --race\n"},
        {{"--laps", "51"}, "Bad arg for --laps\n"},
        {{"--laps", "five"}, "Bad arg for --laps\n"},
        {{"--minutes", "-1"}, "Bad arg for --minutes\n"},
        {{"--minutes", "61"}, "Bad arg for --minutes\n"},
        {{"--skill", "master"}, "Bad arg for --skill\n"},
        {{"--skill", "expert2"}, "Bad arg for --skill\n"},
        {{"--spectate"}, "--spectate needs --race\n"},
        {{"--run-tics", "1e9"}, "Bad arg for --run-tics\n"},  // not one tic
        {{"--laps", "3x"}, "Bad arg for --laps\n"},
        {{"--erode", "0.5.5"}, "Bad arg for --erode\n"},
        {{"--lock-fps", "1e9"}, "Bad arg for --lock-fps\n"},
        {{"--race", "2", "--laps", "0", "--minutes", "0"}, "--laps 0 with --minutes 0 is no race at all\n"},
        {{"--time-trial", "--race", "3"}, "--time-trial and --race cannot be combined\n"},
    };
    for (const Case& c : cases) {
        Parsed r(c.args);
        EXPECT_FALSE(r.result.proceed) << c.args[0];
        EXPECT_EQ(r.result.exit_status, 1) << c.args[0];
        EXPECT_EQ(r.errors, c.message);
    }
}

TEST(CommandLine, ConnectAddressHistoryAndTrack) {
    // The prefix before the address is removed and the host and port are kept. The address also
    // becomes the saved server name.
    Parsed r({"--track", "mud", "--connect", "tarvex:race.example.org:19800"});
    ASSERT_TRUE(r.result.proceed);
    EXPECT_EQ(r.options.connect_address, "race.example.org:19800");
    EXPECT_FALSE(r.options.track_name) << "connecting drops the track";
    EXPECT_EQ(r.settings.server_name.text, "race.example.org:19800");

    Settings s;
    s.server_history.entries[0] = "old";
    s.server_history.entries[15] = "oldest";
    s.server_history.browse_position = 3;
    // Each new address goes to the front of the history and pushes the others down, so the
    // sixteenth entry falls off, and browsing restarts at -1. The same address twice, with or
    // without the prefix, is stored once.
    apply_connect_address("tarvex:new", &s);
    apply_connect_address("new", &s);
    EXPECT_EQ(s.server_history.entries[0], "new");
    EXPECT_EQ(s.server_history.entries[1], "old") << "the same address is not added twice";
    EXPECT_EQ(s.server_history.entries[15], "");
    EXPECT_EQ(s.server_history.browse_position, -1);
    apply_connect_address("tarvex:", &s);
    EXPECT_EQ(s.server_history.entries[0], "new") << "an empty address is not remembered";
    // The full address is returned, while the saved server name is cut to 127 characters.
    EXPECT_EQ(apply_connect_address(std::string(200, 'h').c_str(), &s), std::string(200, 'h'));
    EXPECT_EQ(s.server_name.text.size(), 127u);
}

TEST(CommandLine, QuickStartOverridesTheRaceSettingsForThisRunOnly) {
    // 159 robots and 60 minutes are the largest accepted values, and 0 laps is allowed when
    // minutes are set. These values go into the options only.
    Parsed race({"--race", "159", "--laps", "0", "--minutes=60", "--skill", "Expert", "--spectate"});
    ASSERT_TRUE(race.result.proceed) << race.errors;
    EXPECT_EQ(race.options.quick_start, QuickStart::Race);
    EXPECT_EQ(race.options.race_robots, 159);
    EXPECT_EQ(race.options.laps, 0);
    EXPECT_EQ(race.options.minutes, 60);
    EXPECT_EQ(race.options.robot_skill, 2);
    EXPECT_TRUE(race.options.spectate);
    EXPECT_EQ(race.settings.laps.value, 5) << "the saved settings stay as they were";
    EXPECT_EQ(race.settings.minutes.value, 0);
    EXPECT_EQ(race.settings.robot_skill.index, 0);
    // Skill names compare without regard to case, giving 0, 1 and 2 for novice, amateur and
    // expert.
    for (const char* name : {"novice", "AMATEUR"}) {
        Parsed skill({"--race", "3", "--skill", name});
        EXPECT_EQ(skill.options.robot_skill, name[0] == 'n' ? 0 : 1) << name;
    }

    Parsed trial({"--time-trial", "--track", "rabbithill"});
    ASSERT_TRUE(trial.result.proceed) << trial.errors;
    EXPECT_EQ(trial.options.quick_start, QuickStart::TimeTrial);
    // A time trial sets no laps and no robot skill.
    EXPECT_FALSE(trial.options.laps);
    EXPECT_FALSE(trial.options.robot_skill);
}

TEST(CommandLine, EndingOptionsAndHeadless) {
    // --help ends parsing with status 0 before the bad option after it is seen.
    Parsed help({"--warp", "--help", "--bogus"});
    EXPECT_TRUE(help.result.show_help);
    EXPECT_EQ(help.result.exit_status, 0);
    Parsed home({"--open-home"});
    EXPECT_TRUE(home.result.open_home);
    EXPECT_FALSE(home.result.proceed);
    Parsed bikes({"--bikes"});
    EXPECT_TRUE(bikes.result.proceed);
    EXPECT_EQ(bikes.errors, "--bikes doesn't do anything anymore\n");

    Parsed headless({"--headless", "--run-tics", "512", "--input-script", "s.txt"});
    ASSERT_TRUE(headless.result.proceed) << headless.errors;
    EXPECT_EQ(headless.options.run_tics, 512);
    // Headless runs default to 128 frames per second unless --lock-fps says otherwise.
    EXPECT_FLOAT_EQ(headless.options.lock_fps, 128) << "headless frames are 1/128 s by default";
    Parsed locked({"--headless", "--lock-fps", "30"});
    EXPECT_FLOAT_EQ(locked.options.lock_fps, 30);

    std::string usage = usage_text();
    // The usage text must mention each of these options as written.
    for (const char* option : {"--headless", "--run-tics N", "--input-script FILE", "--help",
                               "--texture-detail N", "--print-orientation", "--time-trial",
                               "--race N", "--laps L", "--minutes M", "--spectate",
                               "--skill novice|amateur|expert"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
}

TEST(CommandLine, PasswordFromAFileAndTheAutoPilot) {
    TempDir dir;
    // Only the first line of the file becomes the password, without its CR LF.
    write_text_file(dir / "pw", "s3cret word\r\nsecond line\n");
    Parsed r({"--password-file", dir / "pw", "--autopilot", "--connect", "h"});
    ASSERT_TRUE(r.result.proceed) << r.errors;
    EXPECT_EQ(r.options.password, "s3cret word");
    EXPECT_TRUE(r.options.autopilot);
    // An unreadable password file stops the run with status 1.
    Parsed missing({"--password-file", dir / "none"});
    EXPECT_FALSE(missing.result.proceed);
    EXPECT_EQ(missing.result.exit_status, 1);
}

}  // namespace
