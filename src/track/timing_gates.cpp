#include "track/timing_gates.h"

#include <algorithm>

namespace {

// An order value as read: negative becomes 0, values above 99999 are marked, and the checkpoint
// number is limited to the last checkpoint.
int32_t order_entry(int32_t value, int checkpoints) {
    if (value < 0) value = 0;
    bool marked = value >= kGateMark;
    int32_t checkpoint = std::min(value % kGateMark, int32_t(checkpoints - 1));
    return marked ? checkpoint + kGateMark : checkpoint;
}

int unmarked(const std::vector<int32_t>& entries) {
    return int(std::count_if(entries.begin(), entries.end(),
                             [](int32_t e) { return e < kGateMark; }));
}

}  // namespace

int gate_of(const TimingGates& gates, int k) {
    int first = gates.first_lap_gates;
    int per_lap = gates.gates_per_lap;
    if (k < 0 || per_lap <= 0) return -1;
    int entry = k < first ? k : first + (k - first) % per_lap;
    int32_t value = gates.order[size_t(entry)];
    return value >= kGateMark ? value - kGateMark : value;
}

bool lap_end(const TimingGates& gates, int k) {
    if (gates.gates_per_lap <= 0) return false;
    int after = k + 1 - gates.first_lap_gates;
    return after >= 0 && after % gates.gates_per_lap == 0;
}

void set_lap_orders(TimingGates& gates, const std::vector<int32_t>& first_lap,
                    const std::vector<int32_t>& normal_lap) {
    gates.order.clear();
    gates.first_lap_gates = gates.gates_per_lap = 0;
    gates.unmarked_first_lap = gates.unmarked_normal_lap = 0;
    gates.timing_active = false;
    int checkpoints = int(gates.checkpoints.size());
    if (checkpoints == 0) return;

    std::vector<int32_t> first, normal;
    for (int32_t v : first_lap) first.push_back(order_entry(v, checkpoints));
    for (int32_t v : normal_lap) normal.push_back(order_entry(v, checkpoints));
    if (first.size() <= 2 || normal.size() <= 2 || unmarked(first) <= 2 || unmarked(normal) <= 2)
        return;

    gates.first_lap_gates = int(first.size());
    gates.gates_per_lap = int(normal.size());
    gates.unmarked_first_lap = unmarked(first);
    gates.unmarked_normal_lap = unmarked(normal);
    gates.order = first;
    gates.order.insert(gates.order.end(), normal.begin(), normal.end());
    gates.timing_active = true;
}

bool update_gate_crossings(const TimingGates& gates, float x, float z, int32_t tic,
                           int32_t& gates_passed, std::vector<int32_t>& gate_crossings) {
    if (!gates.timing_active) return false;
    // Two gates back first (only to fill a gap), then the next gate and up to two beyond it.
    // The gate just behind is never taken again.
    static constexpr int kOffsets[] = {-3, -2, 0, 1, 2};
    bool missing_noted = false;
    for (int offset : kOffsets) {
        int k = gates_passed + offset;
        if (k < 0) continue;
        bool missing = size_t(k) >= gate_crossings.size() || gate_crossings[size_t(k)] == -1;
        if (missing) missing_noted = true;

        const Checkpoint& gate = gates.checkpoints[size_t(gate_of(gates, k))];
        float dx = x - gate.centre[0];
        float dz = z - gate.centre[2];
        bool crossed = dx * dx + dz * dz <= gate.radius * gate.radius &&
                       dx * gate.direction[0] + dz * gate.direction[2] >= 0.0f;
        if (!crossed) {
            if (lap_end(gates, k) && missing) return false;  // a lap's finish cannot be skipped
            continue;
        }
        if (offset < 0 && !missing_noted) continue;
        if (gate_crossings.size() <= size_t(k)) gate_crossings.resize(size_t(k) + 1, -1);
        gate_crossings[size_t(k)] = tic;
        gates_passed = k + 1;
        return true;
    }
    return false;
}
