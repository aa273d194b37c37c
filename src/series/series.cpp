/*
 * Reads points-series definitions and their saved results, and builds the overall round placings,
 * the next start gate and the standings table from the completed events. load_series parses every
 * ".series" name, reads that series' standings file and runs compute_overall. After a race,
 * record_finish stores the finishing order and recomputes, and write_standings saves the text that
 * standings_text makes. Entrants are indexed 0..n−1 by their position in entrant_numbers, with the
 * player at index n, so every per-event array uses slots 0..n. Finish places are zero-based in
 * memory and one-based in the file.
 */
#include "series/series.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <strings.h>

#include "core/messages.h"
#include "files/stream.h"
#include "platform/log.h"
#include "race/robot_roster.h"
#include "track/track_files.h"

namespace {

// Beyond these a file is damaged rather than ambitious: a race of ten hours, points that would
// overflow a season's total.
constexpr int kMaxEventMinutes = 600;
constexpr int kMaxEventLaps = 1000;
constexpr int kMaxPoints = 1000000;

// Space, tab, newline, vertical tab, form feed and carriage return: the same set as isspace in the
// C locale.
bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A text field: a double-quoted string when one follows, else one word. A text that does not
// fit in 1023 characters is refused, not cut and read on as the next field.
bool read_text_field(Stream* s, std::string* out) {
    char buffer[kSeriesTextWidth + 1] = {};
    // Skips leading whitespace so that peek_char sees the first real character when it looks for a
    // quote.
    stream_scanf(s, " ");
    if (peek_char(s) == '"') {
        if (stream_scanf(s, " \"%1023[^\"]\"", buffer) != 1) return false;
    } else {
        if (stream_scanf(s, "%1023s", buffer) != 1) return false;
        const int next = peek_char(s);
        // An over-long word shows as a character after the 1023 read that is neither whitespace
        // nor the end.
        if (next >= 0 && !is_space(next)) return false;
    }
    *out = buffer;
    return true;
}

bool read_int(Stream* s, int* value) { return stream_scanf(s, "%d", value) == 1; }

struct Parse {
    Stream* stream;
    std::string* why;
    bool fail(const std::string& text) {
        *why = text;
        return false;
    }
};

// Reads exactly kSeriesPointsGiven values, each 0..kMaxPoints. The slots after them stay 0, so a
// place beyond the scale earns nothing. Messages number events from 1.
bool read_points(Parse& p, std::array<int, kRiderSlots>& points, const char* what, int event) {
    points.fill(0);
    for (int i = 0; i < kSeriesPointsGiven; ++i) {
        int v = 0;
        if (!read_int(p.stream, &v))
            return p.fail("event " + std::to_string(event + 1) + ": " + what + " missing");
        if (v < 0 || v > kMaxPoints)
            return p.fail("event " + std::to_string(event + 1) + ": " + what + " out of range (" +
                          std::to_string(v) + ")");
        points[size_t(i)] = v;
    }
    return true;
}

// The track must match one of track_dirs exactly, and e->track becomes its index there. Either
// minutes or laps may be 0 but not both: "20 0" passes, while "0 0" and "0 1001" are refused.
bool read_event(Parse& p, int index, const std::vector<std::string>& track_dirs, SeriesEvent* e) {
    const std::string which = "event " + std::to_string(index + 1);
    if (!read_text_field(p.stream, &e->title)) return p.fail(which + ": title missing or too long");
    if (!read_text_field(p.stream, &e->track_dir)) return p.fail(which + ": track missing or too long");
    const auto found = std::find(track_dirs.begin(), track_dirs.end(), e->track_dir);
    if (found == track_dirs.end()) return p.fail(which + ": unknown track '" + e->track_dir + "'");
    e->track = int(found - track_dirs.begin());
    if (!read_int(p.stream, &e->minutes) || !read_int(p.stream, &e->laps))
        return p.fail(which + ": minutes and laps missing");
    if (e->minutes < 0 || e->minutes > kMaxEventMinutes || e->laps < 0 || e->laps > kMaxEventLaps ||
        (e->minutes == 0 && e->laps == 0))
        return p.fail(which + ": race length out of range");
    return read_points(p, e->moto_points, "moto points", index) &&
           read_points(p, e->round_points, "round points", index);
}

// Index names compare without case.
bool ends_with_series(const char* name) {
    // The name must be longer than the suffix, so ".series" alone is skipped, while "Cup.SERIES"
    // is accepted.
    const size_t n = strlen(name), k = strlen(".series");
    return n > k && strcasecmp(name + n - k, ".series") == 0;
}

std::string format_int(int value) {
    char buffer[16];
    snprintf(buffer, sizeof buffer, "%d", value);
    return buffer;
}

}  // namespace

// Builds into a local Series and moves it into *out only at the end, so a refused file leaves *out
// as it was. The file holds, in order: the title, the entrant count and skill word, the plates,
// the event count, then each event.
bool parse_series(const std::string& index_name, Stream* stream, const std::vector<std::string>& track_dirs,
                  Series* out, std::string* why) {
    Parse p{stream, why};
    Series s;
    s.index_name = index_name;
    s.standings_path = "@" + index_name + "_standings";
    if (!read_text_field(stream, &s.title)) return p.fail("title missing or too long");
    int entrants = 0;
    char skill[kSeriesTextWidth + 1] = {};
    if (stream_scanf(stream, "%d %1023s", &entrants, skill) != 2) return p.fail("entrants and skill missing");
    if (entrants < 0 || entrants > kMaxSeriesEntrants)
        return p.fail("entrant count out of range (" + std::to_string(entrants) + ")");
    // Only "Novice" and "Amateur" are recognised, without case; any other word gives Expert.
    s.robot_skill = strcasecmp(skill, "Novice") == 0    ? SkillNovice
                    : strcasecmp(skill, "Amateur") == 0 ? SkillAmateur
                                                        : SkillExpert;
    for (int i = 0; i < entrants; ++i) {
        int plate = 0;
        if (!read_int(stream, &plate)) return p.fail("plate numbers missing");
        // Each entrant is one rider of the roster; a plate it lacks would never ride.
        if (plate < kFirstRosterPlate || plate >= kFirstRosterPlate + kRosterSize)
            return p.fail("plate " + std::to_string(plate) + " is no computer rider's");
        // Plates must be distinct, because record_finish matches each finisher to one entrant by
        // plate.
        if (std::find(s.entrant_numbers.begin(), s.entrant_numbers.end(), plate) != s.entrant_numbers.end())
            return p.fail("plate " + std::to_string(plate) + " given twice");
        s.entrant_numbers.push_back(plate);
    }
    int events = 0;
    if (!read_int(stream, &events)) return p.fail("event count missing");
    if (events < 1 || events > kMaxSeriesEvents)
        return p.fail("event count out of range (" + std::to_string(events) + ")");
    s.events.resize(size_t(events));
    for (int e = 0; e < events; ++e)
        if (!read_event(p, e, track_dirs, &s.events[size_t(e)])) return false;
    *out = std::move(s);
    return true;
}

// Takes lines in order, one per event, until the first line that does not hold exactly n + 1
// numbers, each 1..n+1. completed becomes the count of good lines before it, so earlier results
// survive a damaged one. A failing blank line stops without a message, and lines beyond
// event_count are ignored. Example with n = 2: "3 1 2" gives finish {2, 0, 1}.
void read_standings(Series& series, const std::string& text, std::string* why) {
    const int n = series.entrant_count();
    int completed = 0;
    size_t at = 0;
    while (at < text.size() && completed < series.event_count()) {
        size_t end = text.find('\n', at);
        const bool last = end == std::string::npos;
        // A last line without a newline is still read.
        if (last) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        // N + 1 places, each 1..N+1, and nothing more on the line.
        std::array<int, kRiderSlots> finish{};
        const char* c = line.c_str();
        bool good = true;
        for (int i = 0; i <= n && good; ++i) {
            char* after = nullptr;
            const long v = strtol(c, &after, 10);
            good = after != c && v >= 1 && v <= n + 1;
            if (good) finish[size_t(i)] = int(v) - 1;
            c = after;
        }
        while (good && is_space((unsigned char)*c)) ++c;
        if (!good || *c != '\0') {
            if (line.find_first_not_of(" \t\r") != std::string::npos)
                *why = "line " + std::to_string(completed + 1) + " is damaged";
            break;
        }
        series.events[size_t(completed)].finish = finish;
        ++completed;
        if (last) break;
    }
    series.completed = completed;
}

// Writes one line per completed event: the one-based place of each entrant 0..n, each followed by
// a space, which read_standings reads back.
std::string standings_text(const Series& series) {
    std::string out;
    for (int e = 0; e < series.completed; ++e) {
        for (int i = 0; i <= series.entrant_count(); ++i)
            out += format_int(series.events[size_t(e)].finish[size_t(i)] + 1) + " ";
        out += "\n";
    }
    return out;
}

bool write_standings(const Series& series) { return save_data_file(series.standings_path, standings_text(series)); }

// Starts from an empty book. names is a null-terminated list and may itself be null. A series that
// cannot be opened or parsed is skipped with a message, using "it does not open" when the parser
// gave no reason. Without a standings file, completed stays as parse_series left it.
void load_series(SeriesBook& book, const char* const* names, const std::vector<std::string>& track_dirs,
                 int debug_level) {
    book = SeriesBook{};
    for (const char* const* name = names; name && *name; ++name) {
        if (!ends_with_series(*name)) continue;
        const std::string at_name = std::string("@") + *name;
        UniqueStream stream(stream_open(at_name.c_str(), "rb"));
        Series series;
        std::string why;
        if (!stream || !parse_series(*name, stream.get(), track_dirs, &series, &why)) {
            if (why.empty()) why = "it does not open";
            print_messagef("Points series %.200s skipped: %.300s", *name, why.c_str());
            continue;
        }
        std::string standings_why;
        if (std::optional<std::string> text = file_to_string(series.standings_path.c_str()))
            read_standings(series, *text, &standings_why);
        if (!standings_why.empty())
            print_messagef("Points series %.200s: standings %.200s; the results before it are kept", *name,
                           standings_why.c_str());
        compute_overall(series);
        if (debug_level >= 1) {
            log_printf("series %s (%s)\n", *name, series.title.c_str());
            for (const SeriesEvent& e : series.events)
                log_printf("  event %s (%s)\n", e.track_dir.c_str(), e.title.c_str());
        }
        book.series.push_back(std::move(series));
    }
}

// Adds each completed event's moto_points for every entrant's finish to a running score. At an
// event that ends a round, it ranks by that score, highest first, and starts the score again. Ties
// go to the better finish in that event, then to the lower index. Example: motos paying 25 and 22;
// A goes 1st then 2nd and B 2nd then 1st, both total 47, and B takes rank 0 for winning the last.
// Completed events after the last round end only add to a score that is never ranked.
void compute_overall(Series& series) {
    const int n = series.entrant_count();
    std::array<long long, kRiderSlots> score{};
    for (int e = 0; e < series.completed; ++e) {
        SeriesEvent& event = series.events[size_t(e)];
        for (int i = 0; i <= n; ++i) score[size_t(i)] += event.moto_points[size_t(event.finish[size_t(i)])];
        if (!ends_round(event)) continue;
        std::array<bool, kRiderSlots> taken{};
        for (int k = 0; k <= n; ++k) {
            int best = -1;
            for (int i = 0; i <= n; ++i) {
                if (taken[size_t(i)]) continue;
                if (best < 0 || score[size_t(i)] > score[size_t(best)] ||
                    (score[size_t(i)] == score[size_t(best)] && event.finish[size_t(i)] < event.finish[size_t(best)]))
                    best = i;
            }
            // Each pass of k takes one untaken entrant, so overall holds each rank 0..n exactly
            // once.
            taken[size_t(best)] = true;
            event.overall[size_t(best)] = k;
        }
        score.fill(0);
    }
}

// With nothing completed, compute_overall rewrites nothing. Readers consult overall and finish
// only for completed events, so the old values go unused.
void reset_series(Series& series) {
    series.completed = 0;
    compute_overall(series);
}

// Each line-up slot gets a code: LineUpPlayer for index n, or LineUpPlate plus the plate. Before
// any event, the entrants fill slots 0..n in entrant order.
LineUp series_line_up(const Series& series) {
    LineUp line_up{};
    const int n = series.entrant_count();
    auto code = [&](int entrant) {
        return entrant == n ? int(LineUpPlayer) : int(LineUpPlate) + series.entrant_numbers[size_t(entrant)];
    };
    if (series.completed == 0) {
        for (int i = 0; i <= n; ++i) line_up[size_t(i)] = code(i);
        return line_up;
    }
    // The gate order: every second place from 6 for a small field, else outwards from the
    // middle of the first forty, then the rest in turn.
    std::vector<int> places;
    // With n ≤ 14 the slots are 6, 8, …, 6 + 2n. A bigger field gets 10, 9, 11, 8, 12, … 0, 20,
    // then 21 upwards.
    if (n <= 14) {
        for (int k = 0; k <= n; ++k) places.push_back(6 + 2 * k);
    } else {
        places.push_back(10);
        for (int d = 1; d <= 10; ++d) {
            places.push_back(10 - d);
            places.push_back(10 + d);
        }
        for (int p = 21; p < kRiderSlots; ++p) places.push_back(p);
    }
    const SeriesEvent& previous = series.events[size_t(series.completed - 1)];
    std::vector<int> pickers;
    for (int i = 0; i <= n; ++i) pickers.push_back(i);
    // Worst finish first; on an equal place the entrant order, which puts the player last.
    std::stable_sort(pickers.begin(), pickers.end(), [&](int a, int b) {
        return std::min(previous.finish[size_t(a)], n) > std::min(previous.finish[size_t(b)], n);
    });
    // The k-th picker takes the k-th gate place. Example with n = 2, where entrant 0 finished
    // first, entrant 1 third and the player second: entrant 1 gets slot 6, the player slot 8 and
    // entrant 0 slot 10.
    for (int k = 0; k <= n; ++k) line_up[size_t(places[size_t(k)])] = code(pickers[size_t(k)]);
    return line_up;
}

// Does nothing once every event has a result. Every entrant starts at place n, so one missing from
// order shares the last place index. Places are then handed out in the order given, at most n + 1
// of them. Computer riders match by the decimal text of their plate, each at most once, and a
// plate of no entrant takes no place. Example with n = 2 and plates 12 and 30: the order "30",
// placed player, "12" gives finish {2, 0, 1}. Nothing is saved here.
void record_finish(Series& series, const std::vector<SeriesFinisher>& order) {
    if (series.completed >= series.event_count()) return;
    const int n = series.entrant_count();
    SeriesEvent& event = series.events[size_t(series.completed)];
    event.finish.fill(0);
    std::array<bool, kRiderSlots> placed{};
    for (int i = 0; i <= n; ++i) event.finish[size_t(i)] = n;
    int place = 0;
    for (const SeriesFinisher& rider : order) {
        if (place > n) break;
        if (rider.player) {
            // Only one player rides; a second Human entry never places it twice.
            if (rider.placed && !placed[size_t(n)]) {
                event.finish[size_t(n)] = place++;
                placed[size_t(n)] = true;
            }
            continue;
        }
        for (int i = 0; i < n; ++i) {
            if (placed[size_t(i)] || format_int(series.entrant_numbers[size_t(i)]) != rider.plate) continue;
            event.finish[size_t(i)] = place++;
            placed[size_t(i)] = true;
            break;
        }
    }
    ++series.completed;
    compute_overall(series);
}

// The heading names the next event, or the final standings once every event is done. Events after
// the last round end belong to no round and get no column.
StandingsTable standings_table(const Series& series) {
    StandingsTable table;
    const int n = series.entrant_count();
    char buffer[1024];
    if (series.completed < series.event_count())
        snprintf(buffer, sizeof buffer, "Next Event: %.900s", series.events[size_t(series.completed)].title.c_str());
    else
        snprintf(buffer, sizeof buffer, "%.900s Final Standings", series.title.c_str());
    table.heading = buffer;

    // Rounds: runs of events up to and including one that ends a round.
    struct Round {
        int first, last;
    };
    std::vector<Round> rounds;
    int first = 0;
    for (int e = 0; e < series.event_count(); ++e) {
        if (!ends_round(series.events[size_t(e)])) continue;
        rounds.push_back(Round{first, e});
        first = e + 1;
    }
    table.columns = {"No.", "Total"};
    for (size_t r = 0; r < rounds.size(); ++r) table.columns.push_back("Rd " + std::to_string(r + 1));

    int latest_round = -1;  // the last event of the latest completed round
    for (const Round& round : rounds)
        if (round.last < series.completed) latest_round = round.last;

    for (int i = 0; i <= n; ++i) {
        StandingsRow row;
        row.entrant = i;
        row.player = i == n;
        row.cells.push_back(row.player ? "999" : format_int(series.entrant_numbers[size_t(i)]));
        std::vector<std::string> round_cells;
        for (const Round& round : rounds) {
            const SeriesEvent& last = series.events[size_t(round.last)];
            // A completed round is worth round_points at the entrant's overall rank. Its cell
            // shows the points and, in brackets, the overall place for a one-event round, or else
            // each event's place joined by dashes. Example: places 1 and 4 with overall rank 1 and
            // round_points[1] = 22 give "22 (1-4)".
            if (round.last < series.completed) {
                const int points = last.round_points[size_t(last.overall[size_t(i)])];
                row.total += points;
                std::string cell = format_int(points) + " (";
                if (round.first == round.last) {
                    cell += format_int(last.overall[size_t(i)] + 1);
                } else {
                    for (int e = round.first; e <= round.last; ++e) {
                        if (e > round.first) cell += "-";
                        cell += format_int(series.events[size_t(e)].finish[size_t(i)] + 1);
                    }
                }
                round_cells.push_back(cell + ")");
            } else if (round.last == round.first + 1 && series.completed == round.first + 1) {
                round_cells.push_back(
                    "- (" + format_int(series.events[size_t(round.first)].finish[size_t(i)] + 1) + "-)");
            } else {
                round_cells.push_back("-");
            }
        }
        row.cells.push_back(format_int(row.total));
        row.cells.insert(row.cells.end(), round_cells.begin(), round_cells.end());
        table.rows.push_back(std::move(row));
    }
    // Highest total comes first. On equal totals the better overall rank in the latest completed
    // round wins; before any round is done, the stable sort keeps entrant order, player last.
    std::stable_sort(table.rows.begin(), table.rows.end(), [&](const StandingsRow& a, const StandingsRow& b) {
        if (a.total != b.total) return a.total > b.total;
        if (latest_round < 0) return false;
        const SeriesEvent& e = series.events[size_t(latest_round)];
        return e.overall[size_t(a.entrant)] < e.overall[size_t(b.entrant)];
    });
    return table;
}
