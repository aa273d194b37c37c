#include "race/rider_placement.h"

#include "bike/rider_assembly.h"
#include "platform/log.h"
#include "race/race_contacts.h"
#include "track/track.h"

namespace {

constexpr double kLiftStep = 0.25;  // ft
constexpr int kMaxLiftSteps = 400;  // 100 ft: beyond that something else is wrong

// Whether a tyre or a collision sphere of the rider in its current pose touches the ground.
bool touches_world(RaceState& race, Rider& rider) {
    if (!race.physics || !race.track || !race.track->loaded) return false;
    return rider_world_contacts(prepare_contact_scene(race), rider, 1.0).touched;
}

}  // namespace

void place_rider(RaceState& race, Rider& rider, double x, double y, double z, double heading) {
    for (int step = 0;; ++step) {
        reset_rider(rider);
        orient_rider(rider, 0, 1, 0, heading);
        move_rider(rider, x, y, z);
        if (!touches_world(race, rider)) return;
        if (step == kMaxLiftSteps) {
            log_printf("The rider in slot %d still touches %.0f ft up; it is left there\n",
                       rider.slot, kLiftStep * kMaxLiftSteps);
            return;
        }
        y += kLiftStep;
    }
}
