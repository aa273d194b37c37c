/*
 * Fills a rider's setup with the stock tuning: the assist gains, steering locks, clutch, brakes
 * and rider-body springs directly, and the gearing and both suspension units through their
 * setters. set_fork and set_shock derive physical values from the rider's bike definition, so
 * rider.bike must already be set before this runs.
 */
#include "bike/rider_setup.h"

#include "bike/drivetrain.h"
#include "bike/rider.h"
#include "bike/suspension.h"
#include "core/math.h"

void stock_setup(Rider& rider) {
    RiderSetup& r = rider.setup;
    r.leveling = 20;
    r.roll_damping = 60;
    r.roll_limit_angle = float(kPi / 4);
    r.roll_limit_factor = 10;
    r.steering_damping = 45;
    r.steering_strength = 75;
    r.max_steering_force = 400;
    // A value of 1 turns lean-rate steering off, because the steering model blends it in only
    // while direct_steering is below 1.
    r.direct_steering = 1;
    r.slow_damping_speed = 0;
    r.slow_damping_factor = 1;
    r.land_damping_falloff = 0.25f;
    r.land_damping_factor = 2;
    r.full_lock_speed = 10;
    r.restricted_lock_speed = 50;
    r.restricted_lock_angle = 0.08726646f;  // 5°
    r.auto_clutch_rpm = 5000;
    r.front_brake_torque = 250;
    r.rear_brake_torque = 250;
    r.max_dab_speed = 30;
    set_sprockets(rider, 0, 0);
    set_fork(rider, {1, 0, 1, 0, 0.5f, 0.5f, 0});
    set_shock(rider, {2, 0, 2, 1, 0.5f, 0.5f});
    r.rider_vertical_spring = 0.5f;
    r.rider_forward_spring = 0.5f;
    r.rider_vertical_damping = 0.75f;
    r.rider_forward_damping = 0.75f;
    r.arcade = false;
    // Air steering, front antilock, realign after a fall, and the front brake released while
    // the rear wheel is up.
    r.options = OptionAirSteering | OptionFrontAntilock | OptionAutoRealign |
                uint8_t(2 << kStopWheelieShift);
}
