/*
 * Walks the final order once the results are final, else the running order, keeping each entry
 * whose slot is in range and holds a rider, as its plate and, for the human rider, whether it
 * takes a place.
 */
#include "series/series_race.h"

#include "race/race_state.h"
#include "race/results.h"

std::vector<SeriesFinisher> series_finish_order(RaceState& race) {
    std::vector<SeriesFinisher> order;
    const RunningOrder& from = race.results_final ? race.final_order : race.running_order;
    for (int i = 0; i < from.count; ++i) {
        const int slot = from.entries[size_t(i)].slot;
        if (slot < 0 || slot >= kRiderSlots) continue;
        RaceSlot& entry = race.slots[size_t(slot)];
        if (!entry.rider) continue;
        SeriesFinisher rider;
        // A missing number gives an empty plate, which matches no entrant's "%d" plate.
        rider.plate = entry.rider->gear_names.number ? entry.rider->gear_names.number : "";
        if (entry.kind == SlotKind::Human) {
            rider.player = true;
            // Unfinished or cut-penalised, the player stays unplaced, so record_finish leaves it
            // at the last place.
            rider.placed = race.results_final ||
                           (has_finished(race, *entry.rider) && cut_penalty(race, *entry.rider) == 0);
        }
        order.push_back(rider);
    }
    return order;
}
