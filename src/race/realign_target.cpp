/*
 * Picks the point a rider should turn toward. For a computer rider this is its pilot's current
 * target. Otherwise it is a point about a second ahead on the fastest learned line of the rider's
 * section. Failing both, it is the centre of the checkpoint for its gate count.
 */
#include "race/realign_target.h"

#include <algorithm>
#include <cmath>

#include "race/race_state.h"
#include "track/track.h"

namespace {

constexpr int kSamplesAhead = 4;  // a second along a line

// The non-empty line with the smallest time A, the first slot on ties; null when none.
const Line* best_line(const SectionLines& section) {
    const Line* best = nullptr;
    for (const Line& line : section)
        if (!line.samples.empty() && (!best || line.time_a < best->time_a)) best = &line;
    return best;
}

Vec3 position(const LineSample& sample) { return {sample.x, sample.y, sample.z}; }

// The index of the sample nearest `p` (squared distance, the first on ties).
int nearest_sample(const Line& line, Vec3 p) {
    int nearest = 0;
    double best = INFINITY;
    for (size_t i = 0; i < line.samples.size(); ++i) {
        Vec3 d = position(line.samples[i]) - p;
        double distance2 = dot(d, d);
        if (distance2 < best) {
            best = distance2;
            nearest = int(i);
        }
    }
    return nearest;
}

}  // namespace

// The rider's section is tried first; when the nearest sample is the line's last, the next section
// is tried once. Example: with 10 samples and nearest sample 3, the target is sample 7. With
// nearest sample 7, the target is sample min(1, next_count - 1) of the next section's best line,
// or sample 7 itself when that section has none.
bool line_realign_target(const LineStore& store, int section, Vec3 frame, Vec3& target) {
    if (!have_line_store(store)) return false;
    for (int moved_on = 0; moved_on < 2; ++moved_on, ++section) {
        const Line* line = best_line(store_section(store, section));
        // A missing line or a single-sample line ends the search with false, even on the second
        // pass, leaving the caller to fall back to checkpoints.
        if (!line || line->samples.size() < 2) return false;
        const int count = int(line->samples.size());
        const int nearest = nearest_sample(*line, frame);
        if (nearest == count - 1) continue;
        if (nearest + kSamplesAhead < count) {
            target = position(line->samples[size_t(nearest + kSamplesAhead)]);
        } else if (const Line* next = best_line(store_section(store, section + 1))) {
            const int next_count = int(next->samples.size());
            const int index = std::min(nearest + kSamplesAhead - count, next_count - 1);
            target = position(next->samples[size_t(index)]);
        } else {
            target = position(line->samples[size_t(nearest)]);
        }
        return true;
    }
    return false;
}

bool realign_target(const RaceState& race, const Rider& rider, Vec3& target) {
    if (!race.track) return false;
    const TimingGates& gates = race.track->gates;
    // A computer rider turns toward the target on its own path.
    if (rider.slot >= 0 && rider.slot < kRiderSlots &&
        race.slots[size_t(rider.slot)].kind == SlotKind::Robot) {
        const RobotPilot& pilot = race.slots[size_t(rider.slot)].pilot;
        // The pilot's target counts only while it indexes its queue; otherwise the rider falls
        // through to the lines like any other.
        if (pilot.target >= 0 && pilot.target < int(pilot.queue.size())) {
            const LineSample& at = pilot.queue[size_t(pilot.target)];
            target = {at.x, at.y, at.z};
            return true;
        }
    }
    const Vec3 frame = to_vec3(dBodyGetPosition(rider.bodies[BodyFrame]));
    if (line_realign_target(race.lines.store, section_of_gate_count(gates, rider.gates_passed),
                            frame, target))
        return true;
    const int checkpoint = gate_of(gates, rider.gates_passed);
    // A gate count with no matching checkpoint gives no target.
    if (checkpoint < 0 || size_t(checkpoint) >= gates.checkpoints.size()) return false;
    const float* centre = gates.checkpoints[size_t(checkpoint)].centre;
    target = {centre[0], centre[1], centre[2]};
    return true;
}
