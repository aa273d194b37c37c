/*
 * Checks the rider's control setters through one table: each input is stored as given inside its
 * range, clamped at the ends, read as 0 when NaN, and for some controls forced to 0 while the
 * rider is down. Gear requests act on a new press, not on a held one, and stay within the bike's
 * gears. Gate crossings outside the list read -1.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "bike/bike_def.h"
#include "bike/rider.h"

namespace {

using Setter = void (*)(Rider&, float);

// One row per control: its setter, a pointer to the ControlState field it writes, the clamp range,
// and whether a downed rider's input is forced to zero.
struct ControlCase {
    const char* name;
    Setter set;
    float ControlState::*field;
    float lo, hi;
    bool zero_while_down;
};

const ControlCase kControls[] = {
    {"steer", set_steer, &ControlState::steer, -1, 1, false},
    {"throttle", set_throttle, &ControlState::throttle, 0, 1, true},
    {"front brake", set_front_brake, &ControlState::front_brake, 0, 1, false},
    {"rear brake", set_rear_brake, &ControlState::rear_brake, 0, 1, false},
    {"clutch", set_clutch, &ControlState::clutch, 0, 1, false},
    {"sit/dab", set_sit_dab, &ControlState::sit_dab, 0, 1, true},
    {"back up", set_back_up, &ControlState::back_up, 0, 1, true},
    {"lean", set_lean, &ControlState::lean, -1, 1, true},
};

TEST(RiderControls, SettersClampAndFallenRidersCannotRide) {
    for (const ControlCase& c : kControls) {
        SCOPED_TRACE(c.name);
        Rider rider;
        c.set(rider, 0.5f);
        EXPECT_EQ(rider.controls.*c.field, 0.5f);
        c.set(rider, 7.0f);
        EXPECT_EQ(rider.controls.*c.field, c.hi);
        c.set(rider, -7.0f);
        EXPECT_EQ(rider.controls.*c.field, c.lo);
        c.set(rider, NAN);
        EXPECT_EQ(rider.controls.*c.field, 0.0f);

        // A nonzero down_tics marks the rider as thrown off.
        rider.down_tics = 3;
        c.set(rider, c.hi);
        EXPECT_EQ(rider.controls.*c.field, c.zero_while_down ? 0.0f : c.hi);
    }
}

TEST(RiderControls, GearRequestsChangeOneGearPerPressWithinTheBikesGears) {
    Rider rider;
    rider.bike = find_bike_def("cr125");  // five speeds
    set_gear_request(rider, 1);
    EXPECT_EQ(rider.gear, 1);
    set_gear_request(rider, 1);  // held: no second change
    EXPECT_EQ(rider.gear, 1);
    // Each 0-then-1 pair is a release and a new press; six presses from gear 1 would pass the top,
    // so the gear stops at 4.
    for (int press = 0; press < 6; ++press) {
        set_gear_request(rider, 0);
        set_gear_request(rider, 1);
    }
    EXPECT_EQ(rider.gear, 4);  // index 5 has no ratio
    set_gear_request(rider, 0);
    set_gear_request(rider, -1);
    EXPECT_EQ(rider.gear, 3);
    set_gear_request(rider, 2);  // outside -1..1: ignored, not remembered
    EXPECT_EQ(rider.controls.gear_request, -1);
    set_gear_request(rider, 0);
    // While the rider is down a downshift is not acted on, and the stored request reads 0 rather
    // than -1.
    rider.down_tics = 1;
    set_gear_request(rider, -1);
    EXPECT_EQ(rider.gear, 3);
    EXPECT_EQ(rider.controls.gear_request, 0);
    rider.down_tics = 0;
    // Eight downshifts from gear 3 stop at the bottom, gear 0.
    for (int press = 0; press < 8; ++press) {
        set_gear_request(rider, -1);
        set_gear_request(rider, 0);
    }
    EXPECT_EQ(rider.gear, 0);
}

TEST(RiderControls, GateCrossingsOutsideTheListReadMinusOne) {
    Rider rider;
    // The stored -1 at index 1 reads the same as an index outside the list.
    rider.gate_crossings = {100, -1, 250};
    EXPECT_EQ(gate_crossing(rider, 0), 100);
    EXPECT_EQ(gate_crossing(rider, 1), -1);
    EXPECT_EQ(gate_crossing(rider, 2), 250);
    EXPECT_EQ(gate_crossing(rider, 3), -1);
    EXPECT_EQ(gate_crossing(rider, -1), -1);
}

}  // namespace
