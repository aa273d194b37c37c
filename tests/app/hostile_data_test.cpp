// The program on data made by a hostile author and on a home it cannot write: nothing is written
// outside the home, and a lost save is said and fails a headless run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The folder the game was built into, which holds the default data set.
std::string game_folder() { return fs::path(TARVEX_PROGRAM).parent_path().string(); }

// A data root in `dir`/data made of links to the default data's files, so the test may add its
// own beside them.
void link_default_data(const TempDir& dir) {
    const fs::path from = game_folder(), to = dir / "data";
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(from)) {
        if (!e.is_regular_file() || e.path().filename() == "tarvex") continue;
        fs::path target = to / fs::relative(e.path(), from);
        fs::create_directories(target.parent_path());
        fs::create_symlink(e.path(), target);
    }
}

// An archive whose members are the default track's files under `folder`.
std::string archive_of_track(const std::string& folder) {
    std::string header, body;
    for (const fs::directory_entry& e : fs::directory_iterator(game_folder() + "/rabbithill")) {
        std::string bytes = read_text_file(e.path().string());
        header += std::to_string(bytes.size()) + " " + folder + "/" +
                  e.path().filename().string() + "\n";
        body += bytes;
    }
    return header + "-\n" + body;
}

std::set<std::string> files_under(const std::string& root) {
    std::set<std::string> files;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root))
        if (!e.is_directory()) files.insert(e.path().string());
    return files;
}

TEST(HostileData, AnArchiveClimbingOutOfTheRootIsRefusedAndEveryWriteStaysInTheHome) {
    TempDir dir;
    link_default_data(dir);
    // From the home (dir/home/Tarvex/) "../../X" is dir/X; from the data root it is beside dir.
    write_text_file(dir / "data/evil.saf", archive_of_track("../../X"));
    write_text_file(dir / "throttle.txt", "0.5 x down\n");
    const std::set<std::string> before = files_under(dir.path);
    const std::string home = dir / "home/Tarvex/";

    const std::string runs[] = {
        "--headless --time-trial --track ../../X --run-tics 640 --input-script " +
            (dir / "throttle.txt"),
        "--headless --race 2 --laps 1 --record-demo --track ../../X --run-tics 640 "
        "--input-script " + (dir / "throttle.txt"),
        "--headless --race 1 --run-tics 64 --track ../../X",
    };
    for (const std::string& args : runs) {
        ProgramResult r = run_tarvex(dir, args);
        EXPECT_EQ(r.status, 0) << args << "\n" << r.err;
        EXPECT_NE(r.err.find("Unknown track '../../X'"), std::string::npos) << args << r.err;
        std::string log = read_text_file(home + "lastlog.txt");
        EXPECT_NE(log.find("Archive " + (dir / "data/evil.saf") +
                           ": member \"../../X/terrain.hf\" refused"),
                  std::string::npos)
            << log;
    }
    EXPECT_TRUE(fs::exists(home + "demos/default.qxdemo")) << "the race was recorded";
    EXPECT_TRUE(fs::exists(home + "rabbithill/lastlap.qxdemo")) << "the lap was recorded";
    for (const std::string& file : files_under(dir.path)) {
        bool input = before.count(file) > 0 || file == dir / "out" || file == dir / "err";
        EXPECT_TRUE(input || file.compare(0, home.size(), home) == 0) << file << " was written";
    }
    EXPECT_FALSE(fs::exists(dir / "X"));
}

TEST(HostileData, DevicesFifosAndSystemFilesNamedByTheDataAreNeverOpened) {
    TempDir dir;
    link_default_data(dir);
    // A FIFO where the settings are looked for would block start-up on its open; a statue whose
    // model is a device would never finish loading.
    ASSERT_EQ(mkfifo((dir / "data/config").c_str(), 0600), 0);
    fs::create_directories(dir / "data/hostile");
    for (const fs::directory_entry& e : fs::directory_iterator(game_folder() + "/rabbithill"))
        fs::create_symlink(e.path(), dir / ("data/hostile/" + e.path().filename().string()));
    // The track's own statues file is a link into the default data: replace the link, never
    // write through it.
    fs::remove(dir / "data/hostile/statues");
    write_text_file(dir / "data/hostile/statues",
                    "[110 0 400] 0 /dev/zero /etc/passwd @../../etc/hostname\n");

    ProgramResult r = run_tarvex(dir, "--headless --race 1 --track hostile --run-tics 64 --debug");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("tics=64 "), std::string::npos) << r.out;
    const std::string log = read_text_file(dir / "home/Tarvex/lastlog.txt");
    EXPECT_NE(log.find("Loading '@hostile'"), std::string::npos) << log;
    for (const char* said : {"Model '/dev/zero' refused", "Texture '/etc/passwd' refused",
                             "Shape '@../../etc/hostname' refused"})
        EXPECT_NE(log.find(said), std::string::npos) << said << " in\n" << log;

    // A FIFO given as the input script or as the demo to play is refused, not waited on.
    ASSERT_EQ(mkfifo((dir / "script").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((dir / "race.qxdemo").c_str(), 0600), 0);
    r = run_tarvex(dir, "--headless --race 1 --run-tics 64 --input-script " + (dir / "script"));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("Can't read input script " + (dir / "script")), std::string::npos) << r.err;
    r = run_tarvex(dir, "--headless --run-tics 64 " + (dir / "race.qxdemo"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Can't play demo " + (dir / "race.qxdemo")), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("tics=64 "), std::string::npos) << r.out;
}

TEST(HostileData, WithoutTheGameDataAHeadlessRunGoesOnWithoutARaceAsItSays) {
    TempDir dir;
    link_default_data(dir);
    // A damaged zzzz.saf: the standard shapes are not found, the loose track still is.
    std::string archive = read_text_file(game_folder() + "/zzzz.saf");
    archive[0] = char(archive[0] ^ 1);
    fs::remove(dir / "data/zzzz.saf");
    write_text_file(dir / "data/zzzz.saf", archive);

    ProgramResult r = run_tarvex(dir, "--headless --race 1 --run-tics 64 --debug");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Can't find game data; the headless run goes on without a race"),
              std::string::npos) << r.err;
    const std::string log = read_text_file(dir / "home/Tarvex/lastlog.txt");
    EXPECT_EQ(log.find("Loading '@rabbithill'"), std::string::npos) << "no race, as it said";
}

TEST(HostileData, AHomeThatCannotBeWrittenFailsTheRunAndTheDataRootStaysUntouched) {
    TempDir dir;
    link_default_data(dir);
    fs::create_directories(dir / "home");
    write_text_file(dir / "home/Tarvex", "a file where the home folder should be");
    const std::set<std::string> before = files_under(dir / "data");

    ProgramResult r = run_tarvex(dir, "--headless --race 1 --record-demo --run-tics 64");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("tics=64 "), std::string::npos) << "the race itself ran: " << r.out;
    EXPECT_NE(r.err.find("Can't write " + (dir / "home/Tarvex/demos/default.qxdemo")),
              std::string::npos)
        << r.err;
    EXPECT_EQ(files_under(dir / "data"), before) << "nothing fell through to the data root";
}

}  // namespace
