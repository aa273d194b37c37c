#include "bike/drivetrain.h"

#include <cmath>

#include "bike/bike_def.h"
#include "bike/rider.h"
#include "core/tic.h"

namespace {

constexpr float kTwoPi = 6.28318531f;
constexpr float kFullWindUp = 0.7853982f;  // the clutch's wind-up before it slips, engaged
constexpr float kAutoClutchBand = 2000;    // rpm from first bite to full engagement
constexpr float kClutchDampingLimit = 500;
constexpr float kClutchTorqueLimit = 1000000;
constexpr int kShiftCheckTics = 32;               // automatic shifting looks 4 times a second
constexpr float kSuspensionLoadedAngle = -0.01f;  // the swingarm carries the bike below this
constexpr double kSlidingSpeedSquared = 4;        // (2 ft/s)²: the tyre slides, not rolls
constexpr float kPitchingForward = -0.03125f;     // rad/s about the frame's x axis

float clamp(float v, float lo, float hi) { return !(v >= lo) ? lo : v > hi ? hi : v; }

float wrap_angle(float a) { return std::remainder(a, kTwoPi); }

bool touches(const WheelContact& wheel) { return wheel.depth > 0; }

bool slides(const WheelContact& wheel) {
    return touches(wheel) && dot(wheel.velocity, wheel.velocity) > kSlidingSpeedSquared;
}

// Gear choice from the speed the rear wheel asks of the engine, only while the rear suspension
// carries the bike and the tyre grips (or is off the ground), so wheelspin never shifts up.
void automatic_shift(Rider& rider, int32_t tic) {
    const WheelContact& rear = rider.wheels[RearWheel];
    if (!shifts_automatically(rider) || tic % kShiftCheckTics != 0) return;
    if (!(dJointGetHingeAngle(rider.joints[JointSwingarmPivot]) < kSuspensionLoadedAngle)) return;
    if (slides(rear)) return;
    const BikeDef& def = bike_def(rider.bike);
    float rpm = overall_ratio(rider) * float(dJointGetHingeAngleRate(rider.joints[JointRearAxle])) *
                kRadPerSecToRpm;
    int gear = rider.gear;
    if (rpm < def.shift_down_rpm) gear -= 1;
    if (rpm > def.shift_up_rpm) gear += 1;
    rider.gear = usable_gear(rider.bike, gear);
}

// The axle motor holds the wheel to its carrier with at most `torque` lbf·ft.
void set_brake(dJointID axle, float torque) {
    dJointSetHingeParam(axle, dParamVel, 0);
    dJointSetHingeParam(axle, dParamFMax, torque);
}

}  // namespace

float torque_map(const BikeDef& def, float rpm, float throttle) {
    float x = clamp(rpm * 0.002f, 0, kTorqueSamples - 1);
    int i = int(std::floor(x));
    int j = i + 1 < kTorqueSamples ? i + 1 : kTorqueSamples - 1;
    float f = x - float(i);
    const float* closed = def.closed_throttle_torque;
    const float* open = def.full_throttle_torque;
    float c = closed[i] + (closed[j] - closed[i]) * f;
    float o = open[i] + (open[j] - open[i]) * f;
    return c + (o - c) * throttle;
}

float engine_torque(const Rider& rider) {
    float torque = torque_map(bike_def(rider.bike), rider.engine_speed * kRadPerSecToRpm,
                              rider.effective.throttle);
    if (has_option(rider.setup, OptionStopWheelieDrive) && !touches(rider.wheels[FrontWheel]) &&
        touches(rider.wheels[RearWheel])) {
        const dReal* w = dBodyGetAngularVel(rider.bodies[BodyFrame]);
        dVector3 local;
        dBodyVectorFromWorld(rider.bodies[BodyFrame], w[0], w[1], w[2], local);
        if (local[0] > kPitchingForward) torque = std::fmin(torque, 0.0f);
    }
    return torque;
}

float overall_ratio(const Rider& rider) {
    const BikeDef& def = bike_def(rider.bike);
    return bike_gear_ratio(rider.bike, rider.gear) * def.primary_ratio * rider.setup.final_drive;
}

void set_sprockets(Rider& rider, float front_adjustment, float rear_adjustment) {
    const BikeDef& def = bike_def(rider.bike);
    rider.setup.front_sprocket_adjustment = clamp(front_adjustment, -2, 2);
    rider.setup.rear_sprocket_adjustment = clamp(rear_adjustment, -2, 2);
    // Whole teeth, and never fewer than 3.
    auto teeth = [](float stock, float adjustment) {
        return std::fmax(3.0f, std::floor(stock + adjustment));
    };
    rider.setup.final_drive = teeth(def.rear_sprocket, rider.setup.rear_sprocket_adjustment) /
                              teeth(def.front_sprocket, rider.setup.front_sprocket_adjustment);
}

void drivetrain_tic(Rider& rider, int32_t tic) {
    const BikeDef& def = bike_def(rider.bike);
    const RiderSetup& setup = rider.setup;
    const ControlState& controls = rider.effective;

    automatic_shift(rider, tic);

    // The clutch: a torsional spring and damper between the crank (expressed at the wheel) and
    // the rear wheel. The automatic clutch bites from its rpm and is fully in 2000 rpm above,
    // but never opens against engine braking.
    float ratio = overall_ratio(rider);
    float torque = engine_torque(rider);
    float rpm = rider.engine_speed * kRadPerSecToRpm;
    float wheel_angle = float(dJointGetHingeAngle(rider.joints[JointRearAxle]));
    float wheel_rate = float(dJointGetHingeAngleRate(rider.joints[JointRearAxle]));
    float wind_up = wrap_angle(rider.clutch_phase - wheel_angle);
    float engagement = controls.clutch;
    if (rpm <= setup.auto_clutch_rpm + kAutoClutchBand)
        engagement = std::fmin(engagement,
                               clamp((rpm - setup.auto_clutch_rpm) / kAutoClutchBand, 0, 1));
    float damping = clamp((rider.engine_speed - ratio * wheel_rate) * def.clutch_damping,
                          -kClutchDampingLimit, kClutchDampingLimit);
    float coupling = def.clutch_stiffness * wind_up + damping;
    if (coupling < 0) engagement = controls.clutch;
    coupling = clamp(coupling, -kClutchTorqueLimit, kClutchTorqueLimit);
    float slack = engagement * kFullWindUp;
    if (wind_up > slack) rider.clutch_phase = wheel_angle + slack;
    if (wind_up < -slack) rider.clutch_phase = wheel_angle - slack;
    float applied = engagement * engagement * coupling;
    dBodyAddRelTorque(rider.bodies[BodyRearWheel], -applied, 0, 0);
    dBodyAddRelTorque(rider.bodies[BodyFrame], applied, 0, 0);

    const float h = float(kTicSeconds);
    rider.engine_speed += h * (torque - applied / ratio) / def.engine_inertia;
    rider.clutch_phase = wrap_angle(rider.clutch_phase + h * rider.engine_speed / ratio);

    // Brakes. Antilock lets a sliding tyre go; with the stop-wheelies brake release the front
    // brake lets go while the rear wheel is in the air.
    const WheelContact& front = rider.wheels[FrontWheel];
    const WheelContact& rear = rider.wheels[RearWheel];
    float front_brake = setup.front_brake_torque * controls.front_brake;
    if (has_option(setup, OptionFrontAntilock) && slides(front)) front_brake = 0;
    if (has_option(setup, OptionStopWheelieBrake) && touches(front) && !touches(rear))
        front_brake = 0;
    set_brake(rider.joints[JointFrontAxle], front_brake);
    float rear_brake = setup.rear_brake_torque * controls.rear_brake;
    if (has_option(setup, OptionRearAntilock) && slides(rear)) rear_brake = 0;
    set_brake(rider.joints[JointRearAxle], rear_brake);
}
