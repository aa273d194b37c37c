#pragma once
// Per slot a ring of the latest 128 snapshots, kept in tic order however they arrive: demo
// playback and the network insert them, replayed riders are posed from them.
#include <array>
#include <cstddef>
#include <cstdint>

#include "bike/rider_snapshot.h"

inline constexpr int kHistoryLength = 128;

struct HistoryEntry {
    int32_t tic = -1;  // -1 = empty
    RiderSnapshot snapshot;
};

struct StateHistory {
    std::array<HistoryEntry, kHistoryLength> entries;
    int head = 0;     // the newest entry
    int pending = 0;  // entries not yet written to the demo file (0..128)
};

// Ring positions wrap: any int names an entry.
inline int history_index(int i) { return i & (kHistoryLength - 1); }
inline HistoryEntry& history_entry(StateHistory& h, int i) {
    return h.entries[size_t(history_index(i))];
}
inline const HistoryEntry& history_entry(const StateHistory& h, int i) {
    return h.entries[size_t(history_index(i))];
}

void clear_history(StateHistory& history);

// Inserts in tic order. A state whose tic is already held is ignored, and so is one older than
// every state of a full ring.
void insert_into_history(StateHistory& history, const RiderSnapshot& snapshot, int32_t tic);

// The two entries a replayed rider is posed between for `target`: the newest entry stamped
// before it (lo) and the one after that (hi), with the fallbacks at both ends of the ring. False
// when the ring is empty.
bool history_neighbours(const StateHistory& history, int32_t target, int* lo, int* hi);
