// The program itself, run as a player or a script would run it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/temp_dir.h"

namespace {

// The two runs share one TempDir and the same arguments, and their whole stdout must match byte
// for byte. The regex admits exactly one line: a tic count and a 16-hex-digit hash, ending in a
// newline.
TEST(Program, HeadlessRunEndsAndPrintsTheSameHashEachTime) {
    TempDir dir;
    ProgramResult first = run_tarvex(dir, "--headless --run-tics 512");
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_TRUE(std::regex_match(first.out, std::regex("tics=[0-9]+ hash=[0-9a-f]{16}\n"))) << first.out;
    ProgramResult second = run_tarvex(dir, "--headless --run-tics 512");
    // The first run's files are left in `dir`, so this equality also shows that they do not change
    // what a second headless run prints.
    EXPECT_EQ(second.out, first.out);
    // Start-up and shutdown ran in full: the log in the home folder has both ends.
    std::string log = read_text_file(dir / "home/Tarvex/lastlog.txt");
    // Each of these three strings is searched for separately in lastlog.txt, so their order in the
    // log is not checked.
    EXPECT_NE(log.find("Tarvex version"), std::string::npos) << log;
    EXPECT_NE(log.find("Deallocating bikes"), std::string::npos) << log;
    EXPECT_NE(log.find("Deleting models"), std::string::npos) << log;

    // Each script line gives a time in seconds, a control and "down" or "up". The line starting
    // with '#' must not be an error, since the run has to end with status 0.
    write_text_file(dir / "input.txt", "# press and release the throttle\n0.5 x down\n1 x up\n");
    ProgramResult scripted = run_tarvex(dir, "--headless --run-tics 256 --input-script " + (dir / "input.txt"));
    EXPECT_EQ(scripted.status, 0) << scripted.err;
}

TEST(Program, BadInputEndsWithStatusOneAndSaysWhere) {
    TempDir dir;
    // Only the second line names an unknown control, so the expected message must point at ":2:".
    // The valid first line shows that checking does not stop at the first line.
    write_text_file(dir / "bad.txt", "0.5 x down\n1.0 hyperdrive down\n");
    struct Case {
        std::string args;
        std::string message;
    };
    // Each case is a command line paired with text its stderr must contain. The loop below holds
    // all of them to status 1 and to an empty stdout.
    const Case cases[] = {
        {"--headless --run-tics 8 --input-script " + (dir / "bad.txt"),
         dir / "bad.txt" + ":2: unknown control 'hyperdrive'\n"},
        {"--headless --input-script " + (dir / "missing.txt"),
         "Can't read input script " + (dir / "missing.txt") + "\n"},
        {"--headless --run-tics ten", "Bad arg for --run-tics\n"},
        {"--bogus", "bad option '--bogus'\n"},
        {"one.qxdemo two.qxdemo", "Too many files!\n"},
        {"--headless --race 160", "Bad arg for --race\n"},
        {"--headless --race 3 --minutes 90", "Bad arg for --minutes\n"},
    };
    for (const Case& c : cases) {
        ProgramResult r = run_tarvex(dir, c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        // The check uses find, not equality, so stderr may hold other text around the message.
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
        EXPECT_EQ(r.out, "") << c.args;
    }
}

TEST(Program, RunsARaceOnTheDefaultDataBesideItself) {
    TempDir dir;
    // ProgramFolder makes the program find the default data beside itself. The 1280 tics are also
    // checked in the printed tic count, so the run did not stop early.
    ProgramResult on_data = run_tarvex(dir, "--headless --run-tics 1280 --debug", DataRoot::ProgramFolder);
    EXPECT_EQ(on_data.status, 0) << on_data.err;
    // An empty stderr is the sign that both the data and the rabbithill track were found.
    EXPECT_EQ(on_data.err, "") << "the data and its track rabbithill are found";
    EXPECT_NE(on_data.out.find("tics=1280 "), std::string::npos) << on_data.out;
    std::string log = read_text_file(dir / "home/Tarvex/lastlog.txt");
    for (const char* line : {"Game data found in", "Loading '@rabbithill'", "Found 10 timing gates"})
        EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;

    // This run omits the DataRoot argument, which leaves the default data unfound. Its exit status
    // is not checked here, only the message.
    ProgramResult without = run_tarvex(dir, "--headless --run-tics 8");
    EXPECT_NE(without.err.find("Can't find game data"), std::string::npos) << without.err;
}

// Where the log (written with --debug) says slot `slot` stood: "starts" after the race reset,
// "ended" at shutdown. False when the log has no such line.
bool rider_place(const std::string& log, int slot, const char* when, double out[3]) {
    // The pattern is "Slot N <when> at (x, y, z)". Each coordinate is restricted to digits, '-'
    // and '.', so a value written with an exponent would not match.
    std::smatch m;
    std::regex line("Slot " + std::to_string(slot) + " " + when +
                    R"( at \(([-0-9.]+), ([-0-9.]+), ([-0-9.]+)\))");
    // regex_search stops at the first match. If a slot is logged more than once, only its earliest
    // line is read.
    if (!std::regex_search(log, m, line)) return false;
    // m[0] is the whole line, so coordinates start at group 1. For example, "Slot 0 ended at
    // (12.5, -3, 40.25)" fills out with {12.5, -3, 40.25}.
    for (int i = 0; i < 3; ++i) out[i] = std::stod(m[size_t(i) + 1].str());
    return true;
}

TEST(Program, QuickTimeTrialRidesOffWithTheScriptedThrottle) {
    TempDir dir;
    write_text_file(dir / "throttle.txt", "# hold the throttle\n0.5 x down\n");
    const std::string args = "--headless --time-trial --track rabbithill --input-script " +
                             (dir / "throttle.txt") + " --run-tics 3840 --debug";
    ProgramResult first = run_tarvex(dir, args, DataRoot::ProgramFolder);
    EXPECT_EQ(first.status, 0) << first.err;
    // The count is 38400 + 3840 = 42240. The time trial begins at tic 38400, and the run then adds
    // its 3840 tics.
    EXPECT_TRUE(std::regex_match(first.out, std::regex("tics=42240 hash=[0-9a-f]{16}\n")))
        << first.out << "a time trial starts at tic 38400";

    const std::string log = read_text_file(dir / "home/Tarvex/lastlog.txt");
    double start[3], end[3];
    ASSERT_TRUE(rider_place(log, 0, "starts", start)) << log;
    ASSERT_TRUE(rider_place(log, 0, "ended", end)) << log;
    // Only x and z enter the distance, so rising or falling on the track does not count toward the
    // 50.
    EXPECT_GT(std::hypot(end[0] - start[0], end[2] - start[2]), 50.0) << "rode away from the gate";
    // A false result here means the log has no start line for slot 1 at all.
    EXPECT_FALSE(rider_place(log, 1, "starts", start)) << "alone on the track";

    ProgramResult second = run_tarvex(dir, args, DataRoot::ProgramFolder);
    EXPECT_EQ(second.out, first.out);
}

TEST(Program, QuickRaceLinesUpThePlayerAndComputerRiders) {
    TempDir dir;
    double place[3];
    ProgramResult race = run_tarvex(dir, "--headless --race 3 --laps 1 --run-tics 64 --debug",
                             DataRoot::ProgramFolder);
    EXPECT_EQ(race.status, 0) << race.err;
    std::string log = read_text_file(dir / "home/Tarvex/lastlog.txt");
    // "--race 3" must fill slots 0 to 3: the player and three computer riders. Slot 4 must stay
    // empty.
    for (int slot = 0; slot < 4; ++slot)
        EXPECT_TRUE(rider_place(log, slot, "starts", place)) << slot;
    EXPECT_FALSE(rider_place(log, 4, "starts", place));

    ProgramResult watching = run_tarvex(dir, "--headless --race 2 --spectate --run-tics 64 --debug",
                                 DataRoot::ProgramFolder);
    EXPECT_EQ(watching.status, 0) << watching.err;
    log = read_text_file(dir / "home/Tarvex/lastlog.txt");
    // "--race 2 --spectate" fills slots 0 and 1 only, because spectating keeps the player out of
    // the line-up.
    EXPECT_TRUE(rider_place(log, 1, "starts", place));
    EXPECT_FALSE(rider_place(log, 2, "starts", place)) << "the player stays out";

    // An unknown track leaves the selection as it was, and says so.
    ProgramResult unknown = run_tarvex(dir, "--headless --time-trial --track nowhere --run-tics 8",
                                DataRoot::ProgramFolder);
    EXPECT_EQ(unknown.status, 0) << unknown.err;
    EXPECT_NE(unknown.err.find("Unknown track 'nowhere'"), std::string::npos) << unknown.err;
    // 38400 + 8 = 38408 shows that the time trial still ran from its usual start despite the
    // unknown track.
    EXPECT_NE(unknown.out.find("tics=38408 "), std::string::npos) << unknown.out;
}

// The frame position the log gives for `slot` at shutdown.
std::string ended_place(const std::string& log, int slot) {
    std::smatch m;
    // The capture keeps the parentheses and text exactly as logged. Callers therefore compare
    // positions as strings, with no tolerance.
    std::regex line("Slot " + std::to_string(slot) + R"( ended at (\([-0-9., ]+\)))");
    // Two slots that are both missing give "(none)" on each side and so compare equal.
    return std::regex_search(log, m, line) ? m[1].str() : std::string("(none)");
}

TEST(Program, RecordsTheSameDemoEveryRunAndPlaysItBackWithSkipAndRewind) {
    TempDir one, two;
    write_text_file(one / "throttle.txt", "0.5 x down\n");
    const std::string record = "--headless --race 1 --record-demo --run-tics 1024 --debug "
                               "--input-script " + (one / "throttle.txt");
    ProgramResult first = run_tarvex(one, record, DataRoot::ProgramFolder);
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string demo = one / "home/Tarvex/demos/default.qxdemo";
    const std::string bytes = read_text_file(demo);
    // Only the first eight bytes of the header are compared.
    EXPECT_EQ(bytes.compare(0, 8, "QX06 2 0"), 0) << "the player and a computer rider, by laps";
    const std::string recorded_log = read_text_file(one / "home/Tarvex/lastlog.txt");
    // This second recording runs in a fresh TempDir, so the byte equality below does not depend on
    // files left by the first run.
    ProgramResult second = run_tarvex(two, record, DataRoot::ProgramFolder);
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_TRUE(read_text_file(two / "home/Tarvex/demos/default.qxdemo") == bytes)
        << "the same race writes the same demo";

    // Played back from the command line on the track it names, the demo's last tic shows both
    // riders where the race left them. (A replayed bike stands on its rear tyre, which the
    // riding bike had pressed a little into the ground.)
    ProgramResult played = run_tarvex(two, "--headless --run-tics 1025 --debug " + demo,
                               DataRoot::ProgramFolder);
    ASSERT_EQ(played.status, 0) << played.err;
    EXPECT_NE(played.out.find("tics=1025 "), std::string::npos) << played.out;
    const std::string played_log = read_text_file(two / "home/Tarvex/lastlog.txt");
    for (int slot = 0; slot < 2; ++slot) {
        double recorded[3], replayed[3];
        ASSERT_TRUE(rider_place(recorded_log, slot, "ended", recorded)) << slot;
        ASSERT_TRUE(rider_place(played_log, slot, "ended", replayed)) << played_log;
        // The tolerance is 0.011 across the ground but 0.25 in height, which allows for the tyre
        // difference described above.
        EXPECT_NEAR(replayed[0], recorded[0], 0.011) << slot;
        EXPECT_NEAR(replayed[1], recorded[1], 0.25) << slot;
        EXPECT_NEAR(replayed[2], recorded[2], 0.011) << slot;
    }

    // With the menu closed, two rewinds and two skips come back to the same place.
    write_text_file(two / "seek.txt",
                    "0.1 esc down\n0.2 esc up\n4 \\ down\n4.1 \\ up\n4.2 \\ down\n4.3 \\ up\n"
                    "6 / down\n6.1 / up\n6.2 / down\n6.3 / up\n");
    // Esc is pressed and released in the first 0.2 s. The two pairs of '\' presses at 4 s and the
    // two pairs of '/' presses at 6 s follow; the C++ literal "\\" is one backslash.
    ProgramResult seeking = run_tarvex(two, "--headless --run-tics 1025 --debug --input-script " +
                                         (two / "seek.txt") + " " + demo,
                                DataRoot::ProgramFolder);
    ASSERT_EQ(seeking.status, 0) << seeking.err;
    EXPECT_EQ(seeking.out, played.out) << "the same bodies and ground";
    const std::string seeking_log = read_text_file(two / "home/Tarvex/lastlog.txt");
    for (int slot = 0; slot < 2; ++slot)
        EXPECT_EQ(ended_place(seeking_log, slot), ended_place(played_log, slot)) << slot;

    ProgramResult missing = run_tarvex(two, "--headless --run-tics 8 " + (two / "missing.qxdemo"),
                                DataRoot::ProgramFolder);
    // Unlike a bad input script, a demo file that cannot be read still ends with status 0, after a
    // message on stderr.
    EXPECT_EQ(missing.status, 0);
    EXPECT_NE(missing.err.find("Can't play demo " + (two / "missing.qxdemo")), std::string::npos)
        << missing.err;

    // Recording is refused when a demo is being played, and this exits with status 1.
    ProgramResult refused = run_tarvex(two, "--headless --record-demo " + demo);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("--record-demo records a race, not a demo being played"),
              std::string::npos) << refused.err;
}

// The menus alone start a recorded race from the gate choices (the line-up then rotates by
// --rotate-lineup and is saved so), and then play that race back from the Playback Race page.
TEST(Program, TheMenusStartARaceAndPlayItsDemoBack) {
    TempDir dir;
    // New Race; Record Demo (three down) to Yes; up twice to Start.
    write_text_file(dir / "race.txt", press(0.5, "enter") + press(0.8, "down") + press(1.0, "down") +
                                          press(1.2, "down") + press(1.4, "right") + press(1.6, "up") +
                                          press(1.8, "up") + press(2.0, "enter"));
    // "--nolearn" is on, and "--rotate-lineup 3" shifts the saved line-up. The 1024 tics leave
    // time for the menu presses, the last of which comes at 2 s.
    ProgramResult race = run_tarvex(dir, "--headless --debug --nolearn --rotate-lineup 3 --run-tics 1024 --input-script " +
                                      (dir / "race.txt"),
                             DataRoot::ProgramFolder);
    ASSERT_EQ(race.status, 0) << race.err;
    std::string log = read_text_file(dir / "home/Tarvex/lastlog.txt");
    // The indices are zero-based, one below the gate numbers in the message: 17 to 22 stand for
    // gates 18 to 23.
    EXPECT_EQ(last_start(log), (std::vector<int>{17, 18, 19, 20, 21, 22})) << "gates 18 to 23, the player at 20";
    const std::string config = read_text_file(dir / "home/Tarvex/config");
    // slot22=Human and slot19=Empty are three slots apart, matching the "--rotate-lineup 3" given
    // above.
    EXPECT_NE(config.find("slot22=Human\n"), std::string::npos) << "rotated by three places";
    EXPECT_NE(config.find("slot19=Empty\n"), std::string::npos);
    EXPECT_NE(config.find("record=Yes\n"), std::string::npos);
    // This is an assert because the playback run below needs this demo file.
    ASSERT_FALSE(read_text_file(dir / "home/Tarvex/demos/default.qxdemo").empty());

    // Playback Race; the first demo of the list (down past Playback Mode and Prev Page).
    write_text_file(dir / "play.txt", press(0.5, "down") + press(0.8, "enter") + press(1.0, "down") +
                                          press(1.2, "down") + press(1.4, "down") + press(1.6, "enter"));
    ProgramResult play = run_tarvex(dir, "--headless --debug --nolearn --run-tics 512 --input-script " + (dir / "play.txt"),
                             DataRoot::ProgramFolder);
    ASSERT_EQ(play.status, 0) << play.err;
    log = read_text_file(dir / "home/Tarvex/lastlog.txt");
    // The first race started a single rider. Six starts here can only come from the demo that was
    // played.
    EXPECT_EQ(last_start(log).size(), 6u) << "the demo's six riders, where the first race had one" << log;
}

TEST(Program, HelpListsTheOptions) {
    TempDir dir;
    ProgramResult r = run_tarvex(dir, "--help");
    // "--help" prints to stdout and exits with 0, unlike an unknown option, which exits with
    // status 1.
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("--run-tics N"), std::string::npos);
    EXPECT_NE(r.out.find("--input-script FILE"), std::string::npos);
    EXPECT_NE(r.out.find("--record-demo"), std::string::npos);
}

}  // namespace
