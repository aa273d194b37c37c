/*
 * Input setters clamp each rider control into its range before storing it in rider.controls. NaN
 * becomes 0, and throttle, sit-dab, back-up and lean are stored as 0 while the rider is down. Gear
 * requests shift one step only when the request changes.
 */
#include "bike/rider.h"

#include <cmath>

#include "bike/bike_def.h"
#include "core/math.h"

namespace {

float clamp_control(float value, float lo, float hi) {
    // NaN fails both comparisons below and would be stored unclamped, so it is mapped to 0 first.
    if (std::isnan(value)) return 0.0f;
    return value < lo ? lo : value > hi ? hi : value;
}

// Riding controls a fallen rider cannot use.
float riding_control(const Rider& rider, float value, float lo, float hi) {
    return rider.down_tics > 0 ? 0.0f : clamp_control(value, lo, hi);
}

}  // namespace

int32_t gate_crossing(const Rider& rider, int index) {
    // A negative index or one past the end gives -1.
    if (index < 0 || size_t(index) >= rider.gate_crossings.size()) return -1;
    return rider.gate_crossings[size_t(index)];
}

void set_steer(Rider& rider, float value) { rider.controls.steer = clamp_control(value, -1, 1); }
void set_throttle(Rider& rider, float value) {
    rider.controls.throttle = riding_control(rider, value, 0, 1);
}
void set_front_brake(Rider& rider, float value) {
    rider.controls.front_brake = clamp_control(value, 0, 1);
}
void set_rear_brake(Rider& rider, float value) {
    rider.controls.rear_brake = clamp_control(value, 0, 1);
}
void set_clutch(Rider& rider, float value) { rider.controls.clutch = clamp_control(value, 0, 1); }
void set_sit_dab(Rider& rider, float value) {
    rider.controls.sit_dab = riding_control(rider, value, 0, 1);
}
void set_back_up(Rider& rider, float value) {
    rider.controls.back_up = riding_control(rider, value, 0, 1);
}
void set_lean(Rider& rider, float value) {
    rider.controls.lean = riding_control(rider, value, -1, 1);
}

void set_steering_lock(Rider& rider, float angle) {
    // The lock angle is capped at π/4 rad (45°).
    rider.controls.steering_lock = clamp_control(angle, 0, kPiF / 4);
}
void set_auto_shift(Rider& rider, bool on) { rider.controls.auto_shift = on ? 1 : 0; }

bool shifts_automatically(const Rider& rider) {
    const int8_t choice = rider.effective.auto_shift;
    // A negative choice defers to the setup's OptionAutoShift option; otherwise only 1 means on.
    return choice < 0 ? has_option(rider.setup, OptionAutoShift) : choice == 1;
}

void set_gear_request(Rider& rider, int request) {
    if (rider.down_tics > 0 || request < -1 || request > 1) return;
    // Holding a request shifts once: from gear 3, a held 1 asks usable_gear for gear 4 on the
    // first call only, and the request must return to 0 before another up-shift.
    if (request == rider.controls.gear_request) return;
    rider.controls.gear_request = request;
    rider.gear = usable_gear(rider.bike, rider.gear + request);
}
