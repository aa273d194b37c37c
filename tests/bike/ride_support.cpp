/*
 * Drives a single rider over a height field for bike tests: Ride owns the ground, the collision
 * shape cache, the physics world, the gates and the statues, and wires them into a contact state
 * and a scene. step feeds the held input to the rider's controls, resolves world contacts, steps
 * the physics world and then runs the rider's physics tic. ride repeats step at 128 tics per
 * second, with a callback before each tic. launch and lean change the bike's state directly so
 * that a test can start moving or tilted.
 */
#include "ride_support.h"

#include <cmath>

#include "bike/bike_def.h"
#include "bike/drivetrain.h"
#include "bike/rider_assembly.h"
#include "bike/suspension.h"
#include "standard_shapes.h"

namespace {

// The race turns a fallen bike toward the course; here, toward the rider's next gate.
bool next_gate(const TimingGates& gates, const Rider& rider, Vec3& target) {
    // Returns false when the gate index falls outside the checkpoint list, and the target is then
    // left unchanged.
    int checkpoint = gate_of(gates, rider.gates_passed);
    if (checkpoint < 0 || size_t(checkpoint) >= gates.checkpoints.size()) return false;
    const float* centre = gates.checkpoints[size_t(checkpoint)].centre;
    target = {centre[0], centre[1], centre[2]};
    return true;
}

}  // namespace

// A flat ground of a single tile.
HeightField level_dirt() {
    HeightField ground;
    init_height_field(ground, 8, 8.0f, 0.0f, 0.0f);
    ground.tiles.assign(1, TileInfo{});
    finish_height_field(ground);
    return ground;
}

// Each standard shape is cached under "@" plus its file name. The bounding radius is the farthest
// extent of any primitive from the origin: its centre's distance plus its radius.
void add_standard_shapes(ShapeCache& cache) {
    for (const StandardShape& shape : standard_shapes(bike_def(0))) {
        auto loaded = std::make_unique<CollisionShape>();
        loaded->name = "@" + shape.file;
        loaded->primitives = shape.primitives;
        for (const ShapePrimitive& p : shape.primitives) {
            float reach = std::sqrt(p.centre[0] * p.centre[0] + p.centre[1] * p.centre[1] +
                                    p.centre[2] * p.centre[2]) + p.radius;
            loaded->bounding_radius = std::fmax(loaded->bounding_radius, reach);
        }
        cache.entries.push_back({loaded->name, std::move(loaded)});
    }
}

// contacts, scene and the realign lambda refer to this object's own members. The shape cache is
// filled before create_rider reads it. The setup is applied before the rider is placed, and the
// start position is recorded from where it ends up.
Ride::Ride(HeightField terrain, const char* bike, BikeSetup* setup, Vec3 at, double heading)
    : ground(std::move(terrain)) {
    add_standard_shapes(shapes);
    physics = create_physics_world();
    contacts.joints = contact_joints(physics);
    contacts.terrain = &ground;
    contacts.statues = &statues;
    scene.joints = contacts.joints;
    scene.terrain = &ground;
    scene.gates = &gates;
    scene.realign_target = [this](const Rider& r, Vec3& target) { return next_gate(gates, r, target); };
    RiderDef def;
    def.bike_name = bike;
    def.slot = 0;
    def.shapes = &shapes;
    rider = create_rider(physics, def);
    if (setup) apply_setup(*setup, *rider);
    orient_rider(*rider, 0, 1, 0, heading);
    move_rider(*rider, at.x, at.y, at.z);
    rider->start_position = frame_position();
    suspension_tic(*rider);
    // The held clutch input starts at 1, which set_clutch treats as engaged; 0 is pulled in.
    input.clutch = 1;
}

Ride::~Ride() {
    free_rider(rider);
    destroy_physics_world(physics);
}

// Controls are set first, then contacts are found against the current positions, and only then is
// the world stepped. The rider's physics tic runs on the stepped state.
void Ride::step() {
    set_steer(*rider, input.steer);
    set_throttle(*rider, input.throttle);
    set_front_brake(*rider, input.front_brake);
    set_rear_brake(*rider, input.rear_brake);
    set_clutch(*rider, input.clutch);
    set_sit_dab(*rider, input.sit_dab);
    set_back_up(*rider, input.back_up);
    set_lean(*rider, input.lean);
    contacts.tic = scene.tic = tic;
    if (rider_world_contacts(contacts, *rider, grip_factor(*rider)).crash) crash(scene, *rider);
    step_physics_world(physics);
    rider_physics_tic(scene, *rider);
    ++tic;
}

// 128 tics per simulated second, so 150 s runs 19200 tics. The callback runs before each tic and
// stops the ride by returning false.
void Ride::ride(double seconds, const std::function<bool()>& each) {
    for (int i = 0; i < int(std::lround(seconds * 128)); ++i) {
        if (each && !each()) return;
        step();
    }
}

void Ride::launch(double speed) {
    Vec3 v = forward() * speed;
    for (dBodyID body : rider->bodies) dBodySetLinearVel(body, v.x, v.y, v.z);
    for (const WheelContact& wheel : rider->wheels) {
        Vec3 axle = column(dBodyGetRotation(wheel.body), 0);
        // Spins each wheel about its axle so that its rolling radius matches the speed and the
        // tyre does not slip at the start.
        Vec3 spin = axle * (-speed / (wheel.ring_radius + wheel.tube_radius));
        dBodySetAngularVel(wheel.body, spin.x, spin.y, spin.z);
    }
    for (Vec3& past : rider->rider_velocity_history) past = v;

    const BikeDef& def = bike_def(rider->bike);
    const WheelDef& rear = def.rear_wheel;
    double wheel_spin = speed / (rear.ring_radius + rear.tube_radius);
    rider->gear = 0;
    // Shifts up while a higher usable gear exists and the engine would run above shift_up_rpm in
    // the current one.
    while (rider->gear < usable_gear(rider->bike, rider->gear + 1) &&
           wheel_spin * overall_ratio(*rider) * kRadPerSecToRpm > def.shift_up_rpm)
        rider->gear = usable_gear(rider->bike, rider->gear + 1);
    rider->engine_speed = float(wheel_spin * overall_ratio(*rider));
    // Setting the clutch phase to the wheel's angle starts the clutch with no wind-up.
    rider->clutch_phase = float(dJointGetHingeAngle(rider->joints[JointRearAxle]));
}

// Rotates every body's position, orientation and velocities about a backward axis through the
// ground point under the frame.
void Ride::lean(double angle) {
    Vec3 pivot = frame_position();
    pivot.y = elevation_at(ground, float(pivot.x), float(pivot.z));
    Vec3 back = -forward();
    dMatrix3 turn;
    dRFromAxisAndAngle(turn, back.x, back.y, back.z, angle);
    for (dBodyID body : rider->bodies) {
        Vec3 p = pivot + rotate(turn, to_vec3(dBodyGetPosition(body)) - pivot);
        dMatrix3 r;
        dMultiply0_333(r, turn, dBodyGetRotation(body));
        Vec3 v = rotate(turn, to_vec3(dBodyGetLinearVel(body)));
        Vec3 w = rotate(turn, to_vec3(dBodyGetAngularVel(body)));
        dBodySetPosition(body, p.x, p.y, p.z);
        dBodySetRotation(body, r);
        dBodySetLinearVel(body, v.x, v.y, v.z);
        dBodySetAngularVel(body, w.x, w.y, w.z);
    }
}

double Ride::speed() const { return length(to_vec3(dBodyGetLinearVel(rider->bodies[BodyFrame]))); }

Vec3 Ride::frame_position() const { return to_vec3(dBodyGetPosition(rider->bodies[BodyFrame])); }

Vec3 Ride::forward() const { return -column(dBodyGetRotation(rider->bodies[BodyFrame]), 2); }

double Ride::heading() const {
    Vec3 f = forward();
    // Heading 0 faces -z, and the angle grows as forward turns toward -x.
    return std::atan2(-f.x, -f.z);
}

bool Ride::all_finite() const { return rider_state_finite(*rider); }
