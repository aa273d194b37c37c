#pragma once
// The rigid-body world that every rider lives in, created once at start-up. Gravity is
// (0, -32, 0) ft/s²; error reduction and constraint force mixing stay at the library's defaults.
// Contact joints and the per-tic motor joints go into one group that is emptied after every step,
// so each lives for exactly one step.
#include <ode/ode.h>

#include "core/tic.h"
#include "core/math.h"

struct PhysicsWorld {
    dWorldID world = nullptr;
    dJointGroupID contacts = nullptr;
    int sphere_contacts = 0;  // sphere contact joints in the group, against the step's cap
};

// Initialises the library (one world at a time) and creates the world and the contact group.
PhysicsWorld create_physics_world();
void destroy_physics_world(PhysicsWorld& physics);

// One tic: a single world step, then the contact group is emptied.
void step_physics_world(PhysicsWorld& physics);
// Drops the contact joints made for a step that will not be taken.
void empty_contact_group(PhysicsWorld& physics);

// A point fixed in `body`, given in the body's own coordinates, in the world.
Vec3 world_point(dBodyID body, Vec3 local);
// The world velocity of the body's material at world point `p`; zero for no body.
Vec3 point_velocity(dBodyID body, Vec3 p);
