#pragma once
// Building a rider's seven bodies and six joints from its BikeDef, and placing them.
//
// Bodies start in bike coordinates (x right, y up, z toward the rear). Joint conventions that
// the drivetrain, suspension and snapshots rely on:
//   - axle hinges (lower fork or swingarm first, wheel second): the angle grows while the wheel
//     rolls forward;
//   - steering head: hinge of the upper fork against the frame about the steering axis
//     (steering head - fork foot), stops at ±π/4;
//   - fork slider: 0 at full extension, negative when compressed, stops at -travel and 0;
//   - swingarm: 0 at full extension, negative when compressed, stops at -range and 0;
//   - rider mount: hinge-2 anchored 50 ft ahead of the bike, so turning about its second axis
//     moves the rider body almost straight up and down.
#include "bike/bike_def.h"
#include "bike/physics_world.h"
#include "bike/rider.h"
#include "core/math.h"

struct ShapeCache;

struct RiderDef {
    const char* bike_name = "";  // an unknown name falls back as find_bike_def does
    int slot = kNoSlot;          // 0..159
    bool simulated = true;
    RiderGear gear;
    ShapeCache* shapes = nullptr;  // where the bodies' collision shapes come from; null: none
    const RiderAppearanceOps* appearance = nullptr;  // the renderer's loader; null: none
};

// A new rider, reset and standing at its bike coordinates; null for a slot outside 0..159.
Rider* create_rider(PhysicsWorld& physics, const RiderDef& def);

// Every body back at its starting place with the identity rotation and no motion; controls,
// gear, engine, timing and the fall state cleared; solidity 1; the rider body back on the bike.
void reset_rider(Rider& rider);

// The rider body back in its seat after a fall: at the rider centre relative to the frame,
// turned and moving with the frame, and joint 5 attached again.
void seat_rider(Rider& rider);

// A turn by `angle` about the axis (ax, ay, az) through the world origin, applied to every body
// (positions, rotations and velocities). Used on a freshly reset rider to face it.
void orient_rider(Rider& rider, double ax, double ay, double az, double angle);

// Moves every body by the offset.
void move_rider(Rider& rider, double dx, double dy, double dz);

// Destroys the joints and bodies and releases the appearance. Accepts null.
void free_rider(Rider* rider);

// Re-masses the frame and rider bodies for a share d (clamped to 0.33..0.5) of the rider's mass
// carried by the rider body; the frame carries the rest.
void set_mass_distribution(Rider& rider, float d);

// Where body `body` starts, in bike coordinates.
Vec3 body_start_position(const BikeDef& def, RiderBody body);

// The wheel's mass: a hub sphere and sixteen tyre spheres spread round the axle.
void wheel_mass(const WheelDef& wheel, dMass& out);
