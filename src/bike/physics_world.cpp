#include "bike/physics_world.h"

PhysicsWorld create_physics_world() {
    dInitODE2(0);
    PhysicsWorld physics;
    physics.world = dWorldCreate();
    dWorldSetGravity(physics.world, 0, -32, 0);
    dWorldSetAutoDisableFlag(physics.world, 0);
    // The solver's working memory is reserved for a crowded field at once and grows by half
    // when it must, so a race's tics do not wait on the heap each time a pack bunches up.
    dWorldStepReserveInfo reserve{};
    reserve.struct_size = sizeof reserve;
    reserve.reserve_factor = 1.5f;
    reserve.reserve_minimum = 4u << 20;
    dWorldSetStepMemoryReservationPolicy(physics.world, &reserve);
    physics.contacts = dJointGroupCreate(0);
    return physics;
}

void destroy_physics_world(PhysicsWorld& physics) {
    if (!physics.world) return;
    dJointGroupDestroy(physics.contacts);
    dWorldDestroy(physics.world);
    dCloseODE();
    physics = PhysicsWorld{};
}

void step_physics_world(PhysicsWorld& physics) {
    // dWorldStep, not the iterative stepper: that one draws from the library's global random
    // generator, and the race must be a pure function of its inputs.
    dWorldStep(physics.world, kTicSeconds);
    empty_contact_group(physics);
}

void empty_contact_group(PhysicsWorld& physics) {
    dJointGroupEmpty(physics.contacts);
    physics.sphere_contacts = 0;
}

Vec3 world_point(dBodyID body, Vec3 local) {
    dVector3 p;
    dBodyGetRelPointPos(body, local.x, local.y, local.z, p);
    return to_vec3(p);
}

Vec3 point_velocity(dBodyID body, Vec3 p) {
    if (!body) return {};
    dVector3 v;
    dBodyGetPointVel(body, p.x, p.y, p.z, v);
    return to_vec3(v);
}
