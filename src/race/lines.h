#pragma once
// The computer riders' lines: recorded paths through the sections between timing gates. Every
// clean passage of a rider through a section is offered as a new line; computer riders report
// how well each line worked; the statistics decide which lines survive from race to race.
//
// Sections: an order entry without the gate mark is a section boundary. The section index of a
// gate count g is the number of boundaries among gate indices 0..g-1, counted through the laps.
// The store keeps the first lap's sections and then one normal lap's, which every later lap
// reuses.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "track/timing_gates.h"

struct Stream;

inline constexpr int kLinesPerSection = 45;
inline constexpr int32_t kNoLineTime = 1000000;  // tics: no time
inline constexpr int kLineSampleTics = 32;       // one sample every quarter second
inline constexpr int kRobotSkills = 3;           // novice, amateur, expert
inline constexpr int kExploringSkill = 3;        // the "tester" personality's cost rule
// A line of more samples than this (over an hour through one section) is not a line.
inline constexpr int kMaxLineSamples = 16384;

struct LineSample {
    float x = 0, y = 0, z = 0;  // the frame body's position
    float speed = 0;            // ft/s; negative when neither wheel touched the ground
    float roll = 0;             // the frame's roll angle
};

struct Line {
    std::vector<LineSample> samples;  // empty: a free slot
    int32_t time_a = kNoLineTime;  // the creating passage through its own section, tics
    int32_t time_b = kNoLineTime;  // the same passage through its section and the next
    int32_t runs = 0;              // successful computer-rider passages
    int32_t best_a = kNoLineTime, best_b = kNoLineTime;
    int32_t sum_a = 0, sum_b = 0;
    int32_t failures = 0;
    int32_t last_used = 0;  // tic a computer rider last chose it or a line ending near it
    int32_t id = 0;         // > 0 while in use; not stored in the file
};

using SectionLines = std::array<Line, kLinesPerSection>;

struct LineStore {
    int first_lap_sections = 0;   // UF
    int normal_lap_sections = 0;  // UN
    std::vector<SectionLines> sections;  // UF + UN, empty without timing
    int32_t next_id = 1;  // ids are never reused, not even across races
    int skill = -1;       // the skill whose file the store was read from; -1: none
    // Per skill, per store section: the id of the line of the planned lap (0 = none).
    std::array<std::vector<int32_t>, kRobotSkills> lap_plans;
};

// The section layout of the gates; an empty store when timing is inactive.
void size_line_store(LineStore& store, const TimingGates& gates);
// Frees every line; the layout stays.
void clear_line_store(LineStore& store);
inline bool have_line_store(const LineStore& store) { return !store.sections.empty(); }

// Whether gate index k is a section boundary (its order entry is unmarked).
bool section_boundary(const TimingGates& gates, int k);
// The section a rider is in with `gates_passed` gates behind it (not folded).
int section_of_gate_count(const TimingGates& gates, int gates_passed);
// A section index as the store keeps it: every normal lap reuses the same sections.
int fold_section(const LineStore& store, int section);
SectionLines& store_section(LineStore& store, int section);  // folded
const SectionLines& store_section(const LineStore& store, int section);

// Hands out a new line id.
int32_t new_line_id(LineStore& store);
// The line with this id, or null.
Line* find_line(LineStore& store, int32_t id);
void free_line(Line& line);

// How badly a line did, in tics, for eviction: its time B × 5/4 (+ 5 s after a failure) while
// untested, else its mean time B + 5 s × its failure share. A free slot scores 1 250 000.
int64_t line_score(const Line& line);
// The line to give up when a section is full: among lines that failed at least as often as
// they succeeded (or all, when more than 22 succeeded more often), the worst scoring; a line
// whose start no other line shares counts 3/4 of its score. -1 when the section has none.
int eviction_choice(const SectionLines& section);

// Whether two lines have the same samples (speeds within 1/16 ft/s, positions within 1/16 ft).
bool same_line(const std::vector<LineSample>& a, const Line& b);

// Offers a rider's passage through `section` as a new line: refused as a duplicate, or when the
// slot it would take (a free one, else the eviction choice) scores below 5/4 of its time B.
enum class CandidateOutcome { Stored, Duplicate, TooSlow };
CandidateOutcome offer_line(LineStore& store, int section, const std::vector<LineSample>& samples,
                            int32_t time_a, int32_t time_b, bool verbose);

// Keeps at most 43 lines per section: while more are in use, two go, first the line that
// crosses the most others (in the ground plane), then the eviction choice.
void prune_lines(LineStore& store);
// The number of other lines of the section that `line` crosses.
int line_crossings(const SectionLines& section, int line);

// Statistics read from a file are brought into range: halved (at most 16 times) while sum B is
// above 100 000 000 or runs or failures above 65535, then limited.
void halve_line_statistics(Line& line);

// The lines file of a skill: "@<track dir>/lines_novice", "lines_amateur" or "lines_expert".
const char* lines_file_name(int skill);
std::string lines_file_path(const std::string& track_dir, int skill);

// Reads a lines file into the (cleared) store. A file for another number of sections is
// ignored; lines beyond 45 in a section are dropped; a line whose samples do not parse or are
// not finite is freed; a malformed count ends the reading. What was read stays; problems are
// reported once. False when nothing could be used.
bool read_lines(LineStore& store, Stream* stream, const char* name, bool verbose);
// The file's text.
std::string lines_text(const LineStore& store);
// Writes the store to the file of the skill it was read for, through a temporary file.
bool write_lines(const LineStore& store, const std::string& track_dir);
