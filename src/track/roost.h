#pragma once
// Roost: the dirt a spinning or sliding tyre throws, and the water a tyre moving through a splash
// surface throws to both sides. Each tile type carries up to four roost sets saying what its
// ground throws. Every race tic both wheels of every rider emit particles from their ground
// contact; the particles fly ballistically with drag, grow and fade, and die when they fall back
// below the ground. Each particle is shown through its own billboard among the first 2000 of the
// track's billboard table; the scene draws those like any other billboard.
//
// The pool is fixed: 2000 particles on two intrusive singly linked lists (free and active), so
// emitting and moving roost never allocates. Every random number comes from the race's generator,
// so every copy of a race, and a demo's playback, throws the same roost.
#include <array>
#include <cstdint>

#include "core/race_random.h"
#include "track/billboards.h"
#include "track/terrain_contact.h"
#include "track/tile_info.h"

inline constexpr int kRoostParticles = kRoostBillboards;
inline constexpr int32_t kNoParticle = -1;

// Angle limits of the spray round the tyre: the front wheel throws from a narrow arc, the rear
// from wherever its spin carries the dirt.
inline constexpr float kFrontRoostAngle = 0.3926991f;  // pi/8
inline constexpr float kRearRoostAngle = 6.2831855f;   // 2 pi

struct RoostParticle {
    float position[3] = {0, 0, 0};  // world, feet
    float velocity[3] = {0, 0, 0};  // feet per second
    int32_t billboard = 0;          // its quad in the billboard table
    // What the particle keeps of the roost set that threw it: the set's own record may go with
    // the track while the particle is in the air.
    float grow = 0;             // feet of height per second
    float drag = 0;             // per second
    int8_t fade[4] = {0, 0, 0, 0};  // colour change per tic
    int32_t next = kNoParticle; // the next particle of its list
};

struct RoostPool {
    std::array<RoostParticle, kRoostParticles> particles;
    int32_t free_head = kNoParticle;
    int32_t active_head = kNoParticle;  // newest first
    int32_t active_count = 0;
};

// Every particle goes back to the free list in pool order, bound to its own billboard, and the
// billboards it owned are hidden. Runs at every race reset.
void reset_roost(RoostPool& pool, BillboardTable& billboards);

// How many particles each roost set of a wheel may throw this tic at roost density `frequency`
// (0..1000): frequency / 100, plus one with probability (frequency mod 100) / 100. Density 0
// (roost off, or a skip catching up) throws none and draws nothing.
int roost_budget(int frequency, RaceRandom& random);

// Where a wheel's roost lands: the pool, the billboards that show it, and the ground it comes
// from and falls back to.
struct RoostWorld {
    RoostPool& pool;
    BillboardTable& billboards;
    const HeightField& ground;
};

// One wheel's roost for this tic, from its contact record (brought up to date this tic), with
// `budget` from roost_budget and the spray's angle limit round the tyre.
void emit_wheel_roost(RoostWorld world, RaceRandom& random, const WheelContact& wheel, int budget,
                      float angle_limit, int32_t tic);

// A particle of `set` at `position` moving at `velocity`. False when every particle is in the air
// (the particle is simply not made) or the motion is not a usable number.
bool spawn_particle(RoostPool& pool, BillboardTable& billboards, Vec3 position, Vec3 velocity,
                    const RoostParams& set);

// One tic of flight for every particle in the air: gravity and drag, growth and fade, and death
// once it falls below the ground. A rising particle never dies, and a faded one flies on until
// it lands.
void advance_roost(RoostWorld world);
