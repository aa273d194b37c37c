#pragma once
// The rider on the bike and the assists that make a bike rideable from a keyboard or a pad.
//
// The rider body (body 6) sits on the frame through joint 5 and two soft springs (contact joints
// rebuilt every tic) whose rest point the sit/dab and lean controls move. Around the physics sit
// the assists: the steering model (bike/steering.h), dabbing a foot and holding a stopped bike,
// walking it backwards and turning it back toward the course after a fall. A rider thrown off
// (`crash`) lies down for a while, walks back and remounts.
//
// Signs, used by every assist and by the computer riders:
//   - roll > 0 when the bike leans to the rider's left (its right side up), < 0 leaning right;
//   - the frame's roll rate, its angular velocity about its own z axis (which points to the
//     rear), is roll's rate of change: positive while the bike rolls further to the left;
//   - the steering angle and a steering torque are positive turning the handlebars left, about
//     the steering axis (steering head - fork foot, pointing up);
//   - steer > 0 asks for a right turn: arcade and lean-rate steering lean the bike right, and at
//     speed the steering torque it gives turns the bars left first, which leans the bike right.
// So the assists right a leaning bike by steering into the lean, the foot goes down on the side
// the bike leans to, and a lean grows while roll and roll rate have the same sign.
#include <cstdint>
#include <functional>

#include "bike/rider.h"
#include "track/terrain_contact.h"

struct HeightField;
struct TimingGates;

// Knock-out times (tics) a server may set, indexed by the rider's crash count (at most 15).
inline constexpr int kKnockoutEntries = 16;

// What a rider's physics update needs from the race around it.
struct RiderScene {
    ContactJoints joints;  // per-tic joints go into the world's contact group
    const HeightField* terrain = nullptr;
    const TimingGates* gates = nullptr;  // null or inactive: a track without timing
    int32_t tic = 0;
    int32_t start_tic = 0;  // the gate drop
    // When the race leader crossed the race's final gate; kNeverTic while nobody has finished.
    int32_t leader_finish_tic = kNeverTic;
    const int32_t* knockout = nullptr;  // kKnockoutEntries tic counts; null: all 0 (offline)
    // Where a fallen rider's bike is turned to face; the race knows the course (its lines and
    // gates). Empty, or false returned: the bike is not turned.
    std::function<bool(const Rider& rider, Vec3& target)> realign_target = nullptr;
};

// Everything the rider does in one tic, in this order: air time, the ejection check, the fall
// and remount, sitting and dabbing, the mount springs, the suspension, the steering, the dab
// support, the drivetrain and the steering damping, then the feet. A rider at or below solidity
// 0.25 is posed elsewhere: only its feet move. Leaves forces, torques and per-tic joints for the
// next world step.
void rider_physics_tic(const RiderScene& scene, Rider& rider);

// The rider is thrown off the bike: joint 5 lets go, the feet start from where they were and
// the rider stays down for 4 s after its body comes to rest, plus the knock-out time. Nothing
// happens while the rider is already down or just ran into another rider (bump_timer < 0).
void crash(const RiderScene& scene, Rider& rider);

// How hard the rider may be shaken before being thrown off, as a multiple of the plain limits
// (31 ft/s between the rider and the seat, 1376 ft/s² of jolt): 1.5, dropping toward 1.0 for a
// moment after landing from a long jump (air time beyond 0.559 s, fully from 0.685 s) for the
// first 0.125 s on the ground and back to 1.5 by 0.25 s.
double ejection_tolerance(const Rider& rider, int32_t tic);

// The frame's roll (see the signs above), -π/2..π/2: leaning over by more than a quarter turn
// reads as the matching lean below it.
double roll_angle(dBodyID body);

// Friction scale of the tyres: 1, or in arcade mode falling to 0.625 at 45° of lean and beyond.
double grip_factor(const Rider& rider);
