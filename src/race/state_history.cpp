#include "race/state_history.h"

void clear_history(StateHistory& history) { history = StateHistory{}; }

void insert_into_history(StateHistory& history, const RiderSnapshot& snapshot, int32_t tic) {
    // Step back from the head over the entries newer than the new state.
    const int head = history.head;
    int newer = 0;
    while (newer < kHistoryLength && history_entry(history, head - newer).tic > tic) ++newer;
    if (newer == kHistoryLength) return;  // older than everything a full ring holds
    if (history_entry(history, head - newer).tic == tic) return;

    // Move the newer entries one place toward the head (the oldest entry is overwritten) and
    // put the new one in the place freed.
    for (int i = 0; i < newer; ++i)
        history_entry(history, head - i + 1) = history_entry(history, head - i);
    history_entry(history, head - newer + 1) = HistoryEntry{tic, snapshot};
    history.head = history_index(head + 1);
    if (history.pending < kHistoryLength) ++history.pending;
}

bool history_neighbours(const StateHistory& history, int32_t target, int* lo, int* hi) {
    auto stamp = [&history](int i) { return history_entry(history, i).tic; };
    const int head = history.head;
    int skipped = 0;  // entries stamped at or after the target
    while (skipped < kHistoryLength && stamp(head - skipped) >= target) ++skipped;

    if (skipped == 0) {
        if (stamp(head) < 0) return false;
        *hi = head;
        *lo = stamp(head - 1) >= 0 ? history_index(head - 1) : head;
        return true;
    }
    if (skipped == kHistoryLength || stamp(head - skipped) < 0) {
        // Every filled entry is at or after the target: pose from the oldest ones.
        *lo = history_index(head - skipped + 1);
        *hi = skipped == 1 ? *lo : history_index(*lo + 1);
        return true;
    }
    *lo = history_index(head - skipped);
    *hi = history_index(head - skipped + 1);
    return true;
}
