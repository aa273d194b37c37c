/*
 * Tests the per-slot ring of rider snapshots. It covers insertion in tic order with duplicates
 * dropped, and a full ring that evicts its oldest entry and refuses anything older still. It also
 * covers the choice of two entries to pose from around a target tic, and the slot range check when
 * states are added to a race. Each snapshot carries its own tic in its first byte, so the walk
 * over the ring can check that every entry moved together with its stamp.
 */
#include "race/state_history.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/messages.h"
#include "race/race_state.h"

namespace {

RiderSnapshot snapshot_of(int tag) {
    RiderSnapshot s;
    s.bytes[0] = uint8_t(tag);
    return s;
}

// The filled stamps from oldest to newest, checking each snapshot still carries its tic.
std::vector<int> stamps(const StateHistory& h) {
    std::vector<int> out;
    // The walk starts one past head, the newest, and goes all the way round. Entries whose tic is
    // negative are empty and are skipped.
    for (int i = 1; i <= kHistoryLength; ++i) {
        const HistoryEntry& e = h.entries[size_t(history_index(h.head + i))];
        if (e.tic < 0) continue;
        EXPECT_EQ(e.snapshot.bytes[0], uint8_t(e.tic));
        out.push_back(e.tic);
    }
    return out;
}

TEST(StateHistory, InsertsInTicOrderAndIgnoresDuplicates) {
    StateHistory h;
    for (int tic : {10, 30, 20, 30, 5, 40, 20})
        insert_into_history(h, snapshot_of(tic), tic);
    EXPECT_EQ(stamps(h), (std::vector<int>{5, 10, 20, 30, 40}));
    // Seven inserts, with 30 and 20 each given twice, leave five entries.
    EXPECT_EQ(h.pending, 5);
    EXPECT_EQ(h.entries[size_t(h.head)].tic, 40);
}

TEST(StateHistory, AFullRingDropsItsOldestAndRefusesOlderStates) {
    StateHistory h;
    // The even tics 0 to 2 * kHistoryLength - 2 fill the ring exactly, and the newest is the 254
    // checked below.
    for (int tic = 0; tic < 2 * kHistoryLength; tic += 2) insert_into_history(h, snapshot_of(tic), tic);
    EXPECT_EQ(h.pending, kHistoryLength);
    insert_into_history(h, snapshot_of(1), 1);  // late, but inside: the oldest goes
    EXPECT_EQ(stamps(h).front(), 1);
    insert_into_history(h, snapshot_of(0), 0);  // older than all it holds
    EXPECT_EQ(stamps(h).front(), 1);
    // 101 falls between 100 and 102, so the oldest (1) goes. 101 lands at index 50, after the
    // fifty even tics 2 to 100.
    insert_into_history(h, snapshot_of(101), 101);
    std::vector<int> s = stamps(h);
    ASSERT_EQ(s.size(), size_t(kHistoryLength));
    EXPECT_EQ(s.front(), 2);
    EXPECT_EQ(s[50], 101);
    EXPECT_EQ(s.back(), 254);
}

TEST(StateHistory, NeighboursForPosing) {
    StateHistory h;
    int lo, hi;
    EXPECT_FALSE(history_neighbours(h, 0, &lo, &hi)) << "an empty ring";
    insert_into_history(h, snapshot_of(50), 50);
    // A target past a lone entry still succeeds, with that entry on both sides.
    ASSERT_TRUE(history_neighbours(h, 100, &lo, &hi));
    EXPECT_EQ(lo, hi) << "one snapshot is both neighbours";
    for (int tic : {60, 70}) insert_into_history(h, snapshot_of(tic), tic);

    struct Case {
        int target, lo, hi;
    };
    const Case cases[] = {
        {100, 60, 70},  // newer than the newest: the last two, extrapolated from
        {71, 60, 70},
        {70, 60, 70},   // the newest is at the target
        {65, 60, 70},
        {60, 50, 60},
        {55, 50, 60},
        {50, 50, 60},   // every entry at or after the target: the two oldest
        {0, 50, 60},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(history_neighbours(h, c.target, &lo, &hi));
        EXPECT_EQ(h.entries[size_t(lo)].tic, c.lo) << c.target;
        EXPECT_EQ(h.entries[size_t(hi)].tic, c.hi) << c.target;
    }

    StateHistory full;
    // kHistoryLength + 10 consecutive tics push out 0 to 9, so the target 3 lies before everything
    // held.
    for (int tic = 0; tic < kHistoryLength + 10; ++tic) insert_into_history(full, snapshot_of(tic), tic);
    ASSERT_TRUE(history_neighbours(full, 3, &lo, &hi));
    EXPECT_EQ(full.entries[size_t(lo)].tic, 10) << "a full ring after the target: its oldest";
    EXPECT_EQ(full.entries[size_t(hi)].tic, 11);
}

TEST(StateHistory, SlotOutOfRangeIsReportedAndDropped) {
    RaceState race;
    clear_messages();
    // Slots 160 and -1 are both refused, while 159 is accepted and stored.
    add_state_to_history(race, 160, snapshot_of(1), 1);
    add_state_to_history(race, -1, snapshot_of(1), 1);
    EXPECT_STREQ(shown_message(0), "add_state_to_history: slot out of range");
    add_state_to_history(race, 159, snapshot_of(7), 7);
    EXPECT_EQ(race.slots[159].history.entries[size_t(race.slots[159].history.head)].tic, 7);
}

}  // namespace
