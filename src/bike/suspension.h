#pragma once
// The fork and the rear shock. Neither is a spring of the physics library: every tic the force
// the fork and the torque the shock would exert are computed from their position and speed and
// handed to the library as the motors of the fork slider and the swingarm hinge. A motor can push
// toward extension or brake the motion, never pull the suspension in.
#include "bike/rider_setup.h"

struct Rider;
struct BikeDef;

// A fork's or shock's adjusters before the bike's own values are applied.
struct SuspensionClickers {
    float high_speed_compression = 1;  // factor of the bike's base, 0.25..4
    float low_speed_compression = 0;   // offset as a fraction of the base, -1..1
    float high_speed_rebound = 1;
    float low_speed_rebound = 0;
    float spring = 0.5f;   // weight between the soft and the hard spring, 0..1
    float preload = 0.5f;  // weight between the least and the most preload, 0..1
    float oil_level = 0;   // fork only, 0..1: more oil leaves a shorter air column
};

// Clamp the clickers and store the rider's fork or shock in physical units.
void set_fork(Rider& rider, const SuspensionClickers& clickers);
void set_shock(Rider& rider, const SuspensionClickers& clickers);

// The damping force at `speed` (negative while compressing): proportional to the speed with the
// high-speed coefficient, shifted by the low-speed offset but kept between an eighth and eight
// times the proportional part.
float damping_force(const SuspensionSettings& s, float speed);

// The fork's force along its slider at position x (0 at full extension, negative compressed) and
// speed v: air column, coil spring and damping, fading out over the last 1/32 of travel before
// full extension.
float fork_force(const SuspensionSettings& fork, float travel, float x, float v);

// The rear linkage at travel fraction p (0 extended, 1 bottomed): the shock's compression and
// its leverage (the compression's slope against p).
struct LinkagePoint {
    float compression;
    float leverage;
};
LinkagePoint linkage_curve(const float linkage[7], float p);

// The shock's torque on the swingarm at angle a (0 at full extension, negative compressed) and
// rate `rate`.
float shock_torque(const SuspensionSettings& shock, const float linkage[7], float a, float rate);

// Sets the fork and shock motors for the next world step.
void suspension_tic(Rider& rider);

// What the suspension trace and the HUD show: the travel (the fork's fraction of its travel, 0
// extended and 1 bottomed; for the shock the linkage's output, its compression), the speed (the
// shock's through the linkage) and how much of the damping is the low-speed part (1 at rest,
// toward 0 when fast).
struct SuspensionState {
    float travel;
    float speed;
    float damping;
};
SuspensionState fork_state(const Rider& rider);
SuspensionState shock_state(const Rider& rider);
