#pragma once
// Points series: championships of events against a fixed field of computer riders, each read
// from a ".series" data file, with its standings (one line of finishing places per completed
// event) kept in the home. Plain data and arithmetic: the program starts the events and hands
// each result in, the front end shows the standings table.
#include <array>
#include <string>
#include <vector>

#include "race/race_reset.h"

inline constexpr int kMaxSeriesEntrants = 159;  // computer riders; the player makes 160
inline constexpr int kMaxSeriesEvents = 40;
inline constexpr int kSeriesPointsGiven = 40;  // points by place the file gives; the rest are 0
inline constexpr int kSeriesTextWidth = 1023;

enum SeriesSkill { SkillNovice, SkillAmateur, SkillExpert };

struct SeriesEvent {
    std::string title;
    std::string track_dir;
    int track = -1;  // index into the track list
    int minutes = 0, laps = 0;
    std::array<int, kRiderSlots> moto_points{};   // by finishing position in this race
    std::array<int, kRiderSlots> round_points{};  // by overall position in the round this ends
    std::array<int, kRiderSlots> finish{};        // each entrant's finishing position, 0 = winner
    std::array<int, kRiderSlots> overall{};       // each entrant's place in the round this ends
};

// Entrants 0..N-1 are the computer riders, entrant N the player.
struct Series {
    std::string index_name;  // as indexed: "<name>.series"
    std::string title;
    std::string standings_path;  // "@" + index name + "_standings"
    std::vector<SeriesEvent> events;
    int completed = 0;  // events with a recorded result
    int robot_skill = SkillExpert;
    std::vector<int> entrant_numbers;  // the computer riders' plates

    int entrant_count() const { return int(entrant_numbers.size()); }
    int event_count() const { return int(events.size()); }
};

inline bool ends_round(const SeriesEvent& event) { return event.round_points[0] != 0; }

// Every series found, the one on the standings page and the event whose counting race runs.
struct SeriesBook {
    std::vector<Series> series;
    int shown = 0;
    int pending_series = -1;     // -1: no counting race runs
    int pending_completed = -1;  // the series' `completed` when that race started
    std::string race_title;      // the event the race runs, counting or practice; else empty
};

struct Stream;

// Parses a series file with the scanner. `track_dirs` is the track list. False, with `why` saying what is
// wrong, for a syntax error, a missing value, a count out of range (N above 159, no events or
// more than 40), a negative point, an unknown track, a plate outside the roster or given twice,
// or a text longer than 1023 characters.
bool parse_series(const std::string& index_name, Stream* stream,
                  const std::vector<std::string>& track_dirs, Series* out, std::string* why);

// Reads a standings file: lines of N + 1 places (1..N+1), one line per completed event.
// Reading stops at the first line that is incomplete or holds a place out of range (`why` says
// so); `completed` becomes the number of lines read, at most the number of events.
void read_standings(Series& series, const std::string& text, std::string* why);
std::string standings_text(const Series& series);
// Writes the standings of the completed events through a temporary file.
bool write_standings(const Series& series);

// Every ".series" among the indexed names (a list ended by a null): parsed, with its standings
// read and its overall positions computed. A file that is refused is reported and skipped.
void load_series(SeriesBook& book, const char* const* names, const std::vector<std::string>& track_dirs,
                 int debug_level);

// The overall positions of the completed events' rounds: one running score per entrant, raised
// by each event's moto points; at a round's end the entrants are ranked by score (ties to the
// better finish in that event, then the lower index) and everyone starts the next round level.
void compute_overall(Series& series);

// "Reset Points": the memory only; the file is rewritten with the next recorded result.
void reset_series(Series& series);

// The line-up of the next event: for the first, the computer riders in entrant order then the
// player; for later ones the entrants pick places from the fixed gate order, worst previous
// finish first (computer riders in entrant order before the player on equal places).
LineUp series_line_up(const Series& series);

// One rider of the order a result is recorded from, leader first.
struct SeriesFinisher {
    bool player = false;       // the local player's rider
    bool placed = false;       // for the player: whether the rider takes a place
    std::string plate;         // the rider's number plate text
};

// Records the next event's finishing places from an order of riders: every entrant starts at N,
// the player takes the next place where `placed`, and each other rider places the first entrant
// not yet placed whose plate, written with "%d", equals its plate text. Then `completed` grows
// by one and the overall positions are recomputed (the file is the caller's).
void record_finish(Series& series, const std::vector<SeriesFinisher>& order);

// The standings table of the standings page.
struct StandingsRow {
    int entrant = 0;
    bool player = false;  // shown in grey
    int total = 0;
    std::vector<std::string> cells;  // "No.", "Total", then one per round
};
struct StandingsTable {
    std::string heading;  // "Next Event: ..." or "... Final Standings"
    std::vector<std::string> columns;
    std::vector<StandingsRow> rows;  // best first
};
StandingsTable standings_table(const Series& series);
