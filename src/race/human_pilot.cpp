/*
 * Shapes one tic of a human slot's axes into the rider's controls: steering flipped by preference,
 * sit/dab optionally latched, clutch re-engagement rate-limited and shift turned into a gear
 * request.
 */
#include "race/human_pilot.h"

#include "bike/rider.h"
#include "core/math.h"
#include "core/tic.h"

void human_pilot_tic(HumanPilot& pilot, const HumanPreferences& preferences, Rider& rider) {
    const HumanAxes& axes = pilot.axes;
    set_steer(rider, preferences.reversed_steering ? -axes.steer : axes.steer);
    set_throttle(rider, axes.throttle);
    set_front_brake(rider, axes.front_brake);
    set_rear_brake(rider, axes.rear_brake);
    set_back_up(rider, axes.back_up);
    set_lean(rider, axes.lean);

    float sit = axes.sit_dab;
    if (preferences.sticky_sit) {
        if (pilot.last_sit_axis <= 0.5f && sit > 0.5f) pilot.sit_latched = !pilot.sit_latched;
        pilot.last_sit_axis = sit;
        sit = pilot.sit_latched ? 1.0f : 0.0f;
    } else {
        pilot.last_sit_axis = sit;
    }
    set_sit_dab(rider, sit);

    // Pulled past 7/8 the clutch is fully out; a half pull gives 1 - 0.57 = 0.43. It may let go at
    // once, but rises at most 4 * kTicSeconds per tic above the current clutch.
    const float engagement = clamp(1 - axes.clutch * 8.0f / 7.0f, 0.0f, 1.0f);
    const float fastest = rider.controls.clutch + float(4 * kTicSeconds);
    set_clutch(rider, engagement < fastest ? engagement : fastest);

    set_gear_request(rider, axes.shift > 0.5f ? 1 : axes.shift < -0.5f ? -1 : 0);
}
