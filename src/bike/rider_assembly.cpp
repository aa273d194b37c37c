/*
 * Builds a bike and its rider from a BikeDef as seven ODE bodies joined by six joints, and moves
 * the finished set as a whole. create_rider works in a fixed order: it works out each body's mass,
 * places every body at its start position in bike coordinates with the identity rotation, and only
 * then creates the joints, whose anchors are given in those same coordinates. After that it fills
 * the wheel contacts, loads the collision shapes and the appearance, and applies the stock setup.
 * reset_rider, seat_rider, orient_rider and move_rider later change body states in place and keep
 * the joints and masses.
 */
#include "bike/rider_assembly.h"

#include <cmath>

#include "bike/bike_def.h"
#include "bike/rider_appearance.h"
#include "core/strings.h"
#include "platform/log.h"
#include "track/collision_shape.h"

namespace {

constexpr double kQuarterTurn = 0.78539816;      // the steering stops
constexpr double kTyreElementAngle = 0.39269908;  // 2π / 16
// Negative because z grows toward the rear, so this anchor lies 50 ft ahead of the bike.
constexpr double kRiderMountAheadZ = -50.0;

void add_mass(dMass& total, const dMass& part) { dMassAdd(&total, &part); }

void rotate_mass_about_x(dMass& mass, double angle) {
    dMatrix3 r;
    dRFromAxisAndAngle(r, 1, 0, 0, angle);
    dMassRotate(&mass, r);
}

// Both fork tubes as capsules along the steering axis; bodies 3 and 4 each get this mass.
void fork_mass(const BikeDef& def, dMass& out) {
    dMass tube;
    dMassSetCapsuleTotal(&tube, def.fork_mass * 0.5, 2, def.fork_spacing * 0.125,
                         def.fork_length * 2.0 / 3.0);
    out = tube;
    dMassTranslate(&out, def.fork_spacing * 0.5, 0, 0);
    dMass left = tube;
    dMassTranslate(&left, -def.fork_spacing * 0.5, 0, 0);
    add_mass(out, left);
    Vec3 down = to_vec3(def.fork_foot) - to_vec3(def.steering_head);
    // Tilts the pair about x from vertical toward the steering axis. For example, down = (0, -2,
    // -0.5) gives atan(0.25) ≈ 0.245 rad.
    rotate_mass_about_x(out, std::atan(down.z / down.y));
}

// Two side boxes along the line from the pivot to the rear axle.
void swingarm_mass(const BikeDef& def, dMass& out) {
    Vec3 arm = to_vec3(def.rear_wheel.axle) - to_vec3(def.swingarm_pivot);
    double w = def.frame_box[0];
    dMass side;
    // Each side box is given def.swingarm_mass. It is w/4 square in section and as long as the
    // pivot-to-axle line along z.
    dMassSetBoxTotal(&side, def.swingarm_mass, w / 4, w / 4, length(arm));
    out = side;
    dMassTranslate(&out, w * 0.5, 0, 0);
    dMass left = side;
    dMassTranslate(&left, -w * 0.5, 0, 0);
    add_mass(out, left);
    // Turns the boxes from lying along z onto the pivot-to-axle line.
    rotate_mass_about_x(out, -std::atan(arm.y / arm.z));
}

// Splits the rider's mass by d. The rider body gets d of it, and the frame box carries the rest on
// top of its own mass. With d = 1/3 and rider_mass 150, the rider sphere has 50 and the frame has
// frame_mass + 100, so the total is the same for any d.
void frame_and_rider_masses(const BikeDef& def, double d, dMass& frame, dMass& rider) {
    dMassSetBoxTotal(&frame, def.frame_mass + (1.0 - d) * def.rider_mass, def.frame_box[0],
                     def.frame_box[1], def.frame_box[2]);
    dMassSetSphereTotal(&rider, d * def.rider_mass, 1.0);
}

// Clears the force and torque accumulators as well, so nothing queued before a reset acts on the
// next step.
void place_body(dBodyID body, Vec3 position) {
    dMatrix3 identity;
    dRSetIdentity(identity);
    dBodySetPosition(body, position.x, position.y, position.z);
    dBodySetRotation(body, identity);
    dBodySetLinearVel(body, 0, 0, 0);
    dBodySetAngularVel(body, 0, 0, 0);
    dBodySetForce(body, 0, 0, 0);
    dBodySetTorque(body, 0, 0, 0);
}

// The bodies must already stand at their start poses. The anchors and axes are world coordinates
// that ODE fixes against the bodies' current placement.
void create_joints(Rider& rider, dWorldID world, const BikeDef& def) {
    dBodyID* b = rider.bodies;
    dJointID* j = rider.joints;
    // Points from the fork foot up to the steering head. Both the steering hinge and the fork
    // slider use it.
    Vec3 steering_axis = to_vec3(def.steering_head) - to_vec3(def.fork_foot);

    j[JointFrontAxle] = dJointCreateHinge(world, nullptr);
    // The lower fork is attached first and the wheel second. The axle-angle convention in
    // rider_assembly.h depends on this order.
    dJointAttach(j[JointFrontAxle], b[BodyLowerFork], b[BodyFrontWheel]);
    dJointSetHingeAnchor(j[JointFrontAxle], def.front_wheel.axle[0], def.front_wheel.axle[1],
                         def.front_wheel.axle[2]);
    dJointSetHingeAxis(j[JointFrontAxle], 1, 0, 0);

    j[JointRearAxle] = dJointCreateHinge(world, nullptr);
    dJointAttach(j[JointRearAxle], b[BodySwingarm], b[BodyRearWheel]);
    dJointSetHingeAnchor(j[JointRearAxle], def.rear_wheel.axle[0], def.rear_wheel.axle[1],
                         def.rear_wheel.axle[2]);
    dJointSetHingeAxis(j[JointRearAxle], 1, 0, 0);

    j[JointSteeringHead] = dJointCreateHinge(world, nullptr);
    dJointAttach(j[JointSteeringHead], b[BodyUpperFork], b[BodyFrame]);
    dJointSetHingeAnchor(j[JointSteeringHead], def.steering_head[0], def.steering_head[1],
                         def.steering_head[2]);
    dJointSetHingeAxis(j[JointSteeringHead], steering_axis.x, steering_axis.y, steering_axis.z);
    dJointSetHingeParam(j[JointSteeringHead], dParamLoStop, -kQuarterTurn);
    dJointSetHingeParam(j[JointSteeringHead], dParamHiStop, kQuarterTurn);

    j[JointFork] = dJointCreateSlider(world, nullptr);
    dJointAttach(j[JointFork], b[BodyUpperFork], b[BodyLowerFork]);
    dJointSetSliderAxis(j[JointFork], steering_axis.x, steering_axis.y, steering_axis.z);
    dJointSetSliderParam(j[JointFork], dParamBounce, 0);
    // The slider can only compress, down to -fork_travel, from full extension at 0.
    dJointSetSliderParam(j[JointFork], dParamLoStop, -def.fork_travel);
    dJointSetSliderParam(j[JointFork], dParamHiStop, 0);

    j[JointSwingarmPivot] = dJointCreateHinge(world, nullptr);
    dJointAttach(j[JointSwingarmPivot], b[BodySwingarm], b[BodyFrame]);
    dJointSetHingeAnchor(j[JointSwingarmPivot], def.swingarm_pivot[0], def.swingarm_pivot[1],
                         def.swingarm_pivot[2]);
    dJointSetHingeAxis(j[JointSwingarmPivot], 1, 0, 0);
    dJointSetHingeParam(j[JointSwingarmPivot], dParamBounce, 0);
    dJointSetHingeParam(j[JointSwingarmPivot], dParamLoStop, -def.linkage[LinkageRange]);
    dJointSetHingeParam(j[JointSwingarmPivot], dParamHiStop, 0);

    j[JointRiderMount] = dJointCreateHinge2(world, nullptr);
    dJointAttach(j[JointRiderMount], b[BodyRider], b[BodyFrame]);
    // x is 0 and y is at the rider centre's height.
    dJointSetHinge2Anchor(j[JointRiderMount], 0, def.rider_centre[1], kRiderMountAheadZ);
    // ODE normalises this axis. Its low and high stops are both 0, which locks rotation about it,
    // so the rider body turns only about axis2 (x).
    const dReal axis1[3] = {0, 1, 1};
    const dReal axis2[3] = {1, 0, 0};
    dJointSetHinge2Axes(j[JointRiderMount], axis1, axis2);
    dJointSetHinge2Param(j[JointRiderMount], dParamLoStop, 0);
    dJointSetHinge2Param(j[JointRiderMount], dParamHiStop, 0);

    // ODE keeps these pointers into rider.feedback, which is why a Rider must not move after this.
    for (int i = 0; i < kRiderJointCount; ++i) dJointSetFeedback(j[i], &rider.feedback[i]);
}

// Null is kept as null, so that texture name still means the bike's default.
const char* intern_or_null(const char* text) { return text ? intern_string(text) : nullptr; }

// Each body's shape by the file name its bike gives. A file that is missing or malformed leaves
// that body without collision; it is logged the first time the cache meets it.
void load_body_shapes(Rider& rider, ShapeCache& cache, const BikeDef& bike) {
    const char* names[kRiderBodyCount] = {};
    names[BodyFrame] = bike.frame_shape;
    names[BodyFrontWheel] = bike.front_wheel_shape;
    names[BodyRearWheel] = bike.rear_wheel_shape;
    names[BodyUpperFork] = bike.fork_upper_shape;
    names[BodyLowerFork] = bike.fork_lower_shape;
    names[BodySwingarm] = bike.swingarm_shape;
    names[BodyRider] = bike.rider_shape;
    for (int i = 0; i < kRiderBodyCount; ++i) {
        size_t known = cache.entries.size();
        rider.shapes[i] = load_shape(cache, names[i]);
        // The cache gains an entry only on the first lookup of a name. A later failed lookup of
        // that name returns null without growing it, so the message is logged once per name.
        if (!rider.shapes[i] && cache.entries.size() > known)
            log_printf("No collision shape from '%s': that part of the bike does not collide\n",
                       names[i]);
    }
}

}  // namespace

Vec3 body_start_position(const BikeDef& def, RiderBody body) {
    switch (body) {
    case BodyFrame: return to_vec3(def.frame_centre);
    case BodyFrontWheel: return to_vec3(def.front_wheel.axle);
    case BodyRearWheel: return to_vec3(def.rear_wheel.axle);
    case BodyUpperFork: return to_vec3(def.steering_head);
    case BodyLowerFork: return to_vec3(def.fork_foot);
    case BodySwingarm: return to_vec3(def.swingarm_centre);
    case BodyRider:
    // Both the rider body and the count sentinel fall through to the rider centre.
    case kRiderBodyCount: break;
    }
    return to_vec3(def.rider_centre);
}

void wheel_mass(const WheelDef& wheel, dMass& out) {
    // The hub is a sphere at the axle. Around it go 16 tyre spheres, each with tyre_mass/16
    // (0.0625) at ring_radius. Each is rotated a further 2π/16 about x, so together they make a
    // ring in the y-z plane.
    dMassSetSphereTotal(&out, wheel.hub_mass, wheel.hub_radius);
    dMass element;
    dMassSetSphereTotal(&element, wheel.tyre_mass * 0.0625, wheel.tube_radius);
    dMassTranslate(&element, 0, wheel.ring_radius, 0);
    dMatrix3 step;
    dRFromAxisAndAngle(step, 1, 0, 0, kTyreElementAngle);
    for (int k = 0; k < 16; ++k) {
        add_mass(out, element);
        dMassRotate(&element, step);
    }
    // The elements balance round the axle; the last bits of rounding would put the centre of
    // mass a hair off the body's origin, where the library insists it be.
    out.c[0] = out.c[1] = out.c[2] = 0;
}

Rider* create_rider(PhysicsWorld& physics, const RiderDef& def) {
    // An out-of-range slot returns before anything is allocated or created in the world.
    if (def.slot < 0 || def.slot >= kRiderSlots) return nullptr;
    Rider* rider = new Rider{};
    rider->slot = def.slot;
    rider->simulated = def.simulated;
    rider->bike = find_bike_def(def.bike_name);
    rider->gear_names = {intern_or_null(def.gear.body_texture),
                         intern_or_null(def.gear.head_texture),
                         intern_or_null(def.gear.bike_texture),
                         intern_or_null(def.gear.wheel_texture),
                         intern_string(def.gear.number ? def.gear.number : "")};
    const BikeDef& bike = bike_def(rider->bike);

    dMass masses[kRiderBodyCount];
    wheel_mass(bike.front_wheel, masses[BodyFrontWheel]);
    wheel_mass(bike.rear_wheel, masses[BodyRearWheel]);
    fork_mass(bike, masses[BodyUpperFork]);
    // Both fork bodies get the same mass.
    masses[BodyLowerFork] = masses[BodyUpperFork];
    swingarm_mass(bike, masses[BodySwingarm]);
    frame_and_rider_masses(bike, rider->mass_distribution, masses[BodyFrame], masses[BodyRider]);

    rider->mass_value = 0;
    for (int i = 0; i < kRiderBodyCount; ++i) {
        dBodyID body = dBodyCreate(physics.world);
        dBodySetMass(body, &masses[i]);
        place_body(body, body_start_position(bike, RiderBody(i)));
        rider->bodies[i] = body;
        // mass_value is the sum of all seven masses. set_mass_distribution only moves mass between
        // the frame and the rider body, so this sum stays valid.
        rider->mass_value += float(masses[i].mass);
    }
    // Fast-spinning wheels need the finite rotation update.
    dBodySetFiniteRotationMode(rider->bodies[BodyFrontWheel], 1);
    dBodySetFiniteRotationMode(rider->bodies[BodyRearWheel], 1);

    // This comes after every body is placed, as create_joints requires.
    create_joints(*rider, physics.world, bike);
    const WheelDef* wheel_defs[kRiderWheelCount] = {&bike.front_wheel, &bike.rear_wheel};
    const RiderBody wheel_bodies[kRiderWheelCount] = {BodyFrontWheel, BodyRearWheel};
    for (int w = 0; w < kRiderWheelCount; ++w) {
        WheelContact& wheel = rider->wheels[w];
        wheel.body = rider->bodies[wheel_bodies[w]];
        wheel.axle = {1, 0, 0};
        wheel.ring_radius = wheel_defs[w]->ring_radius;
        wheel.tube_radius = wheel_defs[w]->tube_radius;
    }
    if (def.shapes) load_body_shapes(*rider, *def.shapes, bike);

    rider->appearance_ops = def.appearance;
    // The appearance loader sees the interned gear names. It runs before the setup and reset, and
    // it is skipped when the ops or their load is null.
    if (def.appearance && def.appearance->load) def.appearance->load(*rider, bike, rider->gear_names);
    stock_setup(*rider);
    reset_rider(*rider);
    return rider;
}

void reset_rider(Rider& rider) {
    const BikeDef& bike = bike_def(rider.bike);
    // Restores the same start poses the joints were created at, with identity rotations.
    for (int i = 0; i < kRiderBodyCount; ++i)
        place_body(rider.bodies[i], body_start_position(bike, RiderBody(i)));

    rider.controls = ControlState{};
    rider.gear = 0;
    rider.engine_speed = 0;
    rider.clutch_phase = 0;
    rider.gates_passed = 0;
    rider.gate_crossings.clear();
    rider.solidity = 1.0f;
    rider.down_tics = 0;
    rider.crash_count = 0;
    rider.dab_amount = 0;
    rider.bump_timer = 0;
    rider.last_rider_contact_tic = kNeverTic;
    rider.ground_touched = false;
    rider.wheel_probe_tic = -1;
    rider.last_airborne_tic = rider.last_landing_tic = kNeverTic;
    rider.landing_damping = 1;
    rider.steer_slide = 0;
    rider.finished_dab = false;
    for (Vec3& v : rider.rider_velocity_history) v = {};
    for (RiderFoot& foot : rider.feet) foot = {};
    for (WheelContact& wheel : rider.wheels) {
        wheel.point = wheel.velocity = {};
        wheel.normal = {0, 1, 0};
        wheel.depth = 0;
        wheel.feedback = dJointFeedback{};
    }

    // Puts the rider body back on the mount, which may have been detached by a fall.
    dJointAttach(rider.joints[JointRiderMount], rider.bodies[BodyRider], rider.bodies[BodyFrame]);
    for (dJointFeedback& feedback : rider.feedback) feedback = dJointFeedback{};
}

void seat_rider(Rider& rider) {
    const BikeDef& def = bike_def(rider.bike);
    dBodyID frame = rider.bodies[BodyFrame];
    dBodyID body = rider.bodies[BodyRider];
    // The seat is the rider centre's offset from the frame centre in bike coordinates. Both the
    // position and the velocity are read at that point of the frame, so the velocity includes the
    // frame's spin.
    Vec3 seat = to_vec3(def.rider_centre) - to_vec3(def.frame_centre);
    dVector3 p, v;
    dBodyGetRelPointPos(frame, seat.x, seat.y, seat.z, p);
    dBodyGetRelPointVel(frame, seat.x, seat.y, seat.z, v);
    const dReal* spin = dBodyGetAngularVel(frame);
    dBodySetPosition(body, p[0], p[1], p[2]);
    dBodySetRotation(body, dBodyGetRotation(frame));
    dBodySetLinearVel(body, v[0], v[1], v[2]);
    dBodySetAngularVel(body, spin[0], spin[1], spin[2]);
    // The mount is attached only after the rider body matches the frame, so it rejoins without a
    // jump.
    dJointAttach(rider.joints[JointRiderMount], body, frame);
}

void orient_rider(Rider& rider, double ax, double ay, double az, double angle) {
    dMatrix3 turn;
    dRFromAxisAndAngle(turn, ax, ay, az, angle);
    for (dBodyID body : rider.bodies) {
        // Positions turn about the world origin, not about each body, so the bike keeps its shape.
        // Velocities and spins turn with them.
        Vec3 position = rotate(turn, to_vec3(dBodyGetPosition(body)));
        Vec3 velocity = rotate(turn, to_vec3(dBodyGetLinearVel(body)));
        Vec3 spin = rotate(turn, to_vec3(dBodyGetAngularVel(body)));
        dMatrix3 rotation;
        // The turn is applied on the left, on top of each body's current rotation.
        dMultiply0_333(rotation, turn, dBodyGetRotation(body));
        dBodySetPosition(body, position.x, position.y, position.z);
        dBodySetRotation(body, rotation);
        dBodySetLinearVel(body, velocity.x, velocity.y, velocity.z);
        dBodySetAngularVel(body, spin.x, spin.y, spin.z);
    }
}

void move_rider(Rider& rider, double dx, double dy, double dz) {
    for (dBodyID body : rider.bodies) {
        const dReal* p = dBodyGetPosition(body);
        // Only positions change; velocities and rotations are kept.
        dBodySetPosition(body, p[0] + dx, p[1] + dy, p[2] + dz);
    }
}

void free_rider(Rider* rider) {
    if (!rider) return;
    // The appearance is released first, while the rider is still whole.
    if (const RiderAppearanceOps* ops = rider->appearance_ops; ops && ops->release)
        ops->release(*rider);
    // Joints are destroyed before the bodies they join. Null entries are skipped.
    for (dJointID joint : rider->joints)
        if (joint) dJointDestroy(joint);
    for (dBodyID body : rider->bodies)
        if (body) dBodyDestroy(body);
    delete rider;
}

void set_mass_distribution(Rider& rider, float d) {
    // The negated test also catches NaN, which becomes 0.33. For example, 0.2 → 0.33 and 0.7 →
    // 0.5.
    if (!(d >= 0.33f)) d = 0.33f;
    if (d > 0.5f) d = 0.5f;
    rider.mass_distribution = d;
    dMass frame, body;
    // Only the frame and rider bodies are re-massed. Their sum is unchanged, so mass_value stays
    // correct.
    frame_and_rider_masses(bike_def(rider.bike), d, frame, body);
    dBodySetMass(rider.bodies[BodyFrame], &frame);
    dBodySetMass(rider.bodies[BodyRider], &body);
}
