// A points series run through the program, as a player would: the menus enter each event of a
// three-event series on the default track, computer riders and the auto-piloted player race one
// lap, and the result recorded at the race's end is the race's own finishing order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/temp_dir.h"

namespace {

std::string points(std::vector<int> first) {
    std::string line;
    for (int i = 0; i < 40; ++i) line += std::to_string(i < int(first.size()) ? first[size_t(i)] : 0) + " ";
    return line + "\n";
}

const std::vector<std::string> kPlates = {"21", "45", "88"};

std::string cup_text() {
    const std::string moto = points({10, 7, 5, 3}), round = points({20, 15, 12, 10}), none = points({});
    auto event = [](const char* title, const std::string& m, const std::string& r) {
        return std::string("\"") + title + "\"\nrabbithill\n0 1\n" + m + r;
    };
    return "\"Test Cup\"\n3 Expert\n21 45 88\n3\n" + event("Moto 1", moto, none) + event("Moto 2", moto, round) +
           event("Finale", moto, round);
}

// From the main menu: Points Series, the first series, Enter Next Event.
std::string enter_next_event(double at) {
    return press(at, "down") + press(at + 0.2, "down") + press(at + 0.4, "enter") + press(at + 0.6, "down") +
           press(at + 0.8, "down") + press(at + 1.0, "enter") + press(at + 1.2, "down") + press(at + 1.4, "enter");
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The standings line the race's results file gives: each entrant's place + 1 in the order of
// "@results.txt", the player (whose plate is none of the entrants') last.
std::string line_from_results(const std::string& results) {
    std::vector<int> place(kPlates.size() + 1, int(kPlates.size()) + 1);
    std::istringstream in(results);
    std::string line;
    int row = 0;
    for (int n = 0; std::getline(in, line); ++n) {
        if (n < 2) continue;
        if (line.empty() || line == "\r") break;
        std::istringstream fields(line);
        std::string plate;
        fields >> plate;
        size_t entrant = 0;
        while (entrant < kPlates.size() && kPlates[entrant] != plate) ++entrant;
        place[entrant] = ++row;
    }
    std::string out;
    for (int p : place) out += std::to_string(p) + " ";
    return out;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(SeriesProgram, ThreeEventsAreEnteredFromTheMenusAndRecordedAtTheirEnd) {
    TempDir dir;
    std::filesystem::create_directories(dir / "home/Tarvex");
    write_text_file(dir / "home/Tarvex/cup.series", cup_text());
    // The first time, the event is entered a second time while it runs: that starts nothing.
    write_text_file(dir / "first.txt", enter_next_event(0.5) + press(4.0, "esc") + enter_next_event(4.5));
    write_text_file(dir / "next.txt", enter_next_event(0.5));
    const std::string args = " --headless --debug --nolearn --autopilot --run-tics 24000 --input-script ";
    const std::string standings = dir / "home/Tarvex/cup.series_standings";
    std::vector<std::string> expected;
    for (int event = 1; event <= 3; ++event) {
        SCOPED_TRACE(event);
        const std::string script = dir / (event == 1 ? "first.txt" : "next.txt");
        const ProgramResult run = run_tarvex(dir, args + script, DataRoot::ProgramFolder);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string log = read_text_file(dir / "home/Tarvex/lastlog.txt");
        const std::string number = std::to_string(event);
        EXPECT_EQ(count(log, "cup.series: event " + number + " ("), 1u) << "started once";
        ASSERT_NE(log.find("cup.series: event " + number + " recorded from the final results"), std::string::npos)
            << log;
        if (event == 1) {
            EXPECT_NE(log.find("This event is already under way"), std::string::npos);
            EXPECT_EQ(last_start(log), (std::vector<int>{0, 1, 2, 3})) << "entrant order, then the player";
        } else {
            EXPECT_EQ(last_start(log), (std::vector<int>{6, 8, 10, 12})) << "the gate order of a small field";
        }
        expected.push_back(line_from_results(read_text_file(dir / "home/Tarvex/results.txt")));
        EXPECT_EQ(lines_of(read_text_file(standings)), expected);
    }
    // Every event is done: entering again starts nothing and the standings stay.
    const std::string args_after = " --headless --debug --run-tics 512 --input-script " + (dir / "next.txt");
    ASSERT_EQ(run_tarvex(dir, args_after, DataRoot::ProgramFolder).status, 0);
    EXPECT_NE(read_text_file(dir / "home/Tarvex/lastlog.txt").find("The series is over"), std::string::npos);
    EXPECT_EQ(lines_of(read_text_file(standings)), expected);
}

}  // namespace
