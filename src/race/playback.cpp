/*
 * Brings an open demo's riders into the race as replayed ghosts and moves the playback by whole
 * seconds. add_demo_riders puts each header rider in the slot that playback.ordinal_slot maps it
 * to. playback_seekable guards seek_playback. seek_playback either runs the race forward tic by
 * tic with catching_up set, or seeks the demo to one tic before the target. After such a seek it
 * takes back later gates, restarts line recording and empties histories, then runs one playback
 * step and one race tic.
 */
#include "race/playback.h"

#include <algorithm>

#include "bike/bike_def.h"
#include "bike/rider_assembly.h"
#include "core/tic.h"
#include "race/demo.h"
#include "race/line_learning.h"
#include "race/results.h"

namespace {

const char* texture_or_null(const std::string& name) {
    // An empty name becomes null, so the gear gets no texture for it. A non-empty name points into
    // the header's string, which must outlive the rider definition.
    return name.empty() ? nullptr : name.c_str();
}

// A seek back to tic t: gates crossed after t (or missed) are taken back, so the results
// follow the race as it stood then.
void take_back_gates(RaceState& race, int32_t t) {
    // Each rider drops gates from the end until its last counted gate was crossed at or before t.
    // For example, crossings at 100, 250 and 400 with t = 300 leave two gates.
    for (const RaceSlot& s : race.slots) {
        Rider* rider = s.rider;
        if (!rider) continue;
        while (rider->gates_passed > 0) {
            const int32_t last = gate_crossing(*rider, rider->gates_passed - 1);
            // A negative crossing tic does not stop the loop, so that gate is taken back as well.
            if (last >= 0 && last <= t) break;
            set_gates_passed(*rider, rider->gates_passed - 1);
            race.results_final = false;
        }
    }
    // The results are recomputed even when no gate was taken back.
    recompute_results(race);
}

}  // namespace

int add_demo_riders(RaceState& race) {
    DemoPlayback& playback = race.demo.playback;
    // Without a physics world or an open demo file nothing is created and 0 is returned.
    if (!race.physics || !playback.reader.file) return 0;
    const std::vector<DemoRider>& riders = playback.header.riders;
    int created = 0;
    for (size_t ordinal = 0; ordinal < riders.size(); ++ordinal) {
        const int slot = playback.ordinal_slot[ordinal];
        // A slot outside the slot range, or one already holding a rider, skips this header rider
        // without counting it.
        if (slot < 0 || slot >= kRiderSlots || race.slots[size_t(slot)].rider) continue;
        const DemoRider& recorded = riders[ordinal];
        RiderDef def;
        def.slot = slot;
        def.simulated = false;
        def.bike_name = current_bike_name(recorded.bike.c_str());
        def.gear = RiderGear{texture_or_null(recorded.body_texture),
                             texture_or_null(recorded.helmet_texture),
                             texture_or_null(recorded.bike_texture),
                             texture_or_null(recorded.wheel_texture), recorded.number.c_str()};
        def.shapes = race.shapes;
        def.appearance = race.services.appearance;
        Rider* rider = create_rider(*race.physics, def);
        // If the bike cannot be made, the slot stays empty and the loop goes on with the next
        // rider.
        if (!rider) continue;
        race.slots[size_t(slot)].rider = rider;
        race.slots[size_t(slot)].kind = SlotKind::Replay;
        race.slots[size_t(slot)].name = recorded.name;
        if (race.services.load_engine_sound) race.services.load_engine_sound(*rider);
        make_ghost(*rider);
        ++created;
    }
    return created;
}

bool playback_seekable(const RaceState& race) {
    if (!race.demo.playback.reader.file || race.demo.recording.writer.file) return false;
    for (int slot = 0; slot < kRiderSlots; ++slot)
        if (race.slots[size_t(slot)].rider && race.slots[size_t(slot)].kind != SlotKind::Replay)
            return false;
    return true;
}

bool seek_playback(RaceState& race, int seconds, bool accurate) {
    // A zero-second move returns false before anything is touched.
    if (!playback_seekable(race) || seconds == 0) return false;
    const int32_t step = seconds * kTicsPerSecond;
    // The tic-by-tic path is only taken forward. A rewind always takes the seek path below.
    if (seconds > 0 && (race.demo.playback.header.version == kDemoVersion || accurate)) {
        // Catching up throws no roost.
        const int32_t target = race.tic + step;
        race.demo.playback.catching_up = true;
        while (race.tic < target) race_tic(race);
        race.demo.playback.catching_up = false;
        return true;
    }
    // The seek aims one tic short of the target, because the race tic run at the end advances one
    // tic. A rewind nearer than one second to the start clamps t to 0.
    const int32_t t = std::max(0, race.tic + step - 1);
    if (!demo_seek(race, t)) return false;
    // Gates only need taking back when the seek went backwards.
    if (t < race.tic) take_back_gates(race, t);
    // The riders jump to where the demo had them: what the line learning recorded of them is
    // dropped, and only sections they ride from their next gate on are offered as lines.
    for (const RaceSlot& s : race.slots)
        if (const Rider* rider = s.rider) restart_line_recording(race, *rider, rider->gates_passed);
    race.tic = t;
    // The histories are emptied so that no state from before the jump stays in them.
    for (RaceSlot& s : race.slots) clear_history(s.history);
    demo_playback_step(race);
    race_tic(race);
    return true;
}
