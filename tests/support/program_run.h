#pragma once
// Running the game program itself from a test, as a player or a script would: its home in the
// test's folder, its standard output and error caught. Header-only: each test program that uses
// it defines TARVEX_PROGRAM, the game it runs.
#include <sys/wait.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "support/temp_dir.h"

struct ProgramResult {
    int status = -1;  // the exit status, or -1 when the program did not exit by itself
    std::string out, err;
};

// Where the program finds its data: the folder it was built into, which holds the default data
// set, or the folder "data" in the test's own.
enum class DataRoot { ProgramFolder, TestFolder };

// Runs the program with its home in `dir`. A run that hangs is ended after ten minutes and
// fails on its status.
inline ProgramResult run_tarvex(const TempDir& dir, const std::string& args,
                                DataRoot root = DataRoot::TestFolder) {
    const std::string data = root == DataRoot::TestFolder ? " QX_HOME=" + (dir / "data") : "";
    const std::string command = "XDG_DATA_HOME=" + (dir / "home") + data + " timeout 600 " + TARVEX_PROGRAM +
                                " " + args + " >" + (dir / "out") + " 2>" + (dir / "err") + " </dev/null";
    const int raw = std::system(command.c_str());
    ProgramResult r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = read_text_file(dir / "out");
    r.err = read_text_file(dir / "err");
    return r;
}

// An input-script line pair: `key` pressed at `at` seconds and released 0.05 s later.
inline std::string press(double at, const char* key) {
    return std::to_string(at) + " " + key + " down\n" + std::to_string(at + 0.05) + " " + key + " up\n";
}

// The slots the log says started in the last race reset.
inline std::vector<int> last_start(const std::string& log) {
    const size_t reset = log.rfind("Resetting\n");
    std::vector<int> slots;
    const std::string tail = reset == std::string::npos ? log : log.substr(reset);
    const std::regex line(R"(Slot (\d+) starts at)");
    for (auto m = std::sregex_iterator(tail.begin(), tail.end(), line); m != std::sregex_iterator(); ++m)
        slots.push_back(std::stoi((*m)[1].str()));
    return slots;
}
