/*
 * Feeds the line store from riders' passages. record_line_sample adds one sample on every
 * kLineSampleTics-th tic to a per-slot recorder, in the buffer of the current section's parity.
 * After a crossing, learn_at_crossing offers the buffer of the section before the one just
 * finished, timed through both, then clears the other parity's buffer for the section entered.
 * Computer riders credit the line they followed instead. restart_line_recording, remember_lines
 * and load_lines reset, save and reload this state around a run or race.
 */
#include "race/line_learning.h"

#include <algorithm>
#include <cmath>

#include "bike/rider_model.h"
#include "platform/log.h"
#include "race/auto_pilot.h"
#include "race/line_planner.h"
#include "race/race_state.h"
#include "track/track.h"

namespace {

bool verbose(const RaceState& race) { return race.options.debug_level >= 1; }

// The boundary before gate k, or -1 (the start) when there is none.
int previous_boundary(const TimingGates& gates, int k) {
    for (int j = k - 1; j >= 0; --j)
        if (section_boundary(gates, j)) return j;
    return -1;
}

// The start counts as crossed at tic 0.
int32_t crossing_tic(const Rider& rider, int k) { return k < 0 ? 0 : gate_crossing(rider, k); }

// The start (-1) has no recorded crossing, so the scan begins at gate 0; a negative crossing tic
// means a gate was not crossed.
bool all_crossed(const Rider& rider, int from, int to) {
    for (int k = std::max(from, 0); k <= to; ++k)
        if (gate_crossing(rider, k) < 0) return false;
    return true;
}

}  // namespace

LineSample line_sample_of(const Rider& rider) {
    const dReal* p = dBodyGetPosition(rider.bodies[BodyFrame]);
    const dReal* v = dBodyGetLinearVel(rider.bodies[BodyFrame]);
    const float speed = float(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
    // Positive wheel depth counts as ground contact; the sign of speed carries it, which is why
    // the planner compares speeds through fabs.
    const bool grounded = rider.wheels[FrontWheel].depth > 0 || rider.wheels[RearWheel].depth > 0;
    return LineSample{float(p[0]), float(p[1]), float(p[2]), grounded ? speed : -speed,
                      float(roll_angle(rider.bodies[BodyFrame]))};
}

void record_line_sample(RaceState& race, const Rider& rider) {
    if (!race.options.learn_lines || !race.track || race.tic % kLineSampleTics != 0) return;
    if (!have_line_store(race.lines.store) || rider.slot < 0 || rider.slot >= kRiderSlots) return;
    const int section = section_of_gate_count(race.track->gates, rider.gates_passed);
    LineRecorder& recorder = race.lines.recorders[size_t(rider.slot)];
    std::vector<LineSample>& buffer = recorder.buffers[size_t(section & 1)];
    // A passage too long to be a line is given up.
    if (int(buffer.size()) >= kMaxLineSamples) recorder.canceled[size_t(section & 1)] = true;
    else buffer.push_back(line_sample_of(rider));
}

void learn_at_crossing(RaceState& race, const Rider& rider, bool expected) {
    LineStore& store = race.lines.store;
    if (!race.options.learn_lines || !race.track || !have_line_store(store) || rider.finished)
        return;
    if (rider.slot < 0 || rider.slot >= kRiderSlots) return;
    const TimingGates& gates = race.track->gates;
    const int k2 = rider.gates_passed - 1;
    if (!section_boundary(gates, k2)) return;
    if (race.slots[size_t(rider.slot)].robot_personality != 0) {
        credit_robot_line(race, rider);
        return;
    }

    // The section that ends at k2 is over; the passage through the one before it is offered.
    const int finished = section_of_gate_count(gates, k2);
    LineRecorder& recorder = race.lines.recorders[size_t(rider.slot)];
    // Touching the ground spoils the section just ridden, whose buffer would be offered at the
    // next boundary.
    if (rider.ground_touched) recorder.canceled[size_t(finished & 1)] = true;
    const int k1 = previous_boundary(gates, k2);
    const int k0 = k1 < 0 ? -1 : previous_boundary(gates, k1);
    // Offered only when a section precedes the finished one, began no earlier than the run's first
    // gate, and every gate from its start to k2 has a crossing. E.g. k0 = -1, k1 crossed at tic
    // 900 and k2 at 2000 offer section finished - 1 with times 900 and 2000.
    if (expected && k1 >= 0 && k0 >= recorder.first_gate && all_crossed(rider, k0, k2)) {
        const int section = finished - 1;
        const size_t parity = size_t(section & 1);
        const int32_t l = crossing_tic(rider, k0), k = crossing_tic(rider, k1),
                      m = crossing_tic(rider, k2);
        if (recorder.buffers[parity].empty() || recorder.canceled[parity]) {
            if (verbose(race)) log_printf("auto pilot: %d canceled\n", section);
        } else {
            offer_line(store, section, recorder.buffers[parity], k - l, m - l, verbose(race));
        }
    }
    // The section just entered starts a fresh passage.
    const size_t entered = size_t((finished + 1) & 1);
    // The section entered has the offered section's parity, so that buffer is reused; the finished
    // section's buffer is kept for the next boundary.
    recorder.buffers[entered].clear();
    recorder.canceled[entered] = false;
}

void restart_line_recording(RaceState& race, const Rider& rider, int first_gate) {
    if (rider.slot < 0 || rider.slot >= kRiderSlots) return;
    LineRecorder& recorder = race.lines.recorders[size_t(rider.slot)];
    recorder = LineRecorder{};
    recorder.first_gate = first_gate;
}

void remember_lines(RaceState& race) {
    if (race.track && race.track->loaded && race.options.learn_lines)
        write_lines(race.lines.store, race.track->dir);
    clear_line_store(race.lines.store);
}

void load_lines(RaceState& race, int skill) {
    LineLearning& lines = race.lines;
    for (LineRecorder& recorder : lines.recorders) recorder = LineRecorder{};
    size_line_store(lines.store, race.track->gates);
    if (!have_line_store(lines.store)) return;
    const int chosen = std::clamp(skill, 0, kRobotSkills - 1);
    const std::string path = lines_file_path(race.track->dir, chosen);
    UniqueStream stream(stream_open(path.c_str(), "rb"));
    if (stream) read_lines(lines.store, stream.get(), path.c_str(), verbose(race));
    else log_printf("No lines file '%s'\n", path.c_str());
    // Whatever was read, what is learned from now on belongs to this skill's file.
    lines.store.skill = chosen;
    // Pruning comes first, so the lap plans are built only from the lines kept.
    prune_lines(lines.store);
    plan_laps(lines.store, verbose(race));
}
