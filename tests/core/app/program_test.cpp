// The program itself, run as a player or a script would run it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "support/temp_dir.h"

namespace {

// Holds the exit code (-1 if the program did not exit normally) and the captured stdout and
// stderr.
struct Result {
    int status = -1;
    std::string out, err;
};

// Where the program finds its data: an empty folder in the test's own, or the folder it was
// built into, which holds the default data set.
enum class DataRoot { Empty, ProgramFolder };

// Runs the program with its home inside `dir`.
Result run_tarvex(const TempDir& dir, const std::string& args, DataRoot root = DataRoot::Empty) {
    // Only the Empty root sets QX_HOME, to a data folder under dir. Without it the program looks
    // in the folder it was built into.
    std::string data = root == DataRoot::Empty ? " QX_HOME=" + (dir / "data") : "";
    // XDG_DATA_HOME puts the program's home, and so its Tarvex/lastlog.txt, under dir/home. Output
    // goes to files and stdin is empty, so a run never waits for input.
    std::string command = "XDG_DATA_HOME=" + (dir / "home") + data + " " + TARVEX_PROGRAM + " " +
                          args + " >" + (dir / "out") + " 2>" + (dir / "err") + " </dev/null";
    int raw = std::system(command.c_str());
    Result r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = read_text_file(dir / "out");
    r.err = read_text_file(dir / "err");
    return r;
}

// Two identical headless runs must print the same tic count and 16-hex-digit hash, so the
// simulation must be deterministic.
TEST(Program, HeadlessRunEndsAndPrintsTheSameHashEachTime) {
    TempDir dir;
    Result first = run_tarvex(dir, "--headless --run-tics 512");
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_TRUE(std::regex_match(first.out, std::regex("tics=[0-9]+ hash=[0-9a-f]{16}\n"))) << first.out;
    Result second = run_tarvex(dir, "--headless --run-tics 512");
    EXPECT_EQ(second.out, first.out);
    // Start-up and shutdown ran in full: the log in the home folder has both ends.
    std::string log = read_text_file(dir / "home/Tarvex/lastlog.txt");
    EXPECT_NE(log.find("Tarvex version"), std::string::npos) << log;
    EXPECT_NE(log.find("Deallocating bikes"), std::string::npos) << log;
    EXPECT_NE(log.find("Deleting models"), std::string::npos) << log;

    // Each script line gives a time, a control name and down or up; '#' starts a comment line.
    write_text_file(dir / "input.txt", "# press and release the throttle\n0.5 x down\n1 x up\n");
    Result scripted = run_tarvex(dir, "--headless --run-tics 256 --input-script " + (dir / "input.txt"));
    EXPECT_EQ(scripted.status, 0) << scripted.err;
}

// Each bad argument or script must end with status 1, an error naming the problem (with file and
// line for scripts), and nothing on stdout.
TEST(Program, BadInputEndsWithStatusOneAndSaysWhere) {
    TempDir dir;
    write_text_file(dir / "bad.txt", "0.5 x down\n1.0 hyperdrive down\n");
    struct Case {
        std::string args;
        std::string message;
    };
    const Case cases[] = {
        {"--headless --run-tics 8 --input-script " + (dir / "bad.txt"),
         dir / "bad.txt" + ":2: unknown control 'hyperdrive'\n"},
        {"--headless --input-script " + (dir / "missing.txt"),
         "Can't read input script " + (dir / "missing.txt") + "\n"},
        {"--headless --run-tics ten", "Bad arg for --run-tics\n"},
        {"--bogus", "bad option '--bogus'\n"},
        {"one.qxdemo two.qxdemo", "Too many files!\n"},
    };
    for (const Case& c : cases) {
        Result r = run_tarvex(dir, c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
        EXPECT_EQ(r.out, "") << c.args;
    }
}

// On the default data the run logs the data folder, the rabbithill track and its 10 gates, and
// writes nothing to stderr. With the empty data folder it reports the data missing instead.
TEST(Program, RunsARaceOnTheDefaultDataBesideItself) {
    TempDir dir;
    Result on_data = run_tarvex(dir, "--headless --run-tics 1280 --debug", DataRoot::ProgramFolder);
    EXPECT_EQ(on_data.status, 0) << on_data.err;
    EXPECT_EQ(on_data.err, "") << "the data and its track rabbithill are found";
    EXPECT_NE(on_data.out.find("tics=1280 "), std::string::npos) << on_data.out;
    std::string log = read_text_file(dir / "home/Tarvex/lastlog.txt");
    for (const char* line : {"Game data found in", "Loading '@rabbithill'", "Found 10 timing gates"})
        EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;

    Result without = run_tarvex(dir, "--headless --run-tics 8");
    EXPECT_NE(without.err.find("Can't find game data"), std::string::npos) << without.err;
}

// Help exits with status 0 and names the run-tics and input-script options with their arguments.
TEST(Program, HelpListsTheOptions) {
    TempDir dir;
    Result r = run_tarvex(dir, "--help");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("--run-tics N"), std::string::npos);
    EXPECT_NE(r.out.find("--input-script FILE"), std::string::npos);
}

}  // namespace
