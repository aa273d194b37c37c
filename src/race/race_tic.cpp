#include "race/race_state.h"

// One tic of the race, in the fixed order every copy of the race keeps (demos and the network
// depend on it). Steps whose subsystem is not built yet keep their place as a comment.
void race_tic(RaceState& race) {
    // 1. The track script's tic handler sees max(0, tic - view_delay).
    // 2. Replayed riders are posed from their histories (history_neighbours, then the rider's
    //    pose_from_snapshot or its pull toward the snapshot for an awake rider).

    // 3. Time trial: the lap counts of the player (slot 0) and the ghost (slot 1) as the tic
    //    begins, so step 13 sees who completed a lap.
    if (race.time_trial) {
        for (int slot = 0; slot < 2; ++slot) {
            const Rider* rider = race.riders[size_t(slot)];
            race.laps_before_tic[slot] = rider ? lap_count(race, *rider) : 0;
        }
    }

    // 4. Contacts: riders against each other, the terrain, statues and the starting gate.
    // 5. Wheel contacts and roost, the first rider served rotating with the tic.

    // 6. Exactly one world step of one tic, then the contact group is emptied.
    if (race.physics) step_physics_world(*race.physics);

    // 7. Ruts: the wheels deform the terrain and the deformation update runs.
    // 8. Per slot: the auto pilot's controls, the online ghost fade and false-start rule, the
    //    rider's physics update, and line learning.
    // 9. Roost particles move.
    // 10. The starting gate drops.

    race.tic += 1;

    // 11. Online, results are recomputed every 512 tics.
    // 12. Demo recording and playback.
    // 13. Time-trial laps and the ghost.
    // 14. The suspension trace of the viewed rider.
}
