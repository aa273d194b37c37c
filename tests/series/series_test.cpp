// Points series: the series and standings files, the standings arithmetic worked by hand, the
// table's cells, the line-ups of later events and a standings file that survives a kill.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/messages.h"
#include "files/file_index.h"
#include "files/stream.h"
#include "series/series.h"
#include "support/temp_dir.h"

namespace {

// Forty points by place: `first` values, then zeros.
std::string points(std::vector<int> first) {
    std::string line;
    for (int i = 0; i < 40; ++i) line += std::to_string(i < int(first.size()) ? first[size_t(i)] : 0) + " ";
    return line + "\n";
}

std::string event_text(const std::string& title, const std::string& track, const std::string& moto,
                       const std::string& round) {
    return title + "\n" + track + "\n0 1\n" + moto + round;
}

// Three entrants (plates 21, 22, 23) and the player. Motos pay 10, 7, 5, 3. Round 1 is the first
// two events (only the second pays round points), round 2 the third alone.
std::string cup_text() {
    const std::string moto = points({10, 7, 5, 3}), round = points({20, 15, 12, 10}), none = points({});
    return "\"Test Cup\"\n3 Amateur\n21 22 23\n3\n" + event_text("\"Moto 1\"", "rabbithill", moto, none) +
           event_text("\"Moto 2\"", "rabbithill", moto, round) + event_text("Finale", "rabbithill", moto, round);
}

const std::vector<std::string> kTracks = {"oval", "rabbithill"};

class SeriesFiles : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
        setenv("QX_HOME", (dir / "data").c_str(), 1);
        std::filesystem::create_directories(dir / "xdg/Tarvex");
        std::filesystem::create_directories(dir / "data");
        free_file_index();
        clear_messages();
    }
    void TearDown() override {
        free_file_index();
        unsetenv("XDG_DATA_HOME");
        unsetenv("QX_HOME");
    }
    bool parse(const std::string& text, Series* series, std::string* why) {
        write_text_file(dir / "data/test.series", text);
        UniqueStream stream(stream_open((dir / "data/test.series").c_str(), "rb"));
        return stream && parse_series("test.series", stream.get(), kTracks, series, why);
    }
    Series cup() {
        Series series;
        std::string why;
        EXPECT_TRUE(parse(cup_text(), &series, &why)) << why;
        return series;
    }
    TempDir dir;
};

SeriesFinisher robot(const char* plate) { return SeriesFinisher{false, false, plate}; }
SeriesFinisher player(bool placed = true) { return SeriesFinisher{true, placed, "7"}; }

struct Expected {
    std::string heading;
    std::vector<std::vector<std::string>> rows;  // cells, best first
};

void expect_table(const Series& series, const Expected& expected) {
    const StandingsTable table = standings_table(series);
    EXPECT_EQ(table.heading, expected.heading);
    EXPECT_EQ(table.columns, (std::vector<std::string>{"No.", "Total", "Rd 1", "Rd 2"}));
    std::vector<std::vector<std::string>> rows;
    for (const StandingsRow& row : table.rows) rows.push_back(row.cells);
    EXPECT_EQ(rows, expected.rows);
}

TEST_F(SeriesFiles, ReadsQuotedAndBareFieldsAndTheSkill) {
    Series series = cup();
    EXPECT_EQ(series.title, "Test Cup");
    EXPECT_EQ(series.robot_skill, SkillAmateur);
    EXPECT_EQ(series.entrant_numbers, (std::vector<int>{21, 22, 23}));
    ASSERT_EQ(series.event_count(), 3);
    EXPECT_EQ(series.events[2].title, "Finale");
    EXPECT_EQ(series.events[0].track, 1);
    EXPECT_EQ(series.events[1].round_points[3], 10);
    EXPECT_EQ(series.events[1].round_points[4], 0);
    EXPECT_FALSE(ends_round(series.events[0]));
    EXPECT_TRUE(ends_round(series.events[1]));
    EXPECT_EQ(series.standings_path, "@test.series_standings");
    std::string why;
    std::string unknown_skill = cup_text();
    unknown_skill.replace(unknown_skill.find("Amateur"), 7, "Wizard");
    ASSERT_TRUE(parse(unknown_skill, &series, &why));
    EXPECT_EQ(series.robot_skill, SkillExpert);
}

// The default series: nine computer riders over two rounds of two motos, Rabbit Hill then Sand
// Ridge, each round's second moto paying the round points.
TEST(DefaultSeries, RabbitHillCupReadsAsTwoRoundsOverBothTracks) {
    const std::string path = std::string(TARVEX_GAME_DIR) + "/rabbit_hill_cup.series";
    UniqueStream stream(stream_open(path.c_str(), "rb"));
    ASSERT_TRUE(stream) << path;
    Series cup;
    std::string why;
    ASSERT_TRUE(parse_series("rabbit_hill_cup.series", stream.get(), {"rabbithill", "sandridge"}, &cup, &why)) << why;
    EXPECT_EQ(cup.title, "Rabbit Hill Cup");
    EXPECT_EQ(cup.entrant_count(), 9);
    ASSERT_EQ(cup.event_count(), 4);
    EXPECT_EQ(cup.events[0].track_dir, "rabbithill");
    EXPECT_EQ(cup.events[3].track_dir, "sandridge");
    EXPECT_EQ(standings_table(cup).columns, (std::vector<std::string>{"No.", "Total", "Rd 1", "Rd 2"}));
}

// Damaged series files are refused with a reason; none of them crashes the reader.
TEST_F(SeriesFiles, RefusesDamagedSeriesFiles) {
    const std::string good = cup_text();
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const std::string long_text(1100, 'x');
    struct Case {
        const char* what;
        std::string text;
        const char* why;
    } cases[] = {
        {"empty", "", "title"},
        {"no entrant count", "\"Cup\"\n", "entrants"},
        {"160 entrants", replaced("3 Amateur", "160 Amateur"), "entrant count"},
        {"negative entrants", replaced("3 Amateur", "-1 Amateur"), "entrant count"},
        {"plates missing", "\"Cup\"\n3 Expert\n21 22\n", "plate"},
        {"plate no rider has", replaced("21 22 23", "21 5 23"), "plate 5"},
        {"plate twice", replaced("21 22 23", "21 22 21"), "twice"},
        {"no events", replaced("21 22 23\n3", "21 22 23\n0"), "event count"},
        {"41 events", replaced("21 22 23\n3", "21 22 23\n41"), "event count"},
        {"negative point", replaced("10 7 5 3", "10 -7 5 3"), "out of range"},
        {"unknown track", replaced("Finale\nrabbithill", "Finale\nsandridge"), "unknown track 'sandridge'"},
        {"over-long quoted title", replaced("\"Moto 2\"", "\"" + long_text + "\""), "title"},
        {"over-long bare track", replaced("Finale\nrabbithill", "Finale\n" + long_text), "track"},
        {"no race length", replaced("Finale\nrabbithill\n0 1", "Finale\nrabbithill\n0 0"), "race length"},
        {"cut short", good.substr(0, good.size() - 40), "round points missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Series series;
        std::string why;
        EXPECT_FALSE(parse(c.text, &series, &why));
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
}

// A standings file is read up to its first damaged line and never past the events.
TEST_F(SeriesFiles, ReadsStandingsUpToTheFirstDamagedLine) {
    struct Case {
        const char* what;
        std::string text;
        int completed;
        bool reported;
    } cases[] = {
        {"two lines", "2 1 4 3 \n1 2 3 4 \n", 2, false},
        {"no final line feed", "2 1 4 3\n1 2 3 4", 2, false},
        {"more lines than events", "1 2 3 4\n1 2 3 4\n1 2 3 4\n1 2 3 4\n", 3, false},
        {"short line", "2 1 4 3\n1 2 3\n1 2 3 4\n", 1, true},
        {"place 0", "2 1 4 3\n0 2 3 4\n", 1, true},
        {"place beyond the field", "2 1 4 3\n1 2 3 5\n", 1, true},
        {"an extra place", "2 1 4 3 1\n", 0, true},
        {"text", "2 one 4 3\n", 0, true},
        {"huge number", "2 1 4 99999999999999999999\n", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Series series = cup();
        std::string why;
        read_standings(series, c.text, &why);
        EXPECT_EQ(series.completed, c.completed);
        EXPECT_EQ(!why.empty(), c.reported) << why;
    }
}

// Three events recorded one by one give the standings worked out by hand below, including
// equal scores in a round and equal totals, each decided by the latest finish.
TEST_F(SeriesFiles, ThreeEventsGiveTheStandingsWorkedByHand) {
    Series series = cup();
    expect_table(series, {"Next Event: Moto 1",
                          {{"21", "0", "-", "-"}, {"22", "0", "-", "-"}, {"23", "0", "-", "-"}, {"999", "0", "-", "-"}}});
    // The first event lines up the computer riders in entrant order, then the player.
    LineUp line_up = series_line_up(series);
    EXPECT_EQ((std::vector<int>(line_up.begin(), line_up.begin() + 5)), (std::vector<int>{1021, 1022, 1023, 1, 0}));

    // Moto 1: 22, the player, 21, 23. Moto points 22: 10, player 7, 21: 5, 23: 3. Round 1 is not
    // over: its cells show the first moto's place.
    record_finish(series, {robot("22"), player(), robot("21"), robot("23")});
    expect_table(series, {"Next Event: Moto 2",
                          {{"21", "0", "- (3-)", "-"},
                           {"22", "0", "- (1-)", "-"},
                           {"23", "0", "- (4-)", "-"},
                           {"999", "0", "- (2-)", "-"}}});
    // Worst first from the gate order 6, 8, 10, 12: 23 (4th), 21 (3rd), the player, 22.
    line_up = series_line_up(series);
    EXPECT_EQ(line_up[6], 1023);
    EXPECT_EQ(line_up[8], 1021);
    EXPECT_EQ(line_up[10], 1);
    EXPECT_EQ(line_up[12], 1022);
    EXPECT_EQ(line_up[0], 0);

    // Moto 2: 23, 21, the player, 22. Scores: 21: 5+7 = 12, 22: 10+3 = 13, 23: 3+10 = 13,
    // player: 7+5 = 12. 23 beats 22 on the last moto (1st against 4th), 21 the player (2nd
    // against 3rd): overall 23, 22, 21, player for 20, 15, 12, 10.
    record_finish(series, {robot("23"), robot("21"), player(), robot("22")});
    expect_table(series, {"Next Event: Finale",
                          {{"23", "20", "20 (4-1)", "-"},
                           {"22", "15", "15 (1-4)", "-"},
                           {"21", "12", "12 (3-2)", "-"},
                           {"999", "10", "10 (2-3)", "-"}}});
    line_up = series_line_up(series);
    EXPECT_EQ((std::vector<int>{line_up[6], line_up[8], line_up[10], line_up[12]}),
              (std::vector<int>{1022, 1, 1021, 1023}));

    // The finale, a round of its own, starts level: the player, 22, 21, 23. Totals: 23: 20+10,
    // 22: 15+15, the player 10+20, all 30, ordered by the finale's places; 21: 12+12.
    record_finish(series, {player(), robot("22"), robot("21"), robot("23")});
    expect_table(series, {"Test Cup Final Standings",
                          {{"999", "30", "10 (2-3)", "20 (1)"},
                           {"22", "30", "15 (1-4)", "15 (2)"},
                           {"23", "30", "20 (4-1)", "10 (4)"},
                           {"21", "24", "12 (3-2)", "12 (3)"}}});

    // Written and read back, the standings are the same; a reset series starts again.
    ASSERT_TRUE(write_standings(series));
    EXPECT_EQ(read_text_file(dir / "xdg/Tarvex/test.series_standings"), "3 1 4 2 \n2 4 1 3 \n3 2 4 1 \n");
    Series again = cup();
    std::string why;
    read_standings(again, read_text_file(dir / "xdg/Tarvex/test.series_standings"), &why);
    compute_overall(again);
    EXPECT_EQ(standings_table(again).rows[0].cells, standings_table(series).rows[0].cells);
    reset_series(series);
    EXPECT_EQ(standings_table(series).heading, "Next Event: Moto 1");
}

// The player places only when its rider does; a computer rider places the first entrant with
// its plate that has no place yet, and a rider with no entrant's plate places nobody.
TEST_F(SeriesFiles, RecordingPlacesRidersByTheirPlates) {
    Series series = cup();
    record_finish(series, {robot("22"), player(false), robot("99"), robot("21"), robot("22")});
    const SeriesEvent& e = series.events[0];
    EXPECT_EQ((std::vector<int>{e.finish[0], e.finish[1], e.finish[2], e.finish[3]}), (std::vector<int>{1, 0, 3, 3}));
}

// A series whose events never end a round has no round columns and no totals.
TEST_F(SeriesFiles, EventsWithoutRoundPointsMakeNoRounds) {
    const std::string moto = points({10, 7}), none = points({});
    Series series;
    std::string why;
    ASSERT_TRUE(parse("Practice\n1 Novice\n40\n2\n" + event_text("A", "oval", moto, none) +
                          event_text("B", "oval", moto, none),
                      &series, &why))
        << why;
    record_finish(series, {robot("40"), player()});
    record_finish(series, {player(), robot("40")});
    const StandingsTable table = standings_table(series);
    EXPECT_EQ(table.columns, (std::vector<std::string>{"No.", "Total"}));
    EXPECT_EQ(table.rows[0].cells, (std::vector<std::string>{"40", "0"}));
}

// Start-up finds every ".series" of the index; a broken one is reported and skipped, a damaged
// standings file keeps the events before the damage.
TEST_F(SeriesFiles, LoadsEverySeriesOfTheIndexAndSkipsBrokenOnes) {
    write_text_file(dir / "data/cup.series", cup_text());
    write_text_file(dir / "data/broken.series", "\"Broken\"\n200 Expert\n");
    write_text_file(dir / "xdg/Tarvex/cup.series_standings", "2 3 4 1 \n3 2 x 4 \n");
    SeriesBook book;
    load_series(book, file_index(), kTracks, 1);
    ASSERT_EQ(book.series.size(), 1u);
    EXPECT_EQ(book.series[0].title, "Test Cup");
    EXPECT_EQ(book.series[0].completed, 1);
    EXPECT_EQ(book.pending_series, -1);
    std::string messages;
    for (int i = 0; i < kMessageRingLines; ++i) messages += std::string(message_ring.lines[size_t(i)].data()) + "\n";
    EXPECT_NE(messages.find("broken.series skipped: entrant count out of range (200)"), std::string::npos) << messages;
    EXPECT_NE(messages.find("cup.series: standings line 2 is damaged"), std::string::npos) << messages;
}

// A standings file killed in the middle of its rewrite is the old one or the new one, whole.
TEST_F(SeriesFiles, StandingsSurviveAKillDuringTheirWrite) {
    Series small = cup();
    // Two versions of very different lengths, so a torn file would show.
    Series one = small, three = small;
    record_finish(one, {robot("21"), robot("22"), robot("23"), player()});
    three = one;
    record_finish(three, {robot("22"), robot("21"), robot("23"), player()});
    record_finish(three, {robot("23"), robot("21"), robot("22"), player()});
    const std::string path = dir / "xdg/Tarvex/test.series_standings";
    ASSERT_TRUE(write_standings(one));
    const std::string old_text = standings_text(one), new_text = standings_text(three);
    for (int attempt = 0; attempt < 40; ++attempt) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (;;) {
                write_standings(three);
                write_standings(one);
            }
        }
        usleep(useconds_t(200 + attempt * 150));
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        const std::string text = read_text_file(path);
        ASSERT_TRUE(text == old_text || text == new_text) << "torn after attempt " << attempt << ": " << text;
    }
}

}  // namespace
