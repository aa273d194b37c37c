#pragma once
// A rider's setup in physical units: the tuning the drivetrain, suspension and assists read every
// tic. Every rider starts with the stock setup; only a locally controlled rider receives the
// player's setup (bike/bike_setup.h), and only while it stands still.
#include <cstdint>

// The option byte.
enum RiderOption : uint8_t {
    OptionAirSteering = 1 << 0,       // steer in the air; set by the stock setup only
    OptionStopWheelieDrive = 1 << 1,  // no drive while the front wheel is up
    OptionStopWheelieBrake = 1 << 2,  // release the front brake while the rear wheel is up
    OptionFrontAntilock = 1 << 3,
    OptionRearAntilock = 1 << 4,
    OptionAutoShift = 1 << 5,
    OptionAutoDab = 1 << 6,
    OptionAutoRealign = 1 << 7,
};
inline constexpr int kStopWheelieShift = 1;  // the stop-wheelies value 0..3 sits in bits 1-2
inline constexpr uint8_t kStopWheelieMask = OptionStopWheelieDrive | OptionStopWheelieBrake;

// A fork or shock: damping, spring and preload in physical units (lbf, lbf/ft, ft; the shock's
// through its linkage).
struct SuspensionSettings {
    float high_speed_compression = 0;  // per unit of speed
    float low_speed_compression = 0;   // a constant offset of the compression force
    float high_speed_rebound = 0;
    float low_speed_rebound = 0;
    float spring_rate = 0;
    float preload = 0;
    float air_gap = 0;  // fork only: the air column above the oil at full extension
};

struct RiderSetup {
    // Steering and stability assists.
    float leveling = 0;
    float roll_damping = 0;
    float roll_limit_angle = 0;  // rad
    float roll_limit_factor = 0;
    float steering_damping = 0;
    float steering_strength = 0;
    float max_steering_force = 0;
    float direct_steering = 0;  // 0..1
    float slow_damping_speed = 0;
    float slow_damping_factor = 1;
    float land_damping_falloff = 0;
    float land_damping_factor = 1;
    float full_lock_speed = 1;
    float restricted_lock_speed = 1;
    float restricted_lock_angle = 0;  // rad
    float max_dab_speed = 7;          // ft/s

    // Engine, brakes and gearing.
    float auto_clutch_rpm = 0;  // the automatic clutch starts to bite here
    float front_brake_torque = 0;
    float rear_brake_torque = 0;
    float front_sprocket_adjustment = 0;  // teeth, -2..2
    float rear_sprocket_adjustment = 0;
    float final_drive = 1;  // rear sprocket teeth / front sprocket teeth

    SuspensionSettings fork;
    SuspensionSettings shock;

    // How the rider body is held on the bike, each 0..1.
    float rider_vertical_spring = 0;
    float rider_vertical_damping = 0;
    float rider_forward_spring = 0;
    float rider_forward_damping = 0;

    bool arcade = false;
    uint8_t options = 0;  // RiderOption bits
};

inline bool has_option(const RiderSetup& setup, RiderOption option) {
    return (setup.options & option) != 0;
}

struct Rider;

// The stock setup every new rider gets; computer and replayed riders keep it.
void stock_setup(Rider& rider);
