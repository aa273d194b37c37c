/*
 * Ranks riders by gates passed and crossing tics, and turns that timing into lap times, cut
 * penalties and the results text. recompute_results runs after each crossing. It sorts the running
 * order, settles the halfway lap and a timed race's lap count, and once rider_done holds for every
 * rider it builds the final order with penalties, writes the file and sets results_final, after
 * which nothing here changes. has_finished may set a rider's finished flag, so finish checks also
 * feed the results.
 */
#include "race/results.h"

#include <algorithm>

#include "bike/bike_def.h"
#include "core/tic.h"
#include "track/track.h"
#include "track/track_files.h"

namespace {

constexpr int kDefaultSectionTics = 7680;  // 60 s, when nobody has ridden the section
constexpr int kPenaltyGrace = 128;         // a second of grace on the field's time for a cut
constexpr int kReplayEndedTics = 1280;     // a ghost 10 s past its last snapshot is done
constexpr int kSilentTics = 128;           // online, a rider silent for 1 s is done

// Gives null for a slot outside 0..kRiderSlots-1 as well as for an empty one, so callers test only
// the pointer.
const Rider* rider_in(const RaceState& race, int slot) {
    return slot >= 0 && slot < kRiderSlots ? race.slots[size_t(slot)].rider : nullptr;
}

bool timing_active(const RaceState& race) {
    return race.has_timing_gates && race.gates_per_lap > 0;
}

// Gate indices are reckoned in 64 bits. Any index outside the int range, including a negative one
// such as gate -1, reads as -1, the same as a skipped gate.
int32_t crossing(const Rider& rider, int64_t gate) {
    return gate < 0 || gate > INT32_MAX ? -1 : gate_crossing(rider, int(gate));
}

// Valid only after sort_order. The first entry is then the rider with the most gates passed.
const RunningEntry* leader(const RaceState& race) {
    return race.running_order.count > 0 ? &race.running_order.entries[0] : nullptr;
}

// Higher position first, then the earlier crossing, then the lower slot: a total order.
bool runs_ahead(const RunningEntry& a, const RunningEntry& b) {
    if (a.position != b.position) return a.position > b.position;
    if (a.time != b.time) return a.time < b.time;
    return a.slot < b.slot;
}

// Every rider in slot order, as the running order is built before sorting.
void fill_order(const RaceState& race, RunningOrder& order) {
    order.count = 0;
    for (int slot = 0; slot < kRiderSlots; ++slot) {
        const Rider* rider = race.slots[size_t(slot)].rider;
        if (!rider) continue;
        RunningEntry& entry = order.entries[size_t(order.count++)];
        entry.slot = slot;
        entry.position = rider->gates_passed;
        // Riders with no gate all get time 0, so slot order decides among them.
        entry.time = rider->gates_passed > 0 ? crossing(*rider, rider->gates_passed - 1) : 0;
    }
}

void sort_order(RunningOrder& order) {
    std::sort(order.entries.begin(), order.entries.begin() + order.count, runs_ahead);
}

// The client's own rider online; none offline.
int local_slot(const RaceState& race) {
    return race.online.connected ? race.online.client_slot : kNoSlot;
}

bool spectating(const RaceState& race) {
    return race.online.connected && race.online.gate_position == kNoSlot;
}

// A timed race runs extra_laps laps past the lap that the first rider completes after the time
// limit; a lap completed before the limit keeps the race going until the time is up.
void decide_timed_laps(RaceState& race) {
    // Example with extra_laps 1: if the first rider to end lap 3 did so before the limit,
    // laps_to_run becomes at least 5 and lap 4 is checked. If lap 4 was first ended after the
    // limit, laps_to_run is cut to at most 5.
    const int64_t limit = int64_t(race.start_tic) + race.race_length_tics;
    // Starts from the lap before the leader's lap count, kept within 1..laps_to_run.
    int64_t laps = laps_of_gates(race, leader(race)->position) - 1;
    laps = laps < 1 ? 1 : std::min<int64_t>(laps, race.laps_to_run);
    for (;;) {
        const int64_t gate = last_gate_of_lap(race, laps);
        int64_t earliest = -1;
        for (int i = 0; i < race.running_order.count; ++i) {
            const Rider* rider = rider_in(race, race.running_order.entries[size_t(i)].slot);
            int32_t t = rider ? crossing(*rider, gate) : -1;
            if (t >= 0 && (earliest < 0 || t < earliest)) earliest = t;
        }
        // Nobody has ended this lap yet, so the decision waits for a later call.
        if (earliest < 0) return;
        if (earliest >= limit) {
            race.laps_to_run = int32_t(std::min<int64_t>(race.laps_to_run, laps + race.extra_laps));
            return;
        }
        race.laps_to_run =
            int32_t(std::max<int64_t>(race.laps_to_run, laps + race.extra_laps + 1));
        ++laps;
    }
}

// Whether a rider no longer changes the results: finished, or one whose data has ended.
bool rider_done(const RaceState& race, int slot, Rider& rider) {
    if (has_finished(race, rider)) return true;
    if (!race.online.connected) {
        // Offline, a human or computer rider is done only by finishing. A replay ghost is also
        // done when its recorded states run out.
        if (race.slots[size_t(slot)].kind != SlotKind::Replay) return false;
        const StateHistory& history = race.slots[size_t(slot)].history;
        int lo, hi;
        const int32_t target = std::max(0, race.tic - race.view_delay);
        // With no snapshot around the viewed tic (tic minus view_delay, at least 0), the ghost has
        // nothing left to show.
        if (!history_neighbours(history, target, &lo, &hi)) return true;
        return history_entry(history, hi).tic < int64_t(race.tic) - kReplayEndedTics;
    }
    // The client's own rider counts as done only while it watches without a gate place. Other
    // riders count as done by the time since their last packet.
    if (slot == race.online.client_slot) return spectating(race);
    return int64_t(race.tic) - race.slots[size_t(slot)].last_received >= kSilentTics;
}

// A penalty longer than the rider's best lap takes whole laps away first, one best lap each,
// never below the first lap's gates.
void apply_penalty(const RaceState& race, const Rider& rider, RunningEntry& entry) {
    int64_t penalty = cut_penalty(race, rider);
    const int best = best_lap(race, rider);
    // best_lap gives 0 with fewer than 2 laps, so such a rider only gets the penalty added to its
    // time.
    if (best > 1) {
        const int64_t best_tics = int64_t(crossing(rider, last_gate_of_lap(race, best))) -
                                  crossing(rider, last_gate_of_lap(race, best - 1));
        // Example: a 3000-tic penalty against a 2000-tic best lap removes one lap's gates and
        // leaves 1000 tics on the time. The loop also stops once the position is no longer beyond
        // the first lap's gates.
        while (best_tics < penalty && race.first_lap_gates < entry.position) {
            entry.position -= race.gates_per_lap;
            penalty -= best_tics;
        }
    }
    entry.time = int32_t(entry.time + penalty);
}

// "m:ss.mmm" pieces of a time in seconds, cut (not rounded) to the millisecond.
struct Clock {
    int minutes, seconds, millis;
};
Clock clock_of(double seconds) {
    // Example: 75.4567 s is 75456 ms, which gives 1 minute, 15 seconds, 456 ms.
    const int64_t ms = int64_t(seconds * 1000);
    return Clock{int(ms / 60000), int(ms / 1000 % 60), int(ms % 1000)};
}

}  // namespace

int64_t cut_penalty(const RaceState& race, const Rider& rider) {
    int64_t penalty = 0;
    int missed = 0;
    int64_t previous = 0;
    // previous is the last recorded crossing, 0 before the first. Skipped gates at the very start
    // are therefore measured from tic 0 through section -1.
    for (int k = 0; k < rider.gates_passed; ++k) {
        const int32_t x = crossing(rider, k);
        if (x < 0) {
            ++missed;
            continue;
        }
        // Example: gate 2 is crossed at tic 1000, gates 3 and 4 are skipped, and gate 5 is crossed
        // at 1500. If the field averages 900 tics from gate 2 to gate 5, the reference is 1028,
        // and the 500 tics ridden cost 528.
        if (missed >= 1) {
            const int64_t reference =
                section_reference_tics(race, k - missed - 1, k) + kPenaltyGrace;
            if (x - previous < reference) penalty += reference - (x - previous);
            missed = 0;
        }
        previous = x;
    }
    return penalty;
}

int64_t last_gate_of_lap(const RaceState& race, int64_t lap) {
    // Example with F = 10, N = 8: lap 1 ends at gate 9, and lap 3 ends at gate 10 + 16 - 1 = 25.
    if (lap <= 0) return 0;
    return race.first_lap_gates + int64_t(race.gates_per_lap) * (lap - 1) - 1;
}

bool has_finished(const RaceState& race, Rider& rider) {
    if (!timing_active(race)) return false;
    if (rider.finished) return true;
    const RunningEntry* first = leader(race);
    const Rider* first_rider = first ? rider_in(race, first->slot) : nullptr;
    if (!first_rider) return false;
    const int64_t finish = last_gate_of_lap(race, race.laps_to_run);
    // Nobody finishes through the leader until the leader has passed the race's last gate with a
    // recorded crossing.
    if (finish >= first->position) return false;
    const int32_t leader_finish = crossing(*first_rider, finish);
    if (leader_finish < 0) return false;

    const int F = race.first_lap_gates, N = race.gates_per_lap;
    // This is the last gate of the rider's last completed lap, e.g. gate 17 for 21 gates passed
    // with F = 10, N = 8. It is gate 0 before the first lap ends.
    const int64_t lap_end =
        rider.gates_passed < F ? 0 : F + int64_t(N) * ((rider.gates_passed - F) / N) - 1;
    // A missing crossing (-1) never counts as being past the leader's finish.
    if (crossing(rider, lap_end) < leader_finish) return false;
    // The flag sticks, so later calls return at once even if the leader changes.
    rider.finished = true;
    return true;
}

void after_gate_crossing(RaceState& race, Rider& rider) {
    const int F = race.first_lap_gates, N = race.gates_per_lap;
    const int past_first_lap = rider.gates_passed - F;
    // True just as the rider ends a lap, when gates_passed equals F + k·N, e.g. 10, 18 or 26 with
    // F = 10, N = 8.
    if (timing_active(race) && past_first_lap >= 0 && past_first_lap % N == 0 && !rider.finished) {
        const RunningEntry* first = leader(race);
        // The leader here comes from the previous recompute, before this crossing is ranked.
        const bool leader_done =
            first && last_gate_of_lap(race, race.laps_to_run) < first->position;
        if (leader_done || lap_count(race, rider) >= race.laps_to_run) rider.finished = true;
    }
    recompute_results(race);
}

float lap_time(const RaceState& race, const Rider& rider, int lap) {
    if (!timing_active(race)) return 0;
    const int completed = lap_count(race, rider);
    if (lap < 0) lap = completed;
    if (lap <= 0 || lap > completed) return 0;
    const int64_t start =
        lap == 1 ? race.start_tic : crossing(rider, last_gate_of_lap(race, lap - 1));
    const int64_t end = crossing(rider, last_gate_of_lap(race, lap));
    if (start < 0 || end < 0) return 0;
    return float(double(end - start) * kTicSeconds);
}

int best_lap(const RaceState& race, const Rider& rider) {
    const int completed = lap_count(race, rider);
    if (completed < 2) return 0;
    // Lap 1 is never a candidate. While the current best reads 0, the next lap replaces it, and a
    // tie keeps the earlier lap.
    int best = 2;
    for (int lap = 3; lap <= completed; ++lap) {
        const float t = lap_time(race, rider, lap);
        if (lap_time(race, rider, best) == 0 || (t != 0 && t < lap_time(race, rider, best)))
            best = lap;
    }
    return best;
}

int section_reference_tics(const RaceState& race, int a, int b) {
    if (race.running_order.count == 0) return kDefaultSectionTics;
    const int F = race.first_lap_gates, N = race.gates_per_lap;
    // A spectating client's own rider is left out of the field.
    const int skipped = spectating(race) ? local_slot(race) : kNoSlot;

    // From gate `from` to gate `to` when both and every gate between are recorded.
    auto sample = [](const Rider& rider, int from, int to, int64_t* tics) {
        // Gate -1 stands for the start, taken as tic 0.
        const int64_t start = from < 0 ? 0 : crossing(rider, from);
        if (start < 0) return false;
        for (int k = from + 1; k <= to; ++k)
            if (crossing(rider, k) < 0) return false;
        *tics = crossing(rider, to) - start;
        return *tics >= 0;
    };

    int64_t sum = 0;
    int contributions = 0;
    for (int i = 0; i < race.running_order.count; ++i) {
        const int slot = race.running_order.entries[size_t(i)].slot;
        const Rider* rider = rider_in(race, slot);
        if (!rider || slot == skipped) continue;
        int64_t tics = 0;
        if (a < F) {
            if (!sample(*rider, a, b, &tics)) continue;
        } else {
            if (N <= 0) continue;
            // The same section in every lap after the first.
            const int a0 = F + (a - F) % N;
            int64_t lap_sum = 0;
            int samples = 0;
            for (int j = 0; b - a + a0 + j < rider->gates_passed; j += N) {
                int64_t t;
                if (!sample(*rider, a0 + j, b - a + a0 + j, &t)) continue;
                lap_sum += t;
                ++samples;
            }
            // A rider with no clean pass over the section adds nothing.
            if (samples == 0 || lap_sum < 0) continue;
            tics = lap_sum / samples;
        }
        sum += tics;
        ++contributions;
    }
    // The result is a mean of per-rider means, truncated by integer division.
    return contributions > 0 ? int(sum / contributions) : kDefaultSectionTics;
}

void recompute_results(RaceState& race) {
    if (race.results_final) return;
    fill_order(race, race.running_order);
    sort_order(race.running_order);

    // Set once, when half the race time has passed, to one more than the leader's completed laps.
    if (race.halfway_lap == kUndecidedLap &&
        int64_t(race.tic) >= int64_t(race.start_tic) + race.race_length_tics / 2)
        race.halfway_lap = laps_of_gates(race, leader(race) ? leader(race)->position : 0) + 1;
    // A timed race's lap count is revisited on every call from the time limit on.
    if (race.race_length_tics != 0 && leader(race) &&
        int64_t(race.tic) >= int64_t(race.start_tic) + race.race_length_tics)
        decide_timed_laps(race);

    // Provisional until every rider is done.
    for (int i = 0; i < race.running_order.count; ++i) {
        const int slot = race.running_order.entries[size_t(i)].slot;
        Rider* rider = race.slots[size_t(slot)].rider;
        // One rider still running keeps the order provisional. rider_done may also mark riders
        // finished along the way.
        if (!rider_done(race, slot, *rider)) return;
    }

    // The final order is rebuilt from the riders rather than copied, so penalties change positions
    // and times before the sort.
    fill_order(race, race.final_order);
    for (int i = 0; i < race.final_order.count; ++i) {
        RunningEntry& entry = race.final_order.entries[size_t(i)];
        apply_penalty(race, *race.slots[size_t(entry.slot)].rider, entry);
    }
    sort_order(race.final_order);
    // A results file is written only when the first rider after penalties has finished. The
    // results become final either way.
    if (race.running_order.count > 0 &&
        has_finished(race, *race.slots[size_t(race.final_order.entries[0].slot)].rider))
        write_results_file(race);
    race.results_final = true;
    // The program sees the results final after the tic and records a points series result.
}

std::string results_text(const RaceState& race, std::time_t date) {
    std::string out;
    const std::string track = race.track ? race.track->dir : std::string();
    append_format(out, "Time=%.2f|Laps=%d|Track=%s|Date=%ld\r\n",
                  race.race_length_tics * kTicSeconds, race.extra_laps, track.c_str(), long(date));
    append_format(out, "%4s | %12s | %4s | %10s | %4s | %10s\r\n", "No.", "Bike", "Laps",
                  "Total Time", "BLap", "Best Time");

    const RunningOrder& order = race.final_order;
    for (int i = 0; i < order.count; ++i) {
        const RunningEntry& entry = order.entries[size_t(i)];
        Rider& rider = *race.slots[size_t(entry.slot)].rider;
        if (!has_finished(race, rider)) continue;
        // Total time is the penalised time of the last gate, counted from the gate drop.
        const Clock total = clock_of(double(int64_t(entry.time) - race.start_tic) * kTicSeconds);
        append_format(out, "%4s | %12s | %4d | %3d:%02d.%03d | ", rider.gear_names.number,
                      bike_name(rider.bike), laps_of_gates(race, entry.position), total.minutes,
                      total.seconds, total.millis);
        const int best = best_lap(race, rider);
        // A rider with no best lap shows lap 0 and 0:00.000.
        const Clock lap = clock_of(lap_time(race, rider, best));
        append_format(out, "%4d | %3d:%02d.%03d\r\n", best, lap.minutes, lap.seconds, lap.millis);
    }

    for (int i = 0; i < order.count; ++i) {
        Rider& rider = *race.slots[size_t(order.entries[size_t(i)].slot)].rider;
        if (!has_finished(race, rider)) continue;
        const int n = rider.gates_passed;
        append_format(out, "\r\n%d\r\n", n);
        for (int k = 0; k < n; ++k) {
            const int32_t x = crossing(rider, k);
            // A skipped gate prints -1 in place of a time.
            if (x < 0)
                append_format(out, "%8d", -1);
            else
                append_format(out, "%8.3f", double(int64_t(x) - race.start_tic) * kTicSeconds);
            // Gates stay on one line while laps_of_gates gives the same value for k and k + 1
            // gates, so each lap starts a new line.
            const bool lap_goes_on =
                k + 1 < n && laps_of_gates(race, k + 1) == laps_of_gates(race, k);
            out += lap_goes_on ? " " : "\r\n";
        }
    }
    return out;
}

bool write_results_file(const RaceState& race) {
    // The date is the current wall-clock time.
    return save_data_file("@results.txt", results_text(race, std::time(nullptr)));
}
