#pragma once
// A rider's contacts for one tic: its tyres and collision spheres against the ground, its shapes
// against statues and starting-gate segments, and against other riders. Every touch becomes a
// contact joint in the world's contact group (or, between riders already in contact this tic,
// a pair of capped forces), so it acts for exactly the next world step.
//
// Part bits name a rider's bodies in contact results: bit (1 << body), so 1 frame, 2 front
// wheel, 4 rear wheel, 8 upper fork, 16 lower fork, 32 swingarm, 64 rider.
#include <cstdint>
#include <vector>

#include "bike/physics_world.h"
#include "bike/rider.h"
#include "core/math.h"
#include "track/statues.h"
#include "track/terrain_contact.h"

inline constexpr uint32_t part_bit(RiderBody body) { return 1u << body; }

// What the contact pass needs from the race. The race keeps one, so that the statue merge list
// keeps its storage from tic to tic.
struct ContactScene {
    ContactJoints joints;
    const HeightField* terrain = nullptr;
    StatueTable* statues = nullptr;  // touch tics are written; null: no statues
    int32_t tic = 0;
    std::vector<int> nearby_statues;  // scratch
};

inline ContactJoints contact_joints(PhysicsWorld& physics) {
    return {physics.world, physics.contacts, &physics.sphere_contacts};
}

// How two touching shapes push each other apart: a contact joint, a pair of forces (for riders
// already in contact with someone this tic), or not at all (only report the touch).
enum class ShapeContactMode { Joint, Force, Test };

// A collision shape where it stands this tic: on a body, or fixed in the world.
struct PlacedShape {
    const CollisionShape* shape = nullptr;  // null: nothing to collide
    dBodyID body = nullptr;                 // null: part of the static world
    Vec3 position;
    dMatrix3 rotation = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
};

PlacedShape body_shape(const Rider& rider, RiderBody body);
// A statue's shape at its position; one that turns to face the viewer collides unturned.
PlacedShape statue_shape(const Statue& statue);

// Every sphere of `a` against every sphere of `b`. True when any pair touches.
bool collide_shapes(ContactJoints joints, const PlacedShape& a, const PlacedShape& b,
                    ShapeContactMode mode);

// A shape against a tyre: each sphere meets the rim point nearest it, a sphere of the tube's
// radius on the wheel body. A wheel with no ground contact this tic takes the deepest of these
// touches as its contact, so the tyre's readers see it touching.
bool collide_shape_with_wheel(ContactJoints joints, const PlacedShape& a, WheelContact& wheel,
                              ShapeContactMode mode);

// Rider A against rider B: A's parts, front wheel first, against B's tyres and then B's other
// shapes. The result is the bit set of B's parts that A touched. When they touch, both riders
// note the tic and their bump timers are set. `one_sided` is the online form, in which the
// local rider A only feels B's front where A's back meets it.
uint32_t collide_riders(ContactJoints joints, Rider& a, Rider& b, int32_t tic, bool one_sided);

// How far from its frame's position a part of the rider can touch another rider (its shapes'
// bounding spheres and its tyres): riders whose frames are at least the sum of their reaches
// apart cannot touch. Not finite for a rider whose numbers have run away.
double rider_contact_reach(const Rider& rider);

// The bump timers after riders A and B touched: `touched[i]` holds the bits of B's parts that
// A's body i met.
void set_bump_timers(Rider& a, Rider& b, const uint32_t touched[kRiderBodyCount]);

// What a contact step found: the rider's parts that touched (the ground, for the ground
// contacts), and whether the rider must crash; the caller runs the crash.
struct RiderContactResult {
    uint32_t parts = 0;
    bool touched = false;
    bool crash = false;
};

// A static shape (a statue, a gate segment) against the rider's parts, in joint mode. The rider
// crashes when its own body hits it at more than 20 ft/s while riding.
RiderContactResult collide_rider_with_static(ContactJoints joints, Rider& rider,
                                             const PlacedShape& shape);

// A statue with a shape against the rider; a touch sets the statue's touch tic. Used for the
// statues near a rider and for the starting-gate segments.
RiderContactResult touch_statue(ContactScene& scene, Rider& rider, int statue);

// The collision spheres of the frame, the forks, the swingarm and the rider body against the
// ground. The rider crashes when its body's spheres touch while it is upside down and moving
// faster than 5 ft/s.
RiderContactResult body_terrain_contacts(ContactScene& scene, Rider& rider);

// A simulated rider's contacts with the world for one tic: both tyres (friction scaled by
// `grip_factor`), the body spheres, and the statues within 6 ft of the frame. `touched` tells
// whether a tyre or a sphere touched the ground. A rider whose bodies are no longer finite
// numbers is reset at its start position first, so it cannot poison the shared world.
RiderContactResult rider_world_contacts(ContactScene& scene, Rider& rider, double grip_factor);

// Whether every body of the rider has finite numbers for its state.
bool rider_state_finite(const Rider& rider);
