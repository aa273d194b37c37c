#pragma once
// The engine and drivetrain. The engine is one rotating mass driven by a torque map and coupled
// to the rear wheel through the gearbox and a clutch, a torsional spring that slips beyond 45°
// of wind-up. The brakes are velocity motors on the axle joints. Each tic leaves
// torques on the rear wheel and the frame and motor settings on the axles for the next step.
#include <cstdint>

struct Rider;
struct BikeDef;

inline constexpr float kRadPerSecToRpm = 9.549296f;

// Crank torque (lbf·ft) at `rpm` and `throttle` (0..1) from the bike's two torque tables, one
// entry per 500 rpm, interpolated and held at the last entry above 24 500 rpm.
float torque_map(const BikeDef& def, float rpm, float throttle);

// The crank torque for the rider's engine speed and throttle. With the stop-wheelies drive limit
// on, it is at most 0 while the front wheel is up, the rear is down and the bike is not already
// pitching forward.
float engine_torque(const Rider& rider);

// Crank turns per rear wheel turn in the current gear: gear ratio × primary ratio × final drive.
float overall_ratio(const Rider& rider);

// One tic: automatic shifting (checked every 32 tics), the clutch, the engine's speed and the
// brakes, leaving torques and axle motors for the next world step.
void drivetrain_tic(Rider& rider, int32_t tic);

// Sprocket adjustments of -2..2 teeth each: the final drive becomes the adjusted rear tooth
// count over the adjusted front one (each whole, at least 3).
void set_sprockets(Rider& rider, float front_adjustment, float rear_adjustment);
